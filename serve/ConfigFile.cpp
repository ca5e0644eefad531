/*
 * Reads settings into a list of entries with their line numbers, or stops at the first problem.
 * ReadConfigFile opens the file, lets ConfigWriterProblem judge the open descriptor, and only then
 * reads the content into memory and passes it to ParseConfigText. The parser checks the form of a
 * line, the spelling of its key and that no key repeats; it doesn't check whether an option of
 * that name exists or whether the value suits it.
 */
#include "serve/ConfigFile.h"

#include "serve/ConfigTrust.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <unistd.h>

namespace varnholt::host
{

namespace
{

std::string Trimmed(const std::string& text)
{
    // The parameter is unsigned char because std::isspace is undefined for negative values other
    // than EOF.
    const auto notBlank = [](unsigned char c) { return !std::isspace(c); };
    const auto first = std::find_if(text.begin(), text.end(), notBlank);
    // base() points one past the last non-blank. In a text of blanks alone, first is the end and
    // last the beginning, so the test below fails and the result is empty.
    const auto last = std::find_if(text.rbegin(), text.rend(), notBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

// The long options are lower-case words joined by "-"; anything else
// (a leading "--", a blank inside, a control character) is a typing error
// the message should point at, not an unknown option.
bool IsOptionName(const std::string& key)
{
    return !key.empty() && key.front() != '-' &&
           std::all_of(key.begin(), key.end(),
                       [](unsigned char c)
                       { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// The file's descriptor, closed when the reading ends.
class CClosedAtEnd
{
public:
    explicit CClosedAtEnd(int fd) : m_fd(fd) {}
    ~CClosedAtEnd() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    CClosedAtEnd(const CClosedAtEnd&) = delete;
    CClosedAtEnd& operator=(const CClosedAtEnd&) = delete;

private:
    int m_fd;
};

} // namespace

std::string ConfigProblemAt(const std::string& fileName, unsigned line, const std::string& message)
{
    return fileName + ":" + std::to_string(line) + ": " + message;
}

CConfigFile ParseConfigText(std::istream& text, const std::string& fileName)
{
    std::vector<CConfigEntry> entries;
    std::map<std::string, unsigned> seenOn;
    std::string raw;
    // Counting in the loop header includes the comments and blank lines skipped by continue, so
    // messages name the line an editor shows.
    for (unsigned number = 1; std::getline(text, raw); ++number)
    {
        // A file written on Windows ends its lines in CR LF.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        const std::string line = Trimmed(raw);
        if (line.empty() || line.front() == '#')
            continue;
        // Only the first "=" splits the line: "a = b=c" gives the key "a" and the value "b=c". An
        // empty value is accepted.
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            return CConfigProblem{
                ConfigProblemAt(fileName, number, "\"" + line + "\" is not \"key = value\"")};
        CConfigEntry entry{Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)),
                           number};
        if (!IsOptionName(entry.key))
            return CConfigProblem{ConfigProblemAt(
                fileName, number,
                "\"" + entry.key + "\" is no key: a key is a long option without \"--\"")};
        // emplace leaves an existing entry alone, so for a repeated key previous still holds the
        // line that set it first.
        const auto [previous, fresh] = seenOn.emplace(entry.key, number);
        if (!fresh)
            return CConfigProblem{ConfigProblemAt(fileName, number,
                                                  entry.key + " is already set on line " +
                                                      std::to_string(previous->second))};
        entries.push_back(std::move(entry));
    }
    return entries;
}

CConfigFile ReadConfigFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return CConfigProblem{path +
                              ": cannot read the configuration file: " + std::strerror(errno)};
    const CClosedAtEnd closer(fd);
    // This comes before the first read and works on the descriptor, so the file that is judged is
    // also the one whose bytes are used.
    if (auto problem = ConfigWriterProblem(fd, path))
        return CConfigProblem{path + ": refused: " + *problem};
    std::string text;
    char chunk[4096];
    for (;;)
    {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal arrived before any data did; nothing is lost by reading again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return CConfigProblem{path +
                                  ": cannot read the configuration file: " + std::strerror(errno)};
        if (n == 0)
            break;
        // read may deliver less than a full chunk, so n gives the length and only 0 ends the loop.
        text.append(chunk, static_cast<std::size_t>(n));
    }
    std::istringstream stream(text);
    return ParseConfigText(stream, path);
}

} // namespace varnholt::host
