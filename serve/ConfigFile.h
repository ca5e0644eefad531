// The configuration file of `varnholt serve` (--config FILE): one
// "key = value" per line, the keys the long options without "--". A line
// whose first non-blank character is "#" is a comment, and so is a blank
// line; "#" elsewhere belongs to the value. Blanks around the key and the
// value are dropped; the value is taken as it stands, without quotes.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varnholt::host
{

struct CConfigEntry
{
    std::string key;
    std::string value;
    unsigned line = 0; // 1-based, for the messages
};

// "FILE:LINE: what is wrong", or "FILE: what is wrong" for the whole file.
struct CConfigProblem
{
    std::string message;
};

using CConfigFile = std::variant<std::vector<CConfigEntry>, CConfigProblem>;

// The entries of the text in their order. A line without "=", an empty
// key, a key that is not a plain option name, and a key given twice are
// problems; fileName only names the file in the messages.
CConfigFile ParseConfigText(std::istream& text, const std::string& fileName);

// Reads and parses the file; an unreadable file is a problem.
CConfigFile ReadConfigFile(const std::string& path);

// fileName:line: message, the form of every problem of an entry.
std::string ConfigProblemAt(const std::string& fileName, unsigned line, const std::string& message);

} // namespace varnholt::host
