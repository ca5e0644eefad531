#include "host/ExtensionPathGuard.h"

#include <strings.h>

#include <optional>

namespace varnholt::host
{

namespace
{

bool EqualNoCase(std::string_view left, std::string_view right)
{
    return left.size() == right.size() && strncasecmp(left.data(), right.data(), left.size()) == 0;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The form decoding of a value; null for a defect, which the module would
// turn into "?" (never part of a mount).
std::optional<std::string> Decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '+')
        {
            out += ' ';
        }
        else if (text[i] == '%')
        {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
        else
        {
            out += text[i];
        }
    }
    return out;
}

// The module trims trailing blanks, line feeds and carriage returns.
std::string_view Trimmed(std::string_view text)
{
    while (text.size() > 1 && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The parameter text handed to "Display", or null when the request names
// another command (or none).
std::optional<std::string_view> DisplayParameters(std::string_view method, std::string_view query,
                                                  std::string_view command)
{
    const bool post = EqualNoCase(method, "POST");
    const auto equals = query.find('=');
    if (equals != std::string_view::npos && EqualNoCase(query.substr(0, equals), "MfcISAPICommand"))
    {
        const auto amp = query.find('&', equals + 1);
        const std::string_view name = query.substr(equals + 1, amp - (equals + 1));
        if (EqualNoCase(name, "Display"))
            return amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Another command found by its key; an unknown name falls through to
        // the forms without the key below, as in the module.
    }
    if (post)
        return EqualNoCase(command, "Display") ? std::optional(query) : std::nullopt;
    auto separator = query.find_first_of("&?");
    std::string_view name = query.substr(0, separator);
    if (!EqualNoCase(name, "Display"))
        return std::nullopt;
    return separator == std::string_view::npos ? std::string_view() : query.substr(separator + 1);
}

} // namespace

bool SetsForeignExtensionPath(std::string_view method, std::string_view queryText,
                              std::string_view commandText, const std::string& mount)
{
    const std::optional<std::string_view> parameters =
        DisplayParameters(method, Trimmed(queryText), commandText);
    if (!parameters)
        return false;
    // "Display" has one parameter: the first pair that is not empty, by name
    // or by position. No pair at all leaves it missing (400 from the module).
    std::string_view rest = *parameters;
    while (!rest.empty() && rest.front() == '&')
        rest.remove_prefix(1);
    if (rest.empty())
        return false;
    std::string_view pair = rest.substr(0, rest.find('&'));
    const auto equals = pair.find('=');
    if (equals != std::string_view::npos)
    {
        if (!EqualNoCase(pair.substr(0, equals), "DllName"))
            return false; // not a parameter of "Display": 400 from the module
        pair.remove_prefix(equals + 1);
    }
    const std::optional<std::string> value = Decode(pair);
    return !value || *value != mount;
}

} // namespace varnholt::host
