/*
 * Flattens the options of the registered backends into one table of rows, which the lookup, the
 * check and the usage text all walk. A host finds a row by name, passes it with the operator's
 * text to SetBackendOption, and calls CheckBackendChoice once the options are in, since an option
 * may come before the one that chooses its backend. Values are kept in CStoreOptions under the
 * command-line flag, whichever host gave them. Problems come back as text that names the option as
 * that host writes it.
 */
#include "host/BackendRegistry.h"

#include <algorithm>
#include <strings.h>
#include <vector>

namespace varnholt::host
{

namespace
{

// Where the help begins in the usage text, as for the shared settings.
constexpr unsigned kHelpColumn = 24;

bool IsSwitch(const CBackendOption& option)
{
    // A null argument marks a switch; any other option takes a value.
    return option.argument == nullptr;
}

// "A, B and C".
std::string InWords(const std::vector<std::string>& names)
{
    std::string words;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // The separator depends on what follows: with three names, i = 1 adds ", " and i = 2, the
        // last, adds " and ".
        if (i > 0)
            words += i + 1 == names.size() ? " and " : ", ";
        words += names[i];
    }
    return words;
}

bool GivesOther(const CStoreOptions& store)
{
    return store.embeddedOptionGiven || !store.sambaServer.empty() ||
           !store.sambaWorkgroup.empty() || !store.sambaRealm.empty();
}

} // namespace

std::span<const CBackendOptionRow> RegisteredBackendOptions()
{
    // Built on the first call and unchanged afterwards, so the row pointers that FindBackendOption
    // hands out stay valid.
    static const std::vector<CBackendOptionRow> rows = []
    {
        std::vector<CBackendOptionRow> made;
        for (const CBackendMaker* maker : RegisteredBackends())
        {
            for (const CBackendOption& option : maker->options)
                made.push_back({maker, &option});
        }
        return made;
    }();
    return rows;
}

std::string BackendOptionName(const CBackendOption& option, EHostNames host)
{
    return host == EHostNames::CommandLine ? std::string(option.flag)
                                           : std::string("Varnholt") + option.directive;
}

const CBackendOptionRow* FindBackendOption(std::string_view name, EHostNames host)
{
    const auto rows = RegisteredBackendOptions();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const CBackendOptionRow& r)
                                  { return BackendOptionName(*r.option, host) == name; });
    return row == rows.end() ? nullptr : &*row;
}

std::optional<std::string> SetBackendOption(CStoreOptions& store, const CBackendOptionRow& row,
                                            EHostNames host, const std::string& value)
{
    const std::string name = BackendOptionName(*row.option, host);
    if (IsSwitch(*row.option))
    {
        bool on = true;
        if (host == EHostNames::Apache)
        {
            if (strcasecmp(value.c_str(), "on") != 0 && strcasecmp(value.c_str(), "off") != 0)
                return name + " wants On or Off, not \"" + value + "\"";
            on = strcasecmp(value.c_str(), "on") == 0;
        }
        // A maker's first option is its chooser: as a switch, On selects the backend and Off drops
        // the choice.
        if (row.option == row.maker->options.data())
            store.registeredBackend = on ? row.maker : nullptr;
        // For a switch the key's presence is what counts, so Off erases it; a stored "" would
        // still read as given in CheckBackendChoice.
        if (on)
            store.backendValues[row.option->flag] = "";
        else
            store.backendValues.erase(row.option->flag);
        return std::nullopt;
    }
    // An empty string from check means the value is fine. A refused value returns here and leaves
    // the store as it was.
    if (const std::string problem = row.option->check(name, value); !problem.empty())
        return problem;
    store.backendValues[row.option->flag] = value;
    return std::nullopt;
}

std::optional<std::string> CheckBackendChoice(const CStoreOptions& store, EHostNames host)
{
    for (const CBackendOptionRow& row : RegisteredBackendOptions())
    {
        const bool given = store.backendValues.count(row.option->flag) != 0;
        const CBackendOption& chooser = row.maker->options.front();
        // This also catches an option given while no backend is chosen, because registeredBackend
        // is then null and equals no maker.
        if (given && store.registeredBackend != row.maker)
            return BackendOptionName(*row.option, host) + " goes with " +
                   BackendOptionName(chooser, host);
    }
    if (!store.registeredBackend || !GivesOther(store))
        return std::nullopt;
    std::vector<std::string> others;
    for (const CSharedSetting& row : SharedSettings())
        others.emplace_back(NameOf(row, host));
    return BackendOptionName(store.registeredBackend->options.front(), host) + " serves " +
           store.registeredBackend->description + ": " + InWords(others) + " go without it";
}

std::string BackendUsageLines()
{
    std::string lines;
    for (const CBackendOptionRow& row : RegisteredBackendOptions())
    {
        std::string line = std::string("  ") + row.option->flag;
        if (!IsSwitch(*row.option))
            line += std::string(" ") + row.option->argument;
        // Pads to column 24 but keeps at least two spaces: a 10-character line gets 14, a
        // 22-character line gets 2, and a 23-character line also gets 2, so its help starts one
        // column late.
        line.append(line.size() + 2 > kHelpColumn ? 2 : kHelpColumn - line.size(), ' ');
        std::string help = row.option->usage;
        for (auto at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, std::string(kHelpColumn, ' '));
        lines += line + help + "\n";
    }
    return lines;
}

std::string BackendDirectiveHelp(const CBackendOption& option)
{
    return option.directiveHelp;
}

} // namespace varnholt::host
