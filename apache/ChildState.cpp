#include "apache/ChildState.h"

#include "host/ExtensionModule.h"

namespace varnholt::apache
{

CChildState::CChildState(const CSettings& settings, std::ostream& notes)
{
    m_store.emplace(settings.StoreToInstall(), host::CInstalledAccountStore::EMissing::Refuse,
                    notes);
    m_module = std::make_unique<host::CExtensionModule>(settings.ModuleToLoad());
}

CChildState::~CChildState() = default;

host::ExtensionProc CChildState::Extension() const
{
    const host::CExtensionModule* module = m_module.get();
    return [module](EXTENSION_CONTROL_BLOCK* block) { return module->HttpExtensionProc(block); };
}

} // namespace varnholt::apache
