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
// Membership of local groups (the domain-local and built-in ones) is read
// here too: libnetapi 4.17 answers "not supported" for both directions on a
// domain.
//
// Results are libnetapi-style codes, as the rest of the worker answers:
// 0, 5 (access denied), 1317 (no such account), 2140 (anything else,
// the directory unreachable among it).
#pragma once

#include "platform/samba/WorkerProtocol.h"

#include <cstdint>
#include <functional>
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

    // The local groups (built-in or domain-local by groupType) the account
    // is a member of: directly, or (indirect) also through the groups it is
    // in, its primary group among them. Names are the groups' account names.
    // 1317 when no account has that name.
    std::uint32_t UserLocalGroups(std::string_view accountName, bool indirect,
                                  std::vector<std::string>& groups);

    // The members of the local group as "DOMAIN\name": accounts and groups
    // of the domain under its NetBIOS name, the well-known principals under
    // NT AUTHORITY, any other principal of another domain by its SID under
    // that domain's SID. 1317 when no local group has that name.
    std::uint32_t LocalGroupMembers(std::string_view groupName, std::vector<std::string>& members);

private:
    struct CState;
    // Runs step on a connection, again on a new one when the first broke.
    // step returns the LDB code of its last request and sets status where
    // that is success; a refusal maps to its code.
    std::uint32_t Retrying(const std::function<int(void* scratch, std::uint32_t& status)>& step);
    // The domain's NetBIOS name, read once per connection.
    int DomainName(void* scratch, std::string& name);
    std::uint32_t Connect();
    // One search of accounts, in pages of pageSize (0: unpaged); the LDB
    // code.
    int SearchAccounts(const char* filter, int pageSize, std::vector<CWireAccount>& accounts);
    std::unique_ptr<CState> m_state;
};
