/*
 * Turns each change reported by the account API into an audit entry and adds the client address of
 * the request running on that thread. The address travels through a thread-local pointer:
 * CClientAddressScope sets it around a call, and the observer reads it when the change is
 * reported. The scope must therefore be open on the thread that delivers the report, or the entry
 * gets an empty address.
 */
#include "host/ChangeAudit.h"

namespace varnholt::host
{

namespace
{

// A raw pointer: the scope that set it holds the string alive.
thread_local const std::string* t_clientAddress = nullptr;

class CAuditObserver final : public IAccountChangeObserver
{
public:
    explicit CAuditObserver(std::shared_ptr<CAuditLog> log) : m_log(std::move(log)) {}

    void AccountChanged(const CAccountChangeReport& report) noexcept override
    {
        try
        {
            CAuditEntry entry;
            entry.actor = report.actor;
            entry.clientAddress = CurrentClientAddress();
            entry.command = AuditCommand(report.change);
            entry.target = report.target;
            entry.result = report.result;
            m_log->Record(entry);
        }
        catch (...)
        {
            // Out of memory while copying the names: nothing to record with.
        }
    }

private:
    std::shared_ptr<CAuditLog> m_log;
};

} // namespace

const char* AuditCommand(EAccountChange change)
{
    switch (change)
    {
    case EAccountChange::AddUser:
        return "add-user";
    case EAccountChange::SetUser:
        return "set-user";
    case EAccountChange::SetPassword:
        return "set-password";
    case EAccountChange::DeleteUser:
        return "delete-user";
    case EAccountChange::ChangePassword:
        return "change-own-password";
    }
    // Reached only by a value outside the cases above. Leaving out a default case lets a compiler
    // warn when a new enumerator has no command.
    return "unknown";
}

CClientAddressScope::CClientAddressScope(const std::string& address)
    : m_previous(t_clientAddress), m_caller(address)
{
    // Only the pointer is kept, so the caller's string must outlive the scope; a temporary would
    // leave it dangling.
    t_clientAddress = &address;
}

CClientAddressScope::~CClientAddressScope()
{
    // Nested scopes must end in reverse order, on the thread that opened them, for the outer
    // address to come back.
    t_clientAddress = m_previous;
}

const std::string& CurrentClientAddress() noexcept
{
    // Static because the function returns a reference, which must stay valid after the call.
    static const std::string kNone;
    return t_clientAddress ? *t_clientAddress : kNone;
}

CInstalledAuditLog::CInstalledAuditLog(std::shared_ptr<CAuditLog> log)
{
    SetAccountChangeObserver(std::make_shared<CAuditObserver>(std::move(log)));
}

CInstalledAuditLog::~CInstalledAuditLog()
{
    SetAccountChangeObserver(nullptr);
}

} // namespace varnholt::host
