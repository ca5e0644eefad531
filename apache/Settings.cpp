/*
 * Keeps the one set of settings of the process and judges whether they fit together. ResetSettings
 * empties it before a reading of the configuration, SettingsBeingRead gives write access to it,
 * and Settings gives the same object read-only. CheckSettings reports the first contradiction it
 * meets. A module or Samba worker path left unset is looked for beside mod_varnholt.so when it is
 * asked for.
 */
#include "apache/Settings.h"

#include "host/BackendRegistry.h"
#include "host/SettingTable.h"

#include <dlfcn.h>
#include <filesystem>

namespace varnholt::apache
{

namespace
{

CSettings& MutableSettings()
{
    static CSettings settings;
    return settings;
}

// The folder that mod_varnholt.so was loaded from.
std::filesystem::path ThisModulesFolder()
{
    Dl_info info{};
    // dladdr finds the shared object that contains an address, so a function of this library
    // serves as the marker. On failure the empty folder makes ModuleToLoad return the bare name
    // varnholt.so.
    if (dladdr(reinterpret_cast<void*>(&ResetSettings), &info) == 0 || !info.dli_fname)
        return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

} // namespace

std::string CSettings::ModuleToLoad() const
{
    if (!modulePath.empty())
        return modulePath;
    return (ThisModulesFolder() / "varnholt.so").string();
}

host::CStoreOptions CSettings::StoreToInstall() const
{
    host::CStoreOptions options = store;
    if (!options.sambaServer.empty() && options.sambaWorkerPath.empty())
    {
        const auto beside = ThisModulesFolder() / "varnholt-samba-worker";
        std::error_code error;
        // The error_code overload turns a failed lookup into "not there" instead of an exception;
        // the worker path then stays empty.
        if (std::filesystem::exists(beside, error))
            options.sambaWorkerPath = beside.string();
    }
    return options;
}

const CSettings& Settings()
{
    return MutableSettings();
}

CSettings& SettingsBeingRead()
{
    return MutableSettings();
}

void ResetSettings()
{
    CSettings fresh;
    // No database unless the configuration names one.
    fresh.store.path.clear();
    // Assigning into the existing object keeps references handed out by Settings valid across a
    // reset.
    MutableSettings() = std::move(fresh);
}

std::optional<std::string> CheckSettings(const CSettings& settings)
{
    const host::CStoreOptions& store = settings.store;
    if (host::MixesSambaAndEmbedded(store))
        return host::MixedStoreProblem(host::EHostNames::Apache);
    if (auto problem = host::CheckBackendChoice(store, host::EHostNames::Apache))
        return problem;
    // Apache's children run without root: a backend that needs a process
    // that keeps root must let the parent start it for them.
    if (store.registeredBackend && store.registeredBackend->startService &&
        !store.registeredBackend->startForChildren)
        return host::BackendOptionName(store.registeredBackend->options.front(),
                                       host::EHostNames::Apache) +
               ": " + store.registeredBackend->description +
               " need a helper process that keeps root, which Apache does not start: serve them "
               "with varnholt serve (behind Apache as a proxy if need be)";
    if (store.sambaServer.empty() &&
        (!store.sambaWorkgroup.empty() || !store.sambaWorkerPath.empty()))
        return std::string("VarnholtSambaWorkgroup and VarnholtSambaWorker go with "
                           "VarnholtSamba SERVER");
    // ResetSettings cleared the default path, so an empty one here means that no database was
    // named for the embedded options to act on.
    if (store.sambaServer.empty() && store.path.empty() && store.embeddedOptionGiven)
        return host::PolicySettingNames(host::EHostNames::Apache) + " go with " +
               host::FindSharedSetting(host::EStoreSetting::Path)->directive + " PATH";
    return std::nullopt;
}

} // namespace varnholt::apache
