#include "apache/Directives.h"

#include "apache/Settings.h"
#include "host/BackendRegistry.h"
#include "host/CrossSiteGuard.h"
#include "host/SettingTable.h"

#include <algorithm>
#include <apr_strings.h>
#include <string>
#include <vector>

namespace varnholt::apache
{

namespace
{

void* RowOf(const host::CSharedSetting& row)
{
    return const_cast<host::CSharedSetting*>(&row);
}

// The settings are the server's, not a virtual host's or a section's.
const char* SetStoreDirective(cmd_parms* cmd, void* /*section*/, const char* value)
{
    if (const char* wrongPlace = ap_check_cmd_context(cmd, GLOBAL_ONLY))
        return wrongPlace;
    const auto* row = static_cast<const host::CSharedSetting*>(cmd->info);
    const char* text = row->isPath ? ap_server_root_relative(cmd->pool, value) : value;
    if (!text)
        return apr_pstrcat(cmd->pool, row->directive, ": not a usable path: ", value, nullptr);
    const auto problem =
        host::SetStoreSetting(SettingsBeingRead().store, row->setting, row->directive, text);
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
    const auto problem =
        host::SetPublicOrigin(SettingsBeingRead().publicOrigin, cmd->cmd->name, value);
    return problem ? apr_pstrdup(cmd->pool, problem->c_str()) : nullptr;
}

const char* SetBackendDirective(cmd_parms* cmd, void* /*section*/, const char* value)
{
    if (const char* wrongPlace = ap_check_cmd_context(cmd, GLOBAL_ONLY))
        return wrongPlace;
    const auto* row = static_cast<const host::CBackendOptionRow*>(cmd->info);
    const auto problem =
        host::SetBackendOption(SettingsBeingRead().store, *row, host::EHostNames::Apache, value);
    return problem ? apr_pstrdup(cmd->pool, problem->c_str()) : nullptr;
}

using DirectiveFunction = const char* (*)(cmd_parms*, void*, const char*);

// Apache's directive table declares its functions without parameters in C++.
cmd_func Take1(DirectiveFunction function)
{
    return reinterpret_cast<cmd_func>(reinterpret_cast<void (*)()>(function));
}

command_rec Directive(const char* name, DirectiveFunction function, void* info, const char* help)
{
    return {name, Take1(function), info, RSRC_CONF, TAKE1, help};
}

// The help strings of the shared settings' directives, which Apache keeps
// pointers to for as long as the module is loaded.
const std::array<std::string, host::kSharedSettingCount> kSharedHelp = []
{
    std::array<std::string, host::kSharedSettingCount> help;
    for (std::size_t i = 0; i < help.size(); ++i)
        help[i] = host::DirectiveHelpText(host::SharedSettings()[i]);
    return help;
}();

// The names and help strings of the registered backends' directives, kept
// as long as the module is loaded.
struct CBackendDirectiveTexts
{
    std::vector<std::string> names;
    std::vector<std::string> help;
};

const CBackendDirectiveTexts kBackendTexts = []
{
    CBackendDirectiveTexts texts;
    for (const host::CBackendOptionRow& row : host::RegisteredBackendOptions())
    {
        texts.names.push_back(host::BackendOptionName(*row.option, host::EHostNames::Apache));
        texts.help.push_back(host::BackendDirectiveHelp(*row.option));
    }
    return texts;
}();

// Apache's own settings, and between them those both hosts share.
std::array<command_rec, kDirectiveCount> MakeDirectives()
{
    std::array<command_rec, kDirectiveCount> table{};
    std::size_t next = 0;
    table[next++] = Directive(
        "VarnholtModule", SetModulePath, nullptr,
        "the extension module to load in every server child (varnholt.so beside mod_varnholt.so)");
    for (std::size_t i = 0; i < host::kSharedSettingCount; ++i)
    {
        const host::CSharedSetting& row = host::SharedSettings()[i];
        table[next++] =
            Directive(row.directive, SetStoreDirective, RowOf(row), kSharedHelp[i].c_str());
    }
    table[next++] = Directive("VarnholtSambaWorker", SetSambaWorker, nullptr,
                              "the helper program varnholt-samba-worker (beside mod_varnholt.so)");
    table[next++] = Directive(
        "VarnholtPublicOrigin", SetPublicOrigin, nullptr,
        "the scheme, host and port browsers use to reach the server, when a proxy in front of it "
        "differs: only pages of that origin may send requests");
    const auto rows = host::RegisteredBackendOptions();
    // The room is well above what the registered backends bring (three
    // options); one past it would be left out, and Apache would refuse it as
    // an unknown directive.
    for (std::size_t i = 0; i < std::min(rows.size(), kBackendDirectiveRoom); ++i)
        table[next++] = Directive(kBackendTexts.names[i].c_str(), SetBackendDirective,
                                  const_cast<host::CBackendOptionRow*>(&rows[i]),
                                  kBackendTexts.help[i].c_str());
    // The rest of the room stays empty: the first entry without a name ends
    // the table.
    table[next++] = {nullptr, nullptr, nullptr, 0, RAW_ARGS, nullptr};
    return table;
}

} // namespace

const std::array<command_rec, kDirectiveCount> kDirectives = MakeDirectives();

} // namespace varnholt::apache
