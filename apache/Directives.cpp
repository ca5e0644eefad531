#include "apache/Directives.h"

#include "apache/Settings.h"
#include "host/CrossSiteGuard.h"

#include <apr_strings.h>

namespace varnholt::apache
{

namespace
{

// The directives of the account store, named after the options of
// `varnholt serve` and checked by the same rules.
struct CStoreDirective
{
    const char* name;
    host::EStoreSetting setting;
    bool isPath; // relative to the ServerRoot
};

const CStoreDirective kStoreDirectives[] = {
    {"VarnholtStore", host::EStoreSetting::Path, true},
    {"VarnholtMinPasswordLength", host::EStoreSetting::MinPasswordLength, false},
    {"VarnholtLockoutThreshold", host::EStoreSetting::LockoutThreshold, false},
    {"VarnholtLockoutMinutes", host::EStoreSetting::LockoutMinutes, false},
    {"VarnholtSamba", host::EStoreSetting::SambaServer, false},
    {"VarnholtSambaWorkgroup", host::EStoreSetting::SambaWorkgroup, false},
};

void* RowOf(const CStoreDirective& row)
{
    return const_cast<CStoreDirective*>(&row);
}

// The settings are the server's, not a virtual host's or a section's.
const char* SetStoreDirective(cmd_parms* cmd, void* /*section*/, const char* value)
{
    if (const char* wrongPlace = ap_check_cmd_context(cmd, GLOBAL_ONLY))
        return wrongPlace;
    const auto* row = static_cast<const CStoreDirective*>(cmd->info);
    const char* text = row->isPath ? ap_server_root_relative(cmd->pool, value) : value;
    if (!text)
        return apr_pstrcat(cmd->pool, row->name, ": not a usable path: ", value, nullptr);
    const auto problem =
        host::SetStoreSetting(SettingsBeingRead().store, row->setting, row->name, text);
    return problem ? apr_pstrdup(cmd->pool, problem->c_str()) : nullptr;
}

// Sets a path relative to the ServerRoot.
const char* SetPath(cmd_parms* cmd, const char* value, std::string& target)
{
    if (const char* wrongPlace = ap_check_cmd_context(cmd, GLOBAL_ONLY))
        return wrongPlace;
    const char* path = *value ? ap_server_root_relative(cmd->pool, value) : nullptr;
    if (!path)
        return apr_pstrcat(cmd->pool, cmd->cmd->name, " wants a path", nullptr);
    target = path;
    return nullptr;
}

const char* SetModulePath(cmd_parms* cmd, void* /*section*/, const char* value)
{
    return SetPath(cmd, value, SettingsBeingRead().modulePath);
}

const char* SetSambaWorker(cmd_parms* cmd, void* /*section*/, const char* value)
{
    return SetPath(cmd, value, SettingsBeingRead().store.sambaWorkerPath);
}

const char* SetPublicOrigin(cmd_parms* cmd, void* /*section*/, const char* value)
{
    std::string origin = value;
    if (origin.ends_with('/'))
        origin.pop_back();
    if (!host::IsOriginText(origin))
        return apr_pstrcat(cmd->pool, cmd->cmd->name,
                           " wants the scheme, host and port that browsers use, such as "
                           "https://admin.example.org",
                           nullptr);
    SettingsBeingRead().publicOrigin = origin;
    return nullptr;
}

using DirectiveFunction = const char* (*)(cmd_parms*, void*, const char*);

// Apache's directive table declares its functions without parameters in C++.
cmd_func Take1(DirectiveFunction function)
{
    return reinterpret_cast<cmd_func>(reinterpret_cast<void (*)()>(function));
}

} // namespace

const command_rec kDirectives[] = {
    {"VarnholtModule", Take1(SetModulePath), nullptr, RSRC_CONF, TAKE1,
     "the extension module to load in every server child (varnholt.so beside mod_varnholt.so)"},
    {kStoreDirectives[0].name, Take1(SetStoreDirective), RowOf(kStoreDirectives[0]), RSRC_CONF,
     TAKE1, "the embedded account database; made at start when missing"},
    {kStoreDirectives[1].name, Take1(SetStoreDirective), RowOf(kStoreDirectives[1]), RSRC_CONF,
     TAKE1, "the shortest password a new embedded database accepts, 1 to 14 (8)"},
    {kStoreDirectives[2].name, Take1(SetStoreDirective), RowOf(kStoreDirectives[2]), RSRC_CONF,
     TAKE1, "bad passwords in a row that lock an account of a new embedded database (0: never)"},
    {kStoreDirectives[3].name, Take1(SetStoreDirective), RowOf(kStoreDirectives[3]), RSRC_CONF,
     TAKE1, "how many minutes a lock-out lasts in a new embedded database (30)"},
    {kStoreDirectives[4].name, Take1(SetStoreDirective), RowOf(kStoreDirectives[4]), RSRC_CONF,
     TAKE1, "a Samba domain controller whose accounts to serve instead of the embedded database"},
    {kStoreDirectives[5].name, Take1(SetStoreDirective), RowOf(kStoreDirectives[5]), RSRC_CONF,
     TAKE1, "the Samba domain's NetBIOS name (that of /etc/samba/smb.conf)"},
    {"VarnholtSambaWorker", Take1(SetSambaWorker), nullptr, RSRC_CONF, TAKE1,
     "the helper program varnholt-samba-worker (beside mod_varnholt.so)"},
    {"VarnholtPublicOrigin", Take1(SetPublicOrigin), nullptr, RSRC_CONF, TAKE1,
     "the scheme, host and port browsers use to reach the server, when a proxy in front of it "
     "differs: only pages of that origin may send requests"},
    {nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr},
};

} // namespace varnholt::apache
