// What ties the account API's reports of changes to the audit log: the log
// installed as their observer, and the client address of the request whose
// module call is running on a thread, which the account API never learns.
#pragma once

#include "host/AuditLog.h"
#include "platform/netapi/CallerAddress.h"
#include "platform/netapi/ChangeReport.h"

#include <memory>
#include <string>

namespace varnholt::host
{

// The audit log's command for a change of the account API.
const char* AuditCommand(EAccountChange change);

// The client address that the changes made on this thread are recorded
// with, for the life of the scope; the previous one (usually none) after.
// The account API's backends see it too (CallerAddress.h).
class CClientAddressScope
{
public:
    explicit CClientAddressScope(const std::string& address);
    ~CClientAddressScope();
    CClientAddressScope(const CClientAddressScope&) = delete;
    CClientAddressScope& operator=(const CClientAddressScope&) = delete;

private:
    const std::string* m_previous;
    CCallerAddressScope m_caller;
};

// The address of the innermost scope on this thread; "" outside any.
const std::string& CurrentClientAddress() noexcept;

// Records every change of the account API in log for the life of the
// object: one installed at a time, per process. Removes itself at its end;
// a change being recorded meanwhile keeps the log alive.
class CInstalledAuditLog
{
public:
    explicit CInstalledAuditLog(std::shared_ptr<CAuditLog> log);
    ~CInstalledAuditLog();
    CInstalledAuditLog(const CInstalledAuditLog&) = delete;
    CInstalledAuditLog& operator=(const CInstalledAuditLog&) = delete;
};

} // namespace varnholt::host
