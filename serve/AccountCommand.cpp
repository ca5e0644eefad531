/*
 * Turns the words of an account command into checked arguments, opens a session with them and runs
 * the code of the family they name. The table kActions drives both the parser and the help text,
 * so the two accept and show the same options. Parsing ends before the session is opened: a usage
 * mistake never reaches an account store. The commands report back through CCommandContext, which
 * prints the sentence for a result, notes changes and yields the exit code. Exceptions from the
 * session or a command become a message and an exit code here.
 */
#include "serve/AccountCommand.h"

#include "logon/BasicCredentials.h"
#include "serve/AccountArgs.h"
#include "serve/ChangeNote.h"
#include "serve/CommandLine.h"
#include "serve/ExportCommand.h"
#include "serve/GroupCommand.h"
#include "serve/ImportCommand.h"
#include "serve/ResultSentences.h"
#include "serve/UserCommand.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>

namespace varnholt::host
{

namespace
{
// Every action: its positional words, its options with a value, its bare
// flags (space-separated) and the line of help it shows.
struct CActionShape
{
    // No field may be null: the parser and the help build strings and streams from them.
    const char* family;
    const char* action;
    // The count of these names is the exact number of words required; "GROUP MEMBER" asks for two.
    // The text also appears in the "missing" message and in the help.
    const char* positional; // names of the words, space-separated
    const char* valueOptions;
    const char* flagOptions;
    const char* help;
};

// Used by "user set" alone. "user add" spells out the same six names before its
// --new-password-file, so a new field has to be entered in both places.
constexpr const char* kUserFields = "--full-name --comment --disabled --must-change "
                                    "--cannot-change --never-expires";

// A row makes an action parse and appear in the help, in this order; carrying it out is up to the
// family's Run function.
constexpr CActionShape kActions[] = {
    {"user", "list", "", "", "--json", "the accounts"},
    {"user", "show", "NAME", "", "--json", "one account, with its groups"},
    {"user", "add", "NAME",
     "--full-name --comment --disabled --must-change --cannot-change --never-expires "
     "--new-password-file",
     "", "a new account; its password from FILE (- for standard input) or asked"},
    {"user", "set", "NAME", kUserFields, "", "changes fields; the options take yes or no"},
    {"user", "delete", "NAME", "", "", "deletes an account"},
    {"user", "passwd", "NAME", "--new-password-file", "", "sets an account's password"},
    {"user", "unlock", "NAME", "", "", "lifts a lock-out"},
    {"group", "list", "", "", "--json", "the local and the global groups"},
    {"group", "show", "NAME", "", "--json", "one group and its members"},
    {"group", "add", "NAME", "--comment", "--global", "a new local group (--global: global)"},
    {"group", "delete", "NAME", "", "", "deletes a group that is not built in"},
    {"group", "members", "NAME", "", "--json", "a group's members"},
    {"group", "add-member", "GROUP MEMBER", "", "", "a user (or global group) joins"},
    {"group", "remove-member", "GROUP MEMBER", "", "", "a member leaves"},
    {"export", "", "", "--output", "--with-hashes",
     "every account as CSV (--with-hashes: into a new --output file of mode 0600)"},
    {"import", "", "FILE", "", "--dry-run --apply",
     "checks every row of a CSV file and shows the plan; --apply applies it"},
};

// Compares whole words, so "--comm" does not match "--comment".
bool InList(const char* list, const std::string& word)
{
    std::istringstream words(list);
    std::string item;
    while (words >> item)
        if (item == word)
            return true;
    return false;
}

std::size_t CountWords(const char* list)
{
    std::istringstream words(list);
    std::string item;
    std::size_t count = 0;
    while (words >> item)
        ++count;
    return count;
}

// The result points into the constant table and stays valid; null means that no row has this pair.
const CActionShape* FindAction(const std::string& family, const std::string& action)
{
    for (const CActionShape& shape : kActions)
        if (family == shape.family && action == shape.action)
            return &shape;
    return nullptr;
}

// Options every action takes beside its own.
constexpr const char* kCommonValues = "--user --password-file";

// Returns the problem, or nothing once the value is stored. The session's own options are tried
// first, then the action's, then the store's.
std::optional<std::string> SetValue(CAccountArgs& args, const CActionShape& shape,
                                    const std::string& name, const std::string& value)
{
    if (name == "--user")
        args.session.user = value;
    else if (name == "--password-file")
        args.session.passwordFile = value;
    else if (InList(shape.valueOptions, name))
    {
        // Only the action's options refuse a repetition here; for --user and --password-file the
        // last one wins.
        if (args.values.count(name))
            return name + " given twice";
        args.values[name] = value;
    }
    else if (auto problem = SetStoreOptionByName(args.session.store, name, value))
        return *problem;
    else
        return "unknown option \"" + name + "\"";
    return std::nullopt;
}

bool TakesValue(const CActionShape& shape, const std::string& name)
{
    // SetStoreOptionByName can only be asked by setting, so a scratch object takes the value and
    // args stays untouched. Only whether the name is known counts, not whether the empty value
    // would do.
    CStoreOptions scratch;
    return InList(kCommonValues, name) || InList(shape.valueOptions, name) ||
           SetStoreOptionByName(scratch, name, "").has_value();
}

// The words after the family (and action) into args; a problem for the
// usage message.
std::optional<std::string> ParseWords(const std::vector<std::string>& words, std::size_t first,
                                      const CActionShape& shape, CAccountArgs& args)
{
    for (std::size_t i = first; i < words.size(); ++i)
    {
        const std::string& word = words[i];
        // A single "-" and a bare "--" are positional words too.
        if (word.rfind("--", 0) != 0 || word == "--")
        {
            args.positional.push_back(word);
            continue;
        }
        // Only the first '=' splits: "--comment=a=b" gives the value "a=b". Without one, substr
        // takes the whole word as the name.
        const auto equals = word.find('=');
        const std::string name = word.substr(0, equals);
        if (InList(shape.flagOptions, name))
        {
            if (equals != std::string::npos)
                return name + " takes no value";
            args.flags.insert(name);
            continue;
        }
        // Has to precede TakesValue: SetStoreOptionByName handles these flags as well, so
        // TakesValue could claim one and swallow the next word as its value.
        if (IsStoreFlagOption(name))
        {
            if (equals != std::string::npos)
                return name + " takes no value";
            // The result is nested: the outer optional says whether the name is a store option,
            // the inner one holds the problem, if there is one.
            if (auto problem = SetStoreOptionByName(args.session.store, name, "");
                problem && *problem)
                return **problem;
            continue;
        }
        if (!TakesValue(shape, name))
            return "unknown option \"" + word + "\"";
        // The value follows '=' or is the next word, whatever that looks like: "--comment --json"
        // stores "--json". Advancing i keeps that word from being parsed again.
        std::string value;
        if (equals != std::string::npos)
            value = word.substr(equals + 1);
        else if (i + 1 < words.size())
            value = words[++i];
        else
            return name + " wants a value";
        if (auto problem = SetValue(args, shape, name, value))
            return problem;
    }
    // "group add-member staff" has one word of two and is refused as missing; with three words,
    // the message names the third.
    const std::size_t wanted = CountWords(shape.positional);
    if (args.positional.size() < wanted)
        return std::string("missing ") + shape.positional;
    if (args.positional.size() > wanted)
        return "unexpected \"" + args.positional[wanted] + "\"";
    // Waits until every word is read, because options may come in any order and the check looks at
    // them together.
    if (auto problem = CheckStoreOptions(args.session.store))
        return problem;
    if (args.Has("--dry-run") && args.Has("--apply"))
        return "--dry-run and --apply exclude each other";
    return std::nullopt;
}

int Usage(std::ostream& err, const std::string& problem)
{
    err << "varnholt: " << problem << "\n(varnholt --help lists the commands)\n";
    return static_cast<int>(EAccountExit::Usage);
}

// Import is what remains after the other three, which holds because FindAction has already refused
// families outside the table. A new family needs its own branch here, or it would run the import.
int Dispatch(const CCommandContext& context)
{
    const std::string& family = context.args.family;
    if (family == "user")
        return RunUserCommand(context);
    if (family == "group")
        return RunGroupCommand(context);
    if (family == "export")
        return RunExportCommand(context);
    return RunImportCommand(context);
}
} // namespace

std::u16string Wide(const std::string& text)
{
    return DecodeCredentialText(text);
}

int CCommandContext::Fail(const std::string& what, NET_API_STATUS result) const
{
    err << "varnholt: cannot " << what << ": "
        << ResultSentence(result, session.MinPasswordLength()) << "\n";
    return static_cast<int>(ExitFor(result));
}

int CCommandContext::Changed(const std::string& command, const std::string& target,
                             NET_API_STATUS result, const std::string& done) const
{
    // Noted before the result is looked at, so refused attempts are recorded as well as successful
    // ones.
    NoteChange({session.Actor(), command, target, result});
    // Drops the family from the command: "user delete" on bob reads "cannot delete bob". A command
    // without a space stays whole, since npos + 1 wraps to 0.
    if (result != NERR_Success)
        return Fail(command.substr(command.find(' ') + 1) + " " + target, result);
    // Goes to err so that out carries only a command's data.
    err << "varnholt: " << done << "\n";
    return 0;
}

int RunAccountCommand(const std::vector<std::string>& words, std::istream& input, std::ostream& out,
                      std::ostream& err)
{
    CAccountArgs args;
    // The caller must pass at least the family; on an empty list at() throws, outside the try
    // below.
    args.family = words.at(0);
    const bool hasAction = args.family == "user" || args.family == "group";
    // An option in the action's place, as in "user --json", is reported as a missing action rather
    // than an unknown one.
    if (hasAction && (words.size() < 2 || words[1].rfind("--", 0) == 0))
        return Usage(err, args.family + " wants an action");
    args.action = hasAction ? words[1] : "";
    const CActionShape* shape = FindAction(args.family, args.action);
    if (!shape)
        return Usage(err, "unknown action \"" + args.action + "\" of " + args.family);
    // Parsing starts after the action, or right after the family for export and import, whose
    // second word is already an argument or option.
    if (auto problem = ParseWords(words, hasAction ? 2 : 1, *shape, args))
        return Usage(err, *problem);
    try
    {
        CAccountSession session(args.session, input, err);
        // Never used by name: it lives while the command runs. Declared after the session, it is
        // destroyed first, while the store it was given is still there.
        const CAuditedChanges audited(session.Store());
        const CCommandContext context{args, session, input, out, err};
        return Dispatch(context);
    }
    catch (const CSessionError& error)
    {
        // A session error brings its own exit code; every other exception ends as Unreachable.
        err << "varnholt: " << error.what() << "\n";
        return static_cast<int>(error.Exit());
    }
    catch (const std::exception& error)
    {
        err << "varnholt: " << error.what() << "\n";
        return static_cast<int>(EAccountExit::Unreachable);
    }
}

std::string AccountUsageText()
{
    std::string text = "\naccounts and groups (on --store PATH, or a domain with --samba SERVER\n"
                       "--user NAME [--password-file FILE]; the password is asked when no file\n"
                       "is given, never taken from the command line; or this machine's own\n"
                       "accounts with --system, as root):\n";
    for (const CActionShape& shape : kActions)
    {
        // The row for "group add" becomes "varnholt group add NAME [--comment V] [--global]",
        // where V stands for a value.
        std::string line = std::string("  varnholt ") + shape.family;
        if (*shape.action)
            line += std::string(" ") + shape.action;
        if (*shape.positional)
            line += std::string(" ") + shape.positional;
        std::istringstream values(shape.valueOptions);
        for (std::string option; values >> option;)
            line += " [" + option + " V]";
        std::istringstream flags(shape.flagOptions);
        for (std::string flag; flags >> flag;)
            line += " [" + flag + "]";
        text += line + "\n      " + shape.help + "\n";
    }
    text += "  user and group list, show and members take --json for scripts.\n" + ExitCodeHelp();
    return text;
}

} // namespace varnholt::host
