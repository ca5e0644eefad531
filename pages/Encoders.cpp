#include "pages/Encoders.h"

namespace
{
bool StaysInUrl(unsigned char byte)
{
    return byte == ' ' || byte == '*' || byte == '-' || byte == '.' ||
           (byte >= '0' && byte <= '9') || (byte >= '@' && byte <= 'Z') || byte == '_' ||
           (byte >= 'a' && byte <= 'z');
}
} // namespace

std::string UrlEncodeValue(std::string_view value)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string encoded;
    encoded.reserve(value.size());
    for (char c : value)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ' ')
            encoded += '+';
        else if (StaysInUrl(byte))
            encoded += c;
        else
        {
            encoded += '%';
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

std::string HtmlEscapeMessage(std::string_view value)
{
    static constexpr std::string_view kEscapedBreak = "&lt;BR&gt;";
    const std::string escaped = HtmlEscape(value);
    std::string message;
    message.reserve(escaped.size());
    for (std::size_t at = 0; at < escaped.size();)
    {
        if (std::string_view(escaped).substr(at, kEscapedBreak.size()) == kEscapedBreak)
        {
            message += "<BR>";
            at += kEscapedBreak.size();
        }
        else
            message += escaped[at++];
    }
    return message;
}

std::string ScriptEscape(std::string_view value)
{
    std::string escaped;
    escaped.reserve(value.size());
    char previous = '\0';
    for (char c : value)
    {
        switch (c)
        {
        case '"':
            escaped += "\\\"";
            break;
        case '\'':
            escaped += "\\'";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '/':
            escaped += previous == '<' ? "\\/" : "/";
            break;
        default:
            escaped += c;
        }
        previous = c;
    }
    return escaped;
}
