/*
 * Turns the words after the program name into one request or one error message. ParseCommandLine
 * chooses by the first word; serve, passwd, policy and backup then walk their words with
 * ParseOptions, which looks each option up in the sub-command's own table and in the shared store
 * table and calls the setter found there. A setter judges one value by itself; what the options
 * mean together is checked once the walk is over. serve sends the entries of its configuration
 * file through the same setters, so a key obeys the same limits as its option.
 */
#include "serve/CommandLine.h"

#include "host/BackendRegistry.h"
#include "host/CrossSiteGuard.h"
#include "host/NumberText.h"
#include "host/RequestRouter.h"
#include "host/SettingTable.h"
#include "serve/AccountCommand.h"
#include "serve/ConfigFile.h"
#include "serve/UsableCpus.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <thread>

#ifndef VARNHOLT_LIBRARY_FROM_PROGRAM
// The way from the program's directory to the installed module, which a build may define. With "."
// DefaultModulePath looks in the program's own directory both times.
#define VARNHOLT_LIBRARY_FROM_PROGRAM "."
#endif

namespace varnholt::host
{

namespace
{

// Each option parses its value into the options or says what is wrong with it.
// A flag takes no value and is handed "".
template <typename Options> struct COption
{
    // Spelled with its dashes, since it is compared with the word up to any '='. Only the pointer
    // is kept, so the text must outlive the table.
    const char* name;
    // nullopt means the value was accepted; a string is the complete message for the operator.
    std::function<std::optional<std::string>(Options&, const std::string&)> set;
    // Decides whether ParseOptions takes the next word as the value, and whether the configuration
    // file wants yes or no for it.
    bool isFlag = false;
};

std::optional<std::string> SetListen(CServeOptions& options, const std::string& value)
{
    auto address = CListenAddress::Parse(value);
    if (!address)
        return "--listen wants a numeric ADDR:PORT such as 127.0.0.1:8080 or [::1]:8080, not \"" +
               value + "\"";
    options.listen = *address;
    return std::nullopt;
}

std::optional<std::string> SetMount(CServeOptions& options, const std::string& value)
{
    // Trailing slashes go, so "/varnholt//" and "/varnholt" give the same mount. The loop stops at
    // one character: "/" stays "/" and is refused below for its length.
    std::string mount = value;
    while (mount.size() > 1 && mount.back() == '/')
        mount.pop_back();
    // "/" itself is where the host redirects to the mount.
    // The mount is written into the redirect's URL and page as it is.
    const bool plain =
        std::all_of(mount.begin(), mount.end(),
                    [](unsigned char c) { return std::isalnum(c) || std::strchr("/._~-", c); });
    // The character test keeps out spaces, quotes, '%', '?' and '#'. Inner slashes pass, so
    // "/apps/varnholt" is a valid mount.
    if (mount.size() < 2 || mount.front() != '/' || !plain)
        return "--mount wants a URL path such as /varnholt, not \"" + value + "\"";
    // Compared after the slashes were dropped, so the health path with a slash at its end is
    // refused as well.
    if (mount == kHealthPath)
        return std::string("--mount cannot be ") + kHealthPath + ", the health check's path";
    options.mount = mount;
    return std::nullopt;
}

// Checks only that a path was given; whether a module is there is not asked at this point.
std::optional<std::string> SetModule(CServeOptions& options, const std::string& value)
{
    if (value.empty())
        return std::string("--module wants the path of the module");
    options.modulePath = value;
    return std::nullopt;
}

std::optional<std::string> SetThreads(CServeOptions& options, const std::string& value)
{
    // Text that is no number and a number out of range end in the same message, so the null test
    // must come before the value is read.
    const auto threads = ParseNumber<unsigned>(value);
    if (!threads || *threads < 1 || *threads > 1024)
        return "--threads wants a number from 1 to 1024, not \"" + value + "\"";
    options.threads = *threads;
    return std::nullopt;
}

std::optional<std::string> SetAccessLog(CServeOptions& options, const std::string& value)
{
    if (value.empty())
        return std::string("--access-log wants a file name, or - for standard output");
    // "-" is stored like a file name; its meaning is left to whoever opens the log.
    options.accessLog = value;
    return std::nullopt;
}

std::optional<std::string> SetMaxBody(CServeOptions& options, const std::string& value)
{
    // The request block states the body length in 32 bits.
    const auto bytes = ParseNumber<std::uint64_t>(value);
    // Parsing into 64 bits lets 4294967296 be read and then refused as one too many. 0 is
    // accepted.
    if (!bytes || *bytes > UINT32_MAX)
        return "--max-body wants a number of bytes up to 4294967295, not \"" + value + "\"";
    // Loses nothing, as the value was just shown to fit in 32 bits.
    options.maxBody = static_cast<std::size_t>(*bytes);
    return std::nullopt;
}

std::optional<std::string> SetIdleTimeout(CServeOptions& options, const std::string& value)
{
    const auto seconds = ParseNumber<unsigned>(value);
    // 0 is refused, so it cannot be used to switch the timeout off; the upper limit is one day.
    if (!seconds || *seconds < 1 || *seconds > 86400)
        return "--idle-timeout wants a number of seconds from 1 to 86400, not \"" + value + "\"";
    options.idleTimeoutSeconds = *seconds;
    return std::nullopt;
}

std::optional<std::string> SetMaxConnectionsPerAddress(CServeOptions& options,
                                                       const std::string& value)
{
    const auto count = ParseNumber<unsigned>(value);
    // At least 1, because a limit of 0 would leave no client address a connection.
    if (!count || *count < 1 || *count > 100000)
        return "--max-connections-per-address wants a number from 1 to 100000, not \"" + value +
               "\"";
    options.maxConnectionsPerAddress = *count;
    return std::nullopt;
}

std::optional<std::string> SetLogonFreeFailures(CServeOptions& options, const std::string& value)
{
    const auto count = ParseNumber<unsigned>(value);
    // 0 is a valid choice here, unlike for threads and connections: then no wrong password goes
    // free. The type is unsigned, so the upper limit is the only one to test.
    if (!count || *count > 1000)
        return "--logon-slowdown-after wants a number from 0 to 1000, not \"" + value + "\"";
    options.logonFreeFailures = *count;
    return std::nullopt;
}

std::optional<std::string> SetTlsCertificate(CServeOptions& options, const std::string& value)
{
    // An empty value has to be refused here because ParseServe takes an empty path to mean that
    // the option was not given. The same holds for the key.
    if (value.empty())
        return std::string("--tls-cert wants the path of a PEM certificate");
    options.tlsCertificate = value;
    return std::nullopt;
}

std::optional<std::string> SetTlsKey(CServeOptions& options, const std::string& value)
{
    if (value.empty())
        return std::string("--tls-key wants the path of a PEM private key");
    options.tlsKey = value;
    return std::nullopt;
}

std::optional<std::string> SetPublicOrigin(CServeOptions& options, const std::string& value)
{
    // The qualifier is needed: inside the unnamed namespace the bare name finds this function,
    // which hides the shared one that does the checking.
    return host::SetPublicOrigin(options.publicOrigin, "--public-origin", value);
}

// Only records the name. ParseServe reads the file after its first walk over the words, so the
// place of --config among them does not matter.
std::optional<std::string> SetConfigFile(CServeOptions& options, const std::string& value)
{
    if (value.empty())
        return std::string("--config wants the path of a configuration file");
    options.configFile = value;
    return std::nullopt;
}

// Can only switch on, hence the unused value. A "no" in the configuration file is dealt with in
// ApplyConfigEntry and does not get here.
std::optional<std::string> SetAllowInsecureHttp(CServeOptions& options, const std::string&)
{
    options.allowInsecureHttp = true;
    return std::nullopt;
}

// Ties an option to one shared setting. The setter is also given the flag, and it captures the
// pointer alone, so the flag's text must live as long as the table.
COption<CStoreOptions> StoreOption(const char* name, EStoreSetting setting)
{
    return {name, [name, setting](CStoreOptions& store, const std::string& value)
            { return SetStoreSetting(store, setting, name, value); }};
}

// The settings both hosts take, and the realm, which only this one does.
std::span<const COption<CStoreOptions>> StoreOptions()
{
    // Filled on the first call and then kept for the whole run, which keeps the returned span and
    // the pointers from FindOption valid. A backend registered after that first call is not in the
    // table.
    static const auto options = []
    {
        std::vector<COption<CStoreOptions>> made;
        for (const CSharedSetting& row : SharedSettings())
            made.push_back(StoreOption(row.flag, row.setting));
        made.push_back(StoreOption("--samba-realm", EStoreSetting::SambaRealm));
        for (const CBackendOptionRow& row : RegisteredBackendOptions())
        {
            // The setter refers to the registered row itself, so the rows must outlive this table.
            // An option registered without an argument becomes a flag.
            made.push_back({row.option->flag,
                            [&row](CStoreOptions& store, const std::string& value) {
                                return SetBackendOption(store, row, EHostNames::CommandLine, value);
                            },
                            row.option->argument == nullptr});
        }
        return made;
    }();
    return options;
}

} // namespace

// What the store options say together, whichever order they came in.
std::optional<std::string> CheckStoreOptions(const CStoreOptions& store)
{
    // Only the first problem is returned, and a workgroup or realm without a server comes first.
    // This cannot be judged in the setters, as "--samba-realm R --samba SERVER" is valid although
    // the realm is read before the server.
    if (store.sambaServer.empty() && (!store.sambaWorkgroup.empty() || !store.sambaRealm.empty()))
        return std::string("--samba-workgroup and --samba-realm go with --samba SERVER");
    if (MixesSambaAndEmbedded(store))
        return MixedStoreProblem(EHostNames::CommandLine);
    return CheckBackendChoice(store, EHostNames::CommandLine);
}

namespace
{

// Also the list of the configuration file's own keys, as ApplyConfigEntry looks up "--" and the
// key here: a new row becomes a new key too. The third value marks a flag and is left out where
// the option takes a value.
const COption<CServeOptions> kServeOptions[] = {
    {"--listen", SetListen},
    {"--mount", SetMount},
    {"--module", SetModule},
    {"--threads", SetThreads},
    {"--access-log", SetAccessLog},
    {"--max-body", SetMaxBody},
    {"--idle-timeout", SetIdleTimeout},
    {"--max-connections-per-address", SetMaxConnectionsPerAddress},
    {"--logon-slowdown-after", SetLogonFreeFailures},
    {"--tls-cert", SetTlsCertificate},
    {"--tls-key", SetTlsKey},
    {"--public-origin", SetPublicOrigin},
    {"--allow-insecure-http", SetAllowInsecureHttp, true},
    {"--config", SetConfigFile},
};

// Compares whole names, so "--thread" does not stand for "--threads". The result points into the
// table and is null when nothing matches; of two rows with one name the first would win.
template <typename Options>
const COption<Options>* FindOption(std::span<const COption<Options>> table, const std::string& name)
{
    for (const auto& option : table)
    {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

// A sub-command's own options, or the store's, which every sub-command takes.
template <typename Options> struct COptionParser
{
    // Either pointer may be null, and both are for an unknown option. Callers look at own first,
    // so a sub-command's option hides a store option of the same name.
    const COption<Options>* own;
    const COption<CStoreOptions>* store;
};

template <typename Options>
COptionParser<Options> FindAnyOption(std::span<const COption<Options>> table,
                                     const std::string& name)
{
    return {FindOption(table, name), FindOption(StoreOptions(), name)};
}

// What holds when neither the command line nor a file says otherwise. ParseServe calls it a second
// time to begin afresh beneath a configuration file.
CServeOptions DefaultServeOptions()
{
    CServeOptions options;
    // Dereferenced without a test because the text is a constant in valid form; keep it numeric
    // when changing it.
    options.listen = *CListenAddress::Parse("127.0.0.1:8080");
    options.mount = "/varnholt";
    options.modulePath = DefaultModulePath();
    options.threads = UsableCpus();
    return options;
}

// Walks args from index first: options as "--name value", "--name=value" or a
// bare flag; any other word goes to positional, which may refuse it.
template <typename Options>
std::optional<std::string>
ParseOptions(const std::vector<std::string>& args, std::size_t first, Options& options,
             CStoreOptions& store, std::span<const COption<Options>> table,
             const std::function<std::optional<std::string>(const std::string&)>& positional)
{
    // The first problem ends the walk. Options read before it are already stored by then, so the
    // callers return the error and drop the half-filled options.
    for (std::size_t i = first; i < args.size(); ++i)
    {
        const std::string& word = args[i];
        // Looks for the dashes at the start of the word only. A single dash does not make an
        // option, so "-" and "-x" go to positional.
        if (word.rfind("--", 0) != 0)
        {
            if (auto problem = positional(word))
                return problem;
            continue;
        }
        // The first '=' is the one that splits: "--module=/srv/a=b.so" gives the name "--module"
        // and the value "/srv/a=b.so". Without one, substr takes the whole word as the name.
        const auto equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const COptionParser<Options> found = FindAnyOption(table, name);
        if (!found.own && !found.store)
            return "unknown option \"" + word + "\"";
        const bool isFlag = found.own ? found.own->isFlag : found.store->isFlag;
        std::string value;
        // "--allow-insecure-http=no" is an error here; if the value were dropped, the word would
        // switch the flag on.
        if (isFlag && equals != std::string::npos)
            return name + " takes no value";
        // "--mount=" hands the setter an empty value to judge. A separate value is the next word
        // whatever it looks like: in "--module --threads 4" the module path becomes "--threads",
        // ++i steps over that word, and "4" goes to positional. Only when no word is left is the
        // value reported missing.
        if (equals != std::string::npos)
            value = word.substr(equals + 1);
        else if (!isFlag && i + 1 < args.size())
            value = args[++i];
        else if (!isFlag)
            return name + " wants a value";
        // A flag's setter gets the empty value left from above. The store's setters write to
        // store, which the callers pass as the store member of the same options.
        auto problem = found.own ? found.own->set(options, value) : found.store->set(store, value);
        if (problem)
            return problem;
    }
    return std::nullopt;
}

bool WantsHelp(const std::vector<std::string>& args)
{
    // args must hold at least the command, which ParseCommandLine has made sure of. The word
    // counts wherever it stands, even as another option's value, and since this runs before the
    // walk, help is given despite mistakes beside it.
    return std::any_of(args.begin() + 1, args.end(),
                       [](const std::string& word) { return word == "--help" || word == "-h"; });
}

// A flag in the configuration file says whether it is on.
std::optional<bool> FlagValue(const std::string& value)
{
    // Matched letter for letter: "Yes" or "1" gives nullopt, which ApplyConfigEntry reports as an
    // error.
    for (const char* yes : {"yes", "true", "on"})
    {
        if (value == yes)
            return true;
    }
    for (const char* no : {"no", "false", "off"})
    {
        if (value == no)
            return false;
    }
    return std::nullopt;
}

// One entry of the configuration file, through the option of its key.
std::optional<std::string> ApplyConfigEntry(const CConfigEntry& entry, CServeOptions& options)
{
    // The key "threads" is looked up as "--threads". A key written with its dashes becomes
    // "----threads" and is reported as unknown.
    const std::string name = "--" + entry.key;
    const COptionParser<CServeOptions> found =
        FindAnyOption(std::span<const COption<CServeOptions>>(kServeOptions), name);
    // --config is in the table, so without this test the entry would be accepted and the file it
    // names would not be read.
    if (name == "--config")
        return std::string("config names no further file inside one");
    if (!found.own && !found.store)
        return "unknown key \"" + entry.key + "\" (the keys are the long options of varnholt " +
               "serve, without --)";
    // The command line turns a flag on by naming it, but an entry in the file has a value, which
    // must be read before the setter is called.
    if (found.own ? found.own->isFlag : found.store->isFlag)
    {
        const auto on = FlagValue(entry.value);
        if (!on)
            return entry.key + " wants yes or no, not \"" + entry.value + "\"";
        // The setter cannot be told "no", so the entry is accepted without calling it.
        if (!*on)
            return std::nullopt;
        return found.own ? found.own->set(options, "") : found.store->set(options.store, "");
    }
    return found.own ? found.own->set(options, entry.value)
                     : found.store->set(options.store, entry.value);
}

std::optional<std::string> ApplyConfigFile(const std::string& path, CServeOptions& options)
{
    // Holds either the problem that kept the file from being read or its entries, so the problem
    // is looked for before the entries are taken out.
    const CConfigFile file = ReadConfigFile(path);
    if (const auto* problem = std::get_if<CConfigProblem>(&file))
        return problem->message;
    // Entries are applied in the order of the file, up to the first problem. The setters know
    // nothing of files, so path and line are added here; their messages still name the option,
    // such as --threads for the key threads.
    for (const CConfigEntry& entry : std::get<std::vector<CConfigEntry>>(file))
    {
        if (auto problem = ApplyConfigEntry(entry, options))
            return ConfigProblemAt(path, entry.line, *problem);
    }
    return std::nullopt;
}

std::optional<std::string> ParseServeWords(const std::vector<std::string>& args,
                                           CServeOptions& options)
{
    // Begins at 1 to pass over "serve". serve takes no bare words, so positional refuses whatever
    // it is given.
    return ParseOptions(args, 1, options, options.store,
                        std::span<const COption<CServeOptions>>(kServeOptions),
                        [](const std::string& word) -> std::optional<std::string>
                        { return "unknown option \"" + word + "\""; });
}

CCommandLine ParseServe(const std::vector<std::string>& args)
{
    if (WantsHelp(args))
        return CHelpRequest{};
    CServeOptions options = DefaultServeOptions();
    // This first walk also finds mistakes in the words before the file is opened.
    if (auto problem = ParseServeWords(args, options))
        return CCommandLineError{*problem};
    // The file's settings go under the command line's: the words are read
    // once to find the file, and again over what it set.
    if (!options.configFile.empty())
    {
        // Copied out because the next line resets options, the file's name included.
        const std::string configFile = options.configFile;
        // The file must begin from the defaults, not from what the first walk stored. With
        // "threads = 4" in the file and "--threads 8" among the words, the count goes from the
        // default to 4 and then to 8, while a mount given in the file alone stays.
        options = DefaultServeOptions();
        if (auto problem = ApplyConfigFile(configFile, options))
            return CCommandLineError{*problem};
        if (auto problem = ParseServeWords(args, options))
            return CCommandLineError{*problem};
    }
    // True when exactly one of the two is missing. Tested after file and words are merged, so the
    // certificate may come from one and the key from the other.
    if (options.tlsCertificate.empty() != options.tlsKey.empty())
        return CCommandLineError{"--tls-cert and --tls-key go together"};
    if (auto storeProblem = CheckStoreOptions(options.store))
        return CCommandLineError{*storeProblem};
    return options;
}

CCommandLine ParsePasswd(const std::vector<std::string>& args)
{
    if (WantsHelp(args))
        return CHelpRequest{};
    CPasswdOptions options;
    // passwd has no options of its own beyond the store's.
    auto problem =
        ParseOptions(args, 1, options, options.store, std::span<const COption<CPasswdOptions>>(),
                     [&options](const std::string& word) -> std::optional<std::string>
                     {
                         // A second bare word is refused, not taken in place of the first, so a
                         // stray word cannot change which account is meant.
                         if (!options.userName.empty())
                             return "passwd takes one account name, not also \"" + word + "\"";
                         options.userName = word;
                         return std::nullopt;
                     });
    if (problem)
        return CCommandLineError{*problem};
    if (options.userName.empty())
        return CCommandLineError{"passwd wants the name of an account"};
    // passwd acts without a logged-on account; a domain takes passwords only
    // from an account with the right to set them.
    if (!options.store.sambaServer.empty())
        return CCommandLineError{"passwd works on the embedded database only; on a Samba domain "
                                 "set the password on the controller: samba-tool user "
                                 "setpassword " +
                                 options.userName};
    return options;
}

// The sub-commands that work on the embedded database's file alone.
std::optional<std::string> OnlyForTheDatabase(const CStoreOptions& store, const char* command)
{
    // A Samba server is not looked at here: policy and backup refuse it before this call, with a
    // message that names the controller's own tool.
    if (!store.registeredBackend)
        return std::nullopt;
    return std::string(command) + " works on the embedded database only, not on " +
           store.registeredBackend->description;
}

// policy set needs at least one of these, while policy show and backup refuse them all.
bool GivesPolicy(const CStoreOptions& store)
{
    return store.minPasswordLength || store.lockoutThreshold || store.lockoutMinutes;
}

CCommandLine ParsePolicy(const std::vector<std::string>& args)
{
    if (WantsHelp(args))
        return CHelpRequest{};
    CPolicyOptions options;
    std::string action;
    auto problem =
        ParseOptions(args, 1, options, options.store, std::span<const COption<CPolicyOptions>>(),
                     [&action](const std::string& word) -> std::optional<std::string>
                     {
                         // Only the number of words is checked during the walk; whether the word
                         // is show or set is tested after it. Options may therefore stand before
                         // or after the word.
                         if (!action.empty())
                             return "policy takes show or set, not also \"" + word + "\"";
                         action = word;
                         return std::nullopt;
                     });
    if (problem)
        return CCommandLineError{*problem};
    if (action != "show" && action != "set")
        return CCommandLineError{"policy wants show or set"};
    options.set = action == "set";
    // Comes before the checks on the policy options, so a Samba user is sent to the controller
    // whatever else was given.
    if (!options.store.sambaServer.empty())
        return CCommandLineError{"a Samba domain keeps its policy on the controller: "
                                 "samba-tool domain passwordsettings"};
    if (auto problem = OnlyForTheDatabase(options.store, "policy"))
        return CCommandLineError{*problem};
    if (options.set && !GivesPolicy(options.store))
        return CCommandLineError{"policy set wants at least one of " +
                                 PolicySettingNames(EHostNames::CommandLine)};
    // The shared store table lets the policy options through for show as well. Without this test
    // "policy show --lockout-minutes 5" would be taken although nothing is changed.
    if (!options.set && GivesPolicy(options.store))
        return CCommandLineError{"policy show takes only --store; policy set changes the policy"};
    return options;
}

CCommandLine ParseBackup(const std::vector<std::string>& args)
{
    if (WantsHelp(args))
        return CHelpRequest{};
    CBackupOptions options;
    auto problem =
        ParseOptions(args, 1, options, options.store, std::span<const COption<CBackupOptions>>(),
                     [&options](const std::string& word) -> std::optional<std::string>
                     {
                         if (!options.destination.empty())
                             return "backup takes one file to write, not also \"" + word + "\"";
                         options.destination = word;
                         return std::nullopt;
                     });
    if (problem)
        return CCommandLineError{*problem};
    // Also catches an empty word given as the destination, which leaves it looking unset.
    if (options.destination.empty())
        return CCommandLineError{"backup wants the file to write the copy to"};
    if (!options.store.sambaServer.empty())
        return CCommandLineError{"backup copies the embedded database; a Samba domain is backed "
                                 "up on its controller: samba-tool domain backup"};
    if (auto problem = OnlyForTheDatabase(options.store, "backup"))
        return CCommandLineError{*problem};
    // The walk accepts these because they are store options. They are refused here, as ignoring
    // them would suggest that the copy gets a new policy.
    if (GivesPolicy(options.store))
        return CCommandLineError{"backup takes only --store; the copy keeps the policy it has"};
    return options;
}

} // namespace

CCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    // Has to come first: the tests below read args[0], and WantsHelp starts behind it.
    if (args.empty())
        return CCommandLineError{"no command given"};
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
        return CHelpRequest{};
    if (args[0] == "--version" || args[0] == "version")
    {
        // Words after the version request are an error, while those after a help request are
        // ignored.
        if (args.size() > 1)
            return CCommandLineError{args[0] + " takes nothing after it"};
        return CVersionRequest{};
    }
    if (args[0] == "serve")
        return ParseServe(args);
    if (args[0] == "passwd")
        return ParsePasswd(args);
    if (args[0] == "policy")
        return ParsePolicy(args);
    if (args[0] == "backup")
        return ParseBackup(args);
    // Passed on unparsed and with the family as its first word, the form RunAccountCommand
    // expects. An unknown option after these words is therefore not noticed here.
    if (args[0] == "user" || args[0] == "group" || args[0] == "import" || args[0] == "export")
        return CAccountRequest{args};
    return CCommandLineError{"unknown command \"" + args[0] + "\""};
}

std::string UsageText()
{
    // The defaults shown in the help are taken from the constants, so the text follows when one of
    // them changes. The free failures come from a default-made throttle configuration.
    const std::string maxBody = std::to_string(kDefaultMaxBody);
    const std::string idleTimeout = std::to_string(kDefaultIdleTimeoutSeconds);
    const std::string connections = std::to_string(kDefaultMaxConnectionsPerAddress);
    const std::string freeFailures = std::to_string(CLogonThrottleConfig{}.freeFailures);
    return "usage: varnholt serve [--listen ADDR:PORT] [--mount PATH] [--module PATH]\n"
           "                      [--threads N] [--access-log FILE] [--max-body BYTES]\n"
           "                      [--idle-timeout SECONDS] [--max-connections-per-address N]\n"
           "                      [--tls-cert FILE --tls-key FILE] [--public-origin URL]\n"
           "                      [--allow-insecure-http] [--config FILE] [STORE OPTIONS]\n"
           "       varnholt passwd NAME [STORE OPTIONS]   (the password from standard input;\n"
           "                        also clears \"must change\" and a lock-out)\n"
           "       varnholt policy show [--store PATH]\n"
           "       varnholt policy set [--min-password-length N] [--lockout-threshold N]\n"
           "                           [--lockout-minutes N] [--store PATH]\n"
           "       varnholt backup DEST [--store PATH]   (a copy of the database, also while\n"
           "                        servers run; never over an existing DEST)\n"
           "       varnholt user|group|import|export ...   (accounts and groups; see below)\n"
           "       varnholt --version\n"
           "\n"
           "  --listen ADDR:PORT    numeric address to serve on (127.0.0.1:8080); port 0\n"
           "                        picks a free port. Other than loopback only with TLS\n"
           "                        or --allow-insecure-http\n"
           "  --mount PATH          URL path of the module (/varnholt)\n"
           "  --module PATH         the module to load (varnholt.so beside this program, or\n"
           "                        installed in ../lib/varnholt)\n"
           "  --threads N           worker threads (the CPUs it may use)\n"
           "  --access-log FILE     Combined Log Format access log; - for standard output\n"
           "  --max-body BYTES      largest request body accepted (" +
           maxBody +
           ")\n"
           "  --idle-timeout SECONDS  close connections idle this long (" +
           idleTimeout +
           ")\n"
           "  --max-connections-per-address N  connections one client address may hold\n"
           "                        open at once (" +
           connections +
           ")\n"
           "  --logon-slowdown-after N  wrong passwords per client address (and per address\n"
           "                        and account name) before further logons from there\n"
           "                        wait 1 s, doubling up to 60 s (" +
           freeFailures +
           ")\n"
           "  --tls-cert FILE       PEM certificate (chain); serve HTTPS only\n"
           "  --tls-key FILE        PEM private key of the certificate\n"
           "  --public-origin URL   the scheme, host and port browsers use to reach the\n"
           "                        server, when a proxy in front of it differs (such as\n"
           "                        https://admin.example.org): only pages of that origin\n"
           "                        may send requests\n"
           "  --allow-insecure-http let passwords cross the network unencrypted\n"
           "  --config FILE         read settings from FILE, one \"key = value\" a line, the\n"
           "                        keys these options without --; the command line wins\n"
           "\n"
           "store options:\n" +
           UsageLines() +
           "  --samba-realm R       accepted and not needed: the realm comes from smb.conf\n" +
           BackendUsageLines() + AccountUsageText();
}

// The outer optional says whether the name is a store option at all, the inner one whether its
// value was refused. An empty outer result means an unknown name; a filled outer one holding an
// empty inner one means that the value was accepted.
std::optional<std::optional<std::string>>
SetStoreOptionByName(CStoreOptions& store, const std::string& name, const std::string& value)
{
    for (const auto& option : StoreOptions())
    {
        if (name == option.name)
            return option.set(store, value);
    }
    return std::nullopt;
}

bool IsStoreFlagOption(const std::string& name)
{
    // Tells a caller that walks the words itself whether a value follows. An unknown name gives
    // false as well, just like an option that takes a value, so false does not show that the
    // option exists.
    const COption<CStoreOptions>* option = FindOption(StoreOptions(), name);
    return option && option->isFlag;
}

std::string DefaultModulePath()
{
    std::error_code error;
    // The link leads to the program's real file, so the module is found whatever the working
    // directory and also when the program was started through a symbolic link.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without the link there is no directory to start from, and the bare file name is all that is
    // left.
    if (error)
        return "varnholt.so";
    const std::filesystem::path beside = executable.parent_path() / "varnholt.so";
    // An installed PREFIX/bin/varnholt loads PREFIX/lib/varnholt/varnholt.so.
    const std::filesystem::path installed =
        executable.parent_path() / VARNHOLT_LIBRARY_FROM_PROGRAM / "varnholt.so";
    // The module beside the program wins when both exist. For /usr/bin/varnholt and
    // "../lib/varnholt" the installed path is /usr/bin/../lib/varnholt/varnholt.so, returned as
    // /usr/lib/varnholt/varnholt.so. The error argument keeps exists() from throwing; a path it
    // cannot examine counts as absent.
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error))
        return installed.lexically_normal().string();
    // Also the answer when neither file exists, so a later failure to load names the path beside
    // the program.
    return beside.string();
}

} // namespace varnholt::host
