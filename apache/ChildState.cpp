/*
 * Assembles a child's state: the gate and page cache first, then the audit log if there is one,
 * the store, and the module last. If a step throws, the members made so far are destroyed.
 * Destruction runs in reverse order of declaration, so the class, not this constructor's body,
 * decides the shutdown order.
 */
#include "apache/ChildState.h"

#include "host/ExtensionModule.h"

namespace varnholt::apache
{

namespace
{
host::CLogonGateConfig GateConfig(std::shared_ptr<host::CThrottleStore> throttleStore)
{
    host::CLogonGateConfig config;
    config.throttle.store = std::move(throttleStore);
    return config;
}
} // namespace

CChildState::CChildState(const CSettings& settings, std::ostream& notes,
                         std::shared_ptr<host::CThrottleStore> throttleStore,
                         std::shared_ptr<host::CAuditLog> auditLog)
    : m_gate(GateConfig(std::move(throttleStore))), m_pages(settings.store.pageCacheBytes)
{
    if (auditLog)
        m_audit.emplace(std::move(auditLog));
    m_store.emplace(settings.StoreToInstall(), host::CInstalledAccountStore::EMissing::Refuse,
                    notes);
    m_module = std::make_unique<host::CExtensionModule>(settings.ModuleToLoad());
}

// Defined where CExtensionModule is a complete type, which the unique_ptr needs to delete it.
CChildState::~CChildState() = default;

host::ExtensionProc CChildState::Extension() const
{
    const host::CExtensionModule* module = m_module.get();
    // The callable holds a bare pointer to the module, so it must not outlive this state.
    return [module](EXTENSION_CONTROL_BLOCK* block) { return module->HttpExtensionProc(block); };
}

} // namespace varnholt::apache
