#include "serve/ConfigFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

namespace varnholt::host
{

namespace
{

std::string Trimmed(const std::string& text)
{
    const auto notBlank = [](unsigned char c) { return !std::isspace(c); };
    const auto first = std::find_if(text.begin(), text.end(), notBlank);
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
    for (unsigned number = 1; std::getline(text, raw); ++number)
    {
        // A file written on Windows ends its lines in CR LF.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        const std::string line = Trimmed(raw);
        if (line.empty() || line.front() == '#')
            continue;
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
    std::ifstream file(path);
    if (!file)
        return CConfigProblem{path +
                              ": cannot read the configuration file: " + std::strerror(errno)};
    CConfigFile parsed = ParseConfigText(file, path);
    if (file.bad())
        return CConfigProblem{path + ": reading the configuration file failed"};
    return parsed;
}

} // namespace varnholt::host
