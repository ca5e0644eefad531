// What the account commands of `varnholt` share: their parsed words and
// options, and the context a command runs in.
#pragma once

#include "platform/netapi/NetApi.h"
#include "serve/AccountSession.h"

#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace varnholt::host
{

struct CAccountArgs
{
    std::string family; // user, group, import, export
    std::string action; // list, show, ...; "" for import and export
    std::vector<std::string> positional;
    std::map<std::string, std::string> values; // --full-name X, ...
    std::set<std::string> flags;               // --json, --apply, ...
    CSessionOptions session;

    bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
    std::optional<std::string> Value(const std::string& name) const
    {
        auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    }
};

struct CCommandContext
{
    const CAccountArgs& args;
    CAccountSession& session;
    std::istream& input;
    std::ostream& out;
    std::ostream& err;

    bool Json() const { return args.Has("--json"); }
    // "varnholt: cannot WHAT: SENTENCE" on err; the exit code for result.
    int Fail(const std::string& what, NET_API_STATUS result) const;
    // Notes the change, tried as command on target, and reports it: done on
    // err, or refused as Fail does. The exit code.
    int Changed(const std::string& command, const std::string& target, NET_API_STATUS result,
                const std::string& done) const;
};

// The 16-bit form of a name typed on the command line.
std::u16string Wide(const std::string& text);

} // namespace varnholt::host
