// The account backends that register themselves (platform/*/ folders that
// call varnholt_register_backend in their CMakeLists.txt), and their options
// as both hosts take them. The embedded database and the Samba domain keep
// their settings in the shared table (SettingTable.h); a registered backend
// brings its own rows, and choosing it (its first option) excludes both.
#pragma once

#include "host/SettingTable.h"
#include "host/StoreOptions.h"
#include "platform/netapi/BackendMaker.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnholt::host
{

// Every registered backend, in the order of the build's list. Defined in a
// file the build makes from that list.
std::span<const CBackendMaker* const> RegisteredBackends();

struct CBackendOptionRow
{
    const CBackendMaker* maker;
    const CBackendOption* option;
};

// Every option of every registered backend, in order.
std::span<const CBackendOptionRow> RegisteredBackendOptions();

// The option's name in a host: the flag, or "Varnholt" and its directive.
std::string BackendOptionName(const CBackendOption& option, EHostNames host);

// The option whose name in the host is name, if any.
const CBackendOptionRow* FindBackendOption(std::string_view name, EHostNames host);

// Sets a registered backend's option from the operator's text (a switch:
// "" on the command line, On or Off in Apache). Returns what is wrong with
// it, or null.
std::optional<std::string> SetBackendOption(CStoreOptions& store, const CBackendOptionRow& row,
                                            EHostNames host, const std::string& value);

// What is wrong with the registered backends' options together with the
// rest of the store options, in the host's names; null when they fit.
std::optional<std::string> CheckBackendChoice(const CStoreOptions& store, EHostNames host);

// The lines of the usage text for the registered options, each ending in
// "\n"; and the help string of an option's directive.
std::string BackendUsageLines();
std::string BackendDirectiveHelp(const CBackendOption& option);

} // namespace varnholt::host
