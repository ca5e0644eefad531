// The command line of `varnholt`: the sub-commands `serve`, `passwd`,
// `policy` and `backup`, their options and defaults.
#pragma once

#include "host/HttpMessage.h"
#include "host/StoreOptions.h"
#include "logon/LogonThrottle.h"
#include "serve/ListenAddress.h"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varnholt::host
{

inline constexpr unsigned kDefaultIdleTimeoutSeconds = 30;
inline constexpr unsigned kDefaultMaxConnectionsPerAddress = 64;

struct CServeOptions
{
    CListenAddress listen;  // default 127.0.0.1:8080
    std::string mount;      // "/varnholt"; starts with "/", never "/" alone, no trailing "/"
    std::string modulePath; // default: varnholt.so beside the executable
    unsigned threads = 0;   // default: the number of cores
    std::string accessLog;  // "" for none, "-" for standard output
    std::size_t maxBody = kDefaultMaxBody;
    unsigned idleTimeoutSeconds = kDefaultIdleTimeoutSeconds;
    // Connections one client address may hold open at once.
    unsigned maxConnectionsPerAddress = kDefaultMaxConnectionsPerAddress;
    // Wrong passwords per client address (and per address and account name)
    // before logons from there are slowed down.
    unsigned logonFreeFailures = CLogonThrottleConfig{}.freeFailures;
    CStoreOptions store;
    // PEM files; both or neither. With them the server speaks only HTTPS.
    std::string tlsCertificate;
    std::string tlsKey;
    // Lets passwords cross a non-loopback network in the clear.
    bool allowInsecureHttp = false;
    // The origin browsers see when a proxy in front of the server ends TLS
    // or renames it ("https://admin.example.org"); "" for the server's own.
    std::string publicOrigin;
    // The configuration file the options came from as well ("" for none):
    // its settings count where the command line gives none.
    std::string configFile;
};

// `varnholt passwd NAME`: the new password comes from standard input.
struct CPasswdOptions
{
    std::string userName;
    CStoreOptions store;
};

// `varnholt policy show|set`: the policy of the embedded database. With set,
// store.minPasswordLength, lockoutThreshold and lockoutMinutes hold the
// values to change (at least one is given).
struct CPolicyOptions
{
    bool set = false;
    CStoreOptions store;
};

// `varnholt backup DEST`: a copy of the embedded database at store.path.
struct CBackupOptions
{
    std::string destination;
    CStoreOptions store;
};

// `varnholt user|group|import|export ...`: the words after the program
// name, which serve/AccountCommand.h reads.
struct CAccountRequest
{
    std::vector<std::string> args;
};

struct CHelpRequest
{
};

// `varnholt --version` or `varnholt version`.
struct CVersionRequest
{
};

struct CCommandLineError
{
    std::string message;
};

using CCommandLine =
    std::variant<CServeOptions, CPasswdOptions, CPolicyOptions, CBackupOptions, CAccountRequest,
                 CHelpRequest, CVersionRequest, CCommandLineError>;

// args are the words after the program name.
CCommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

// Sets one store option (--store, --samba, ...) from its value: nullopt when
// name is none of them, else what is wrong with the value (null when set).
std::optional<std::optional<std::string>>
SetStoreOptionByName(CStoreOptions& store, const std::string& name, const std::string& value);

// Whether name is a store option that takes no value (--system).
bool IsStoreFlagOption(const std::string& name);

// What the store options say together (a workgroup without --samba, a Samba
// domain beside the embedded store's policy), or null.
std::optional<std::string> CheckStoreOptions(const CStoreOptions& store);

// varnholt.so in the directory of the running executable, where the build puts
// both; "varnholt.so" when that directory cannot be found.
std::string DefaultModulePath();

} // namespace varnholt::host
