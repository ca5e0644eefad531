// What one server child holds for its life: the installed account store,
// the logon gate with its cache and throttle, and the loaded extension
// module; ended with TerminateExtension and the unloading first and the
// store last. This file and its .cpp see the extension interface and none of
// Apache's headers, which define TRUE and FALSE as macros.
#pragma once

#include "apache/Settings.h"
#include "host/AccountStore.h"
#include "host/ChangeAudit.h"
#include "host/PageCache.h"
#include "host/RequestRouter.h"
#include "logon/LogonGate.h"

#include <memory>
#include <optional>
#include <ostream>

namespace varnholt::host
{
class CExtensionModule;
}

namespace varnholt::apache
{

class CChildState
{
public:
    // Installs the store (which must exist: the parent made a missing one)
    // and loads the module, writing notes for the operator. Throws
    // std::exception with the operator's message when either fails; nothing
    // stays started then.
    // throttleStore: the counts of wrong passwords that every child of the
    // server shares (made by the parent before the first child). auditLog:
    // the parent's, which records this child's changes (null: none).
    CChildState(const CSettings& settings, std::ostream& notes,
                std::shared_ptr<host::CThrottleStore> throttleStore,
                std::shared_ptr<host::CAuditLog> auditLog);
    ~CChildState();

    CChildState(const CChildState&) = delete;
    CChildState& operator=(const CChildState&) = delete;

    host::CLogonGate& Gate() { return m_gate; }
    // The pages kept for this child's module.
    host::CPageCache& Pages() { return m_pages; }
    // HttpExtensionProc of the loaded module; safe on several threads.
    host::ExtensionProc Extension() const;

private:
    std::optional<host::CInstalledAccountStore> m_store;
    std::optional<host::CInstalledAuditLog> m_audit;
    host::CLogonGate m_gate;
    std::unique_ptr<host::CExtensionModule> m_module;
    // Built by this child's module, so destroyed before it unloads.
    host::CPageCache m_pages;
};

} // namespace varnholt::apache
