#include "pages/Encoders.h"

#include "platform/netapi/AnsiCodePage.h"

namespace
{
// U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR in UTF-8: E2 80 A8 and
// E2 80 A9. Scripts of engines older than ES2019 end a string literal at
// either, so the page's script would fail to run.
constexpr char kLineSeparatorLast = '\xA8';

bool IsScriptLineBreak(std::string_view text)
{
    return text.size() >= 3 && text[0] == '\xE2' && text[1] == '\x80' &&
           (text[2] == kLineSeparatorLast || text[2] == '\xA9');
}

// Whether ScriptEscape could change anything of text: one of the bytes it
// escapes, a '/' (after '<'), or the first byte of a line separator. The
// lists write a script variable for every name, nearly all plain.
bool MayNeedScriptEscape(std::string_view text)
{
    for (const char c : text)
    {
        switch (c)
        {
        case '"':
        case '\'':
        case '\\':
        case '\r':
        case '\n':
        case '/':
        case '\xE2':
            return true;
        default:
            break;
        }
    }
    return false;
}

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
    AppendScriptEscaped(escaped, value);
    return escaped;
}

void AppendScriptEscaped(std::string& escaped, std::string_view value)
{
    if (!MayNeedScriptEscape(value))
    {
        escaped += value;
        return;
    }
    const bool utf8 = CurrentAnsiCodePage() == EAnsiCodePage::Utf8;
    char previous = '\0';
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        const char c = value[i];
        if (utf8 && IsScriptLineBreak(value.substr(i)))
        {
            escaped += value[i + 2] == kLineSeparatorLast ? "\\u2028" : "\\u2029";
            i += 2;
            previous = '\0';
            continue;
        }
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
}
