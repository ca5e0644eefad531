// The domain's directory (LDAP on the controller) for one credential, in the
// worker: what libnetapi cannot reach, the user objects' security
// descriptors, and the whole account list in a few round trips.
//
// It binds with the worker's own name and password, through Samba's own
// LDAP client (libldb's "ldap" backend with a Samba credential): a SASL
// bind by SPNEGO/NTLMSSP, signed and sealed, the way libnetapi
// authenticates, so the controller checks the same account's rights and no
// certificate or Kerberos set-up is needed. The connection opens on first
// use and stays open for the worker's life; one that broke is opened again
// once per call.
//
// Results are libnetapi-style codes, as the rest of the worker answers:
// 0, 5 (access denied), 1317 (no such account), 2140 (anything else,
// the directory unreachable among it).
#pragma once

#include "platform/samba/WorkerProtocol.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CDirectorySession
{
public:
    CDirectorySession();
    ~CDirectorySession();
    CDirectorySession(const CDirectorySession&) = delete;
    CDirectorySession& operator=(const CDirectorySession&) = delete;

    // The controller and the credential, once; nothing is sent yet. The
    // password is kept only in the credential object. Making the settings
    // resets Samba's process-wide debug level: call this before libnetapi
    // sets its own.
    void SetCredential(const std::string& server, const std::string& workgroup,
                       const std::string& user, const std::string& password);

    // The DACL part of the security descriptor of the user (or machine)
    // account named by its account name, and the object's DN.
    std::uint32_t ReadUserDacl(std::string_view accountName, std::string& descriptor,
                               std::string& dn);
    // Replaces the DACL of the object at dn with the one in descriptor
    // (owner, group and SACL stay as they are).
    std::uint32_t WriteDacl(const std::string& dn, std::string_view descriptor);

    // Every account of one kind, as the display information gives them:
    // people's accounts (machines false) or workstations' and servers'
    // (machines true), in one search (in pages where the controller limits
    // a search's size).
    std::uint32_t ListAccounts(bool machines, std::vector<CWireAccount>& accounts);

private:
    struct CState;
    std::uint32_t Connect();
    // One search of accounts, in pages of pageSize (0: unpaged); the LDB
    // code.
    int SearchAccounts(const char* filter, int pageSize, std::vector<CWireAccount>& accounts);
    std::unique_ptr<CState> m_state;
};
