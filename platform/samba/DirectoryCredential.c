#include "platform/samba/DirectoryCredential.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <credentials.h>
#include <talloc.h>

struct cli_credentials* MakeDirectoryCredential(void* memory, struct loadparm_context* settings,
                                                const char* workgroup, const char* name,
                                                const char* password)
{
    struct cli_credentials* credential = cli_credentials_init(memory);
    if (!credential)
        return NULL;
    cli_credentials_set_conf(credential, settings);
    if (workgroup[0] != '\0')
        cli_credentials_set_domain(credential, workgroup, CRED_SPECIFIED);
    cli_credentials_parse_string(credential, name, CRED_SPECIFIED);
    cli_credentials_set_password(credential, password, CRED_SPECIFIED);
    /* The worker holds a password, not a ticket, and finding the realm's
       KDC would take DNS that a test controller does not serve: NTLMSSP
       inside SPNEGO, as libnetapi's own sessions do. */
    cli_credentials_set_kerberos_state(credential, CRED_USE_KERBEROS_DISABLED, CRED_SPECIFIED);
    return credential;
}
