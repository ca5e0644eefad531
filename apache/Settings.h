// The module's settings from the server's configuration. There is one set
// for the whole server: every server child loads one extension module and
// installs one account store, whichever virtual host a request is for, so
// the directives belong to the main configuration only.
#pragma once

#include "host/StoreOptions.h"

#include <optional>
#include <string>

namespace varnholt::apache
{

struct CSettings
{
    // VarnholtModule; "" takes varnholt.so beside mod_varnholt.so.
    std::string modulePath;
    // VarnholtStore (path), VarnholtSamba (sambaServer) or a registered
    // backend's switch, and their settings;
    // neither given leaves the module without accounts, and its handler and
    // logon answer 500.
    host::CStoreOptions store;
    // VarnholtPublicOrigin: the origin browsers see when a proxy in front of
    // the server differs from it; "" for the server's own.
    std::string publicOrigin;

    bool HasStore() const
    {
        return !store.path.empty() || !store.sambaServer.empty() || store.registeredBackend;
    }
    // The extension module to load: the one given, or the default.
    std::string ModuleToLoad() const;
    // The store options to install, the Samba worker found beside
    // mod_varnholt.so unless VarnholtSambaWorker names it.
    host::CStoreOptions StoreToInstall() const;
};

// The settings of the configuration that was read last.
const CSettings& Settings();
// The same, for the directives to fill in while the configuration is read.
CSettings& SettingsBeingRead();
// Forgets them before the configuration is read (again).
void ResetSettings();

// What the settings say together, once the whole configuration is read;
// null when they fit.
std::optional<std::string> CheckSettings(const CSettings& settings);

} // namespace varnholt::apache
