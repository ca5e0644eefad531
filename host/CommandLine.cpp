/*
 * Turns the program's arguments into serve options, a request for help or an error message.
 * ParseCommandLine looks at the command word and hands "serve" to ParseServe, which starts from
 * the defaults and lets one setter for each option overwrite its field. A setter checks the text
 * before it stores anything, and the first problem ends the parse. A repeated option simply
 * overwrites the earlier value, so the last one counts.
 */
#include "host/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace varnholt::host
{

namespace
{

// Accepts a number only when the whole text is one. std::from_chars skips no leading blanks and
// takes no plus sign, and it reports overflow as an error, so " 8", "+8" and a number too large
// for the type all give null.
template <typename Number> std::optional<Number> ParseNumber(const std::string& text)
{
    Number value{};
    const char* end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, value);
    // The check on last refuses trailing text: "12x" parses as 12 but stops before the end.
    if (text.empty() || error != std::errc() || last != end)
        return std::nullopt;
    return value;
}

// Each option parses its value into the options or says what is wrong with it.
using OptionSetter = std::function<std::optional<std::string>(CServeOptions&, const std::string&)>;

struct COption
{
    const char* name;
    OptionSetter set;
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
    std::string mount = value;
    // Trailing slashes go, so "/varnholt//" is stored as "/varnholt". Stopping at one character
    // keeps "/" from becoming empty.
    while (mount.size() > 1 && mount.back() == '/')
        mount.pop_back();
    // "/" itself is where the host redirects to the mount.
    // The mount is written into the redirect's URL and page as it is.
    const bool plain =
        std::all_of(mount.begin(), mount.end(),
                    [](unsigned char c) { return std::isalnum(c) || std::strchr("/._~-", c); });
    // The size test comes first because front() must not be called on an empty string. It also
    // refuses "/" and whatever was trimmed down to it.
    if (mount.size() < 2 || mount.front() != '/' || !plain)
        return "--mount wants a URL path such as /varnholt, not \"" + value + "\"";
    options.mount = mount;
    return std::nullopt;
}

std::optional<std::string> SetModule(CServeOptions& options, const std::string& value)
{
    if (value.empty())
        return std::string("--module wants the path of the module");
    options.modulePath = value;
    return std::nullopt;
}

std::optional<std::string> SetThreads(CServeOptions& options, const std::string& value)
{
    const auto threads = ParseNumber<unsigned>(value);
    // The null test must stay first, as the comparisons dereference the result. Zero parses as a
    // number but is refused, since at least one worker is needed.
    if (!threads || *threads < 1 || *threads > 1024)
        return "--threads wants a number from 1 to 1024, not \"" + value + "\"";
    options.threads = *threads;
    return std::nullopt;
}

std::optional<std::string> SetAccessLog(CServeOptions& options, const std::string& value)
{
    if (value.empty())
        return std::string("--access-log wants a file name, or - for standard output");
    options.accessLog = value;
    return std::nullopt;
}

std::optional<std::string> SetMaxBody(CServeOptions& options, const std::string& value)
{
    // The request block states the body length in 32 bits.
    const auto bytes = ParseNumber<std::uint64_t>(value);
    // Parsing in 64 bits lets 4294967296 be read and then refused by the comparison. Zero is
    // accepted.
    if (!bytes || *bytes > UINT32_MAX)
        return "--max-body wants a number of bytes up to 4294967295, not \"" + value + "\"";
    options.maxBody = static_cast<std::size_t>(*bytes);
    return std::nullopt;
}

std::optional<std::string> SetIdleTimeout(CServeOptions& options, const std::string& value)
{
    const auto seconds = ParseNumber<unsigned>(value);
    if (!seconds || *seconds < 1 || *seconds > 86400)
        return "--idle-timeout wants a number of seconds from 1 to 86400, not \"" + value + "\"";
    options.idleTimeoutSeconds = *seconds;
    return std::nullopt;
}

// An option needs a row here to be recognised. UsageText is written by hand, so a new row needs
// its lines there too.
const COption kServeOptions[] = {
    {"--listen", SetListen},
    {"--mount", SetMount},
    {"--module", SetModule},
    {"--threads", SetThreads},
    {"--access-log", SetAccessLog},
    {"--max-body", SetMaxBody},
    {"--idle-timeout", SetIdleTimeout},
};

const COption* FindOption(const std::string& name)
{
    for (const auto& option : kServeOptions)
    {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

// Fields not set here keep the values that CServeOptions starts with. The defaults are repeated as
// text in UsageText and must be changed in both places.
CServeOptions DefaultServeOptions()
{
    CServeOptions options;
    options.listen = *CListenAddress::Parse("127.0.0.1:8080");
    options.mount = "/varnholt";
    options.modulePath = DefaultModulePath();
    // hardware_concurrency may return 0 when the number is unknown; the floor of 1 keeps a worker
    // in that case.
    options.threads = std::max(1u, std::thread::hardware_concurrency());
    return options;
}

CCommandLine ParseServe(const std::vector<std::string>& args)
{
    CServeOptions options = DefaultServeOptions();
    // Starts at 1 because args[0] is the command word.
    for (std::size_t i = 1; i < args.size(); ++i)
    {
        const std::string& word = args[i];
        // Help is recognised only where an option name is expected: in "--module --help" the
        // second word is taken as the module's path. An error in an earlier option is returned
        // before help is seen.
        if (word == "--help" || word == "-h")
            return CHelpRequest{};
        // Both "--name value" and "--name=value".
        const auto equals = word.find('=');
        // Without an equals sign the position is npos and the whole word is the name. Only the
        // first sign splits, so "--access-log=a=b" gives the value "a=b".
        const std::string name = word.substr(0, equals);
        const COption* option = FindOption(name);
        if (!option)
            return CCommandLineError{"unknown option \"" + word + "\""};
        // "--module=" gives an empty value, which goes to the setter to judge; only a missing next
        // word is reported here. Advancing i uses up the value, so the loop does not read it as an
        // option.
        std::string value;
        if (equals != std::string::npos)
            value = word.substr(equals + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return CCommandLineError{name + " wants a value"};
        if (auto problem = option->set(options, value))
            return CCommandLineError{*problem};
    }
    return options;
}

} // namespace

CCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    if (args.empty())
        return CCommandLineError{"no command given"};
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
        return CHelpRequest{};
    if (args[0] == "serve")
        return ParseServe(args);
    return CCommandLineError{"unknown command \"" + args[0] + "\""};
}

std::string UsageText()
{
    return "usage: varnholt serve [--listen ADDR:PORT] [--mount PATH] [--module PATH]\n"
           "                      [--threads N] [--access-log FILE] [--max-body BYTES]\n"
           "                      [--idle-timeout SECONDS]\n"
           "\n"
           "  --listen ADDR:PORT    numeric loopback address to serve on (127.0.0.1:8080);\n"
           "                        port 0 picks a free port\n"
           "  --mount PATH          URL path of the module (/varnholt)\n"
           "  --module PATH         the module to load (varnholt.so beside this program)\n"
           "  --threads N           worker threads (the number of cores)\n"
           "  --access-log FILE     Combined Log Format access log; - for standard output\n"
           "  --max-body BYTES      largest request body accepted (1048576)\n"
           "  --idle-timeout SECONDS  close connections idle this long (30)\n";
}

std::string DefaultModulePath()
{
    // Passing an error_code makes a failed read come back as a value instead of an exception. The
    // fallback is then the bare file name, with no directory.
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "varnholt.so";
    // The link names the running program's file, so /opt/v/varnholt gives /opt/v/varnholt.so,
    // whatever the current directory is.
    return (executable.parent_path() / "varnholt.so").string();
}

} // namespace varnholt::host
