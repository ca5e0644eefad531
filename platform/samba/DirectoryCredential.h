// The Samba credential the directory session binds with, made in C:
// Samba's credentials.h declares two enums no installed header defines,
// which C allows and C++ does not.
#pragma once

#ifdef __cplusplus
extern "C"
{
#endif

    struct cli_credentials;
    struct loadparm_context;

    // A credential (owned by memory, a talloc context) for name and password:
    // "DOMAIN\name" and "name@realm" name their domain, a plain name is in
    // workgroup (when not empty). NTLMSSP only, never Kerberos. Null when
    // memory ran out.
    struct cli_credentials* MakeDirectoryCredential(void* memory, struct loadparm_context* settings,
                                                    const char* workgroup, const char* name,
                                                    const char* password);

#ifdef __cplusplus
}
#endif
