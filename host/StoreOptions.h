// Where the accounts live and the policy the embedded store enforces, as an
// operator sets them: `varnholt` on its command line, the Apache module in
// its directives. The checks of the values are the same for both; each host
// names the settings its own way.
#pragma once

#include "platform/netapi/AnsiCodePage.h"
#include "platform/netapi/BackendMaker.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnholt::host
{

// The default of --page-cache-bytes and VarnholtPageCacheBytes.
inline constexpr std::size_t kDefaultPageCacheBytes = 32u << 20;

struct CStoreOptions
{
    std::string path = "./varnholt.db";
    // The policy of a new database, as far as the operator gave it (the
    // rest takes CSamPolicy's defaults). A database keeps its own policy:
    // on an existing one these no longer count (`varnholt policy set`
    // changes it).
    std::optional<unsigned> minPasswordLength;
    std::optional<unsigned> lockoutThreshold; // 0: never lock out
    std::optional<unsigned> lockoutMinutes;
    // Set when any of the options above was given: they belong to the
    // embedded store and make no sense beside a Samba domain.
    bool embeddedOptionGiven = false;
    // A Samba domain controller instead of the embedded store: its name or
    // address as libnetapi reaches it; "" for the embedded store.
    std::string sambaServer;
    // The domain's NetBIOS name; "" takes the one of /etc/samba/smb.conf.
    std::string sambaWorkgroup;
    // Accepted and not used: libnetapi logs on to the named server with the
    // workgroup and takes any realm from /etc/samba/smb.conf.
    std::string sambaRealm;
    // The helper program varnholt-samba-worker; "" finds it beside the
    // running program, or where the build put it.
    std::string sambaWorkerPath;
    // The ANSI code page of the account API: the bytes of the pages and the
    // requests, and the charset the pages are labelled with.
    EAnsiCodePage codePage = EAnsiCodePage::Utf8;
    // Not the store's own, but taken beside it by every program that
    // changes it: the audit log's file ("" for none) and the system log's
    // socket that its lines also go to ("" for none; "off" on the command
    // line and in the directive).
    std::string auditLog;
    std::string auditSyslog = "/dev/log";
    // A registered backend (host/BackendRegistry.h) instead of both, once its
    // switch is given, and the values of its options by flag.
    const CBackendMaker* registeredBackend = nullptr;
    BackendValues backendValues;
    // The most bytes of whole pages kept for one state of the store (see
    // CPageCache); 0 keeps none. A store without a change mark keeps none
    // whatever this says.
    std::size_t pageCacheBytes = kDefaultPageCacheBytes;
};

enum class EStoreSetting
{
    Path,
    MinPasswordLength,
    LockoutThreshold,
    LockoutMinutes,
    SambaServer,
    SambaWorkgroup,
    SambaRealm,
    CodePage,
    AuditLog,
    AuditSyslog,
    PageCacheBytes,
};

// Sets one setting from the operator's text. Returns what is wrong with the
// value, starting with shownName (how the host calls the setting, such as
// "--store"), or null when it is set.
std::optional<std::string> SetStoreSetting(CStoreOptions& store, EStoreSetting setting,
                                           std::string_view shownName, const std::string& value);

// The range a setting of the policy must lie in, and its value in the policy
// a new database takes when the operator gives none (CSamPolicy's).
struct CPolicySettingFacts
{
    unsigned low;
    unsigned high;
    unsigned defaultValue;
};
// Null for the settings that are not the policy's.
std::optional<CPolicySettingFacts> PolicySettingFacts(EStoreSetting setting);

// How the operator names a code page: "utf-8", "windows-1252".
const char* CodePageName(EAnsiCodePage codePage);

// A Samba domain has its own password and lock-out policy and no database
// file: the embedded store's settings beside it are a mistake.
bool MixesSambaAndEmbedded(const CStoreOptions& store);

} // namespace varnholt::host
