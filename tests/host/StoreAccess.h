// A server's account database opened from the test process as its
// Administrator, to set up accounts behind the server's back, as another
// administrator or `varnholt passwd` would.
#pragma once

#include "platform/netapi/Identity.h"
#include "platform/netapi/NetApi.h"

#include <memory>
#include <string>

namespace varnholt::host::test
{

class CStoreAccess
{
public:
    // Installs the store as this process's account backend for the life of
    // the object; the calling thread acts as the Administrator meanwhile.
    CStoreAccess(const std::string& path, const std::string& adminPassword);
    ~CStoreAccess();

    CStoreAccess(const CStoreAccess&) = delete;
    CStoreAccess& operator=(const CStoreAccess&) = delete;

    // An ordinary account (administrator rights with isAdministrator).
    NET_API_STATUS AddUser(const std::string& name, const std::string& password,
                           bool isAdministrator = false);
    // Reads the account at level 3, lets change alter it, writes it back.
    NET_API_STATUS Change(const std::string& name, void (*change)(USER_INFO_3&));
    bool Exists(const std::string& name);
    // Every account's settable properties (name, rid, privilege, flags,
    // must-change marker, full name, comments, paths), one line each, in the
    // store's order: two snapshots differ exactly when an account was added,
    // removed or changed. Logon times and counts are left out.
    std::string Snapshot();

private:
    std::unique_ptr<CImpersonationScope> m_scope;
};

} // namespace varnholt::host::test
