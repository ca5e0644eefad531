// Each encoder, under each code page: its output holds none of the bytes its
// place forbids, and a script string reads back as the input.
#include "pages/Encoders.h"
#include "platform/netapi/AnsiCodePage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckUrlValue(const std::string& encoded)
{
    for (char c : encoded)
    {
        const auto byte = static_cast<unsigned char>(c);
        Require((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                (byte >= 'a' && byte <= 'z') ||
                std::string_view("*-.@_%+").find(c) != std::string_view::npos);
    }
}

void CheckMarkup(const std::string& escaped, bool breaksAllowed)
{
    std::string rest = escaped;
    if (breaksAllowed)
    {
        for (std::size_t at; (at = rest.find("<BR>")) != std::string::npos;)
            rest.erase(at, 4);
    }
    Require(rest.find_first_of("<>\"'") == std::string::npos);
    // Every ampersand starts one of the entities the escaper writes, or a
    // reference the code page writes for a character it cannot carry.
    for (std::size_t at = rest.find('&'); at != std::string::npos; at = rest.find('&', at + 1))
    {
        const std::string_view tail = std::string_view(rest).substr(at);
        Require(tail.starts_with("&amp;") || tail.starts_with("&lt;") || tail.starts_with("&gt;") ||
                tail.starts_with("&QUOT;") || tail.starts_with("&#39;") ||
                AnsiCharacterReferenceLength(tail) > 0);
    }
}

std::string ReadScriptString(const std::string& literal)
{
    std::string value;
    for (std::size_t i = 0; i < literal.size(); ++i)
    {
        if (literal[i] != '\\')
        {
            Require(literal[i] != '\'' && literal[i] != '"' && literal[i] != '\r' &&
                    literal[i] != '\n');
            value += literal[i];
            continue;
        }
        Require(i + 1 < literal.size());
        const char next = literal[++i];
        if (next == 'u')
        {
            // Only the line and paragraph separators, and only under UTF-8.
            const std::string_view code = std::string_view(literal).substr(i + 1, 4);
            Require(CurrentAnsiCodePage() == EAnsiCodePage::Utf8 &&
                    (code == "2028" || code == "2029"));
            value += code == "2028" ? "\xE2\x80\xA8" : "\xE2\x80\xA9";
            i += 4;
            continue;
        }
        Require(std::string_view("\"'\\rn/").find(next) != std::string_view::npos);
        value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return value;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (EAnsiCodePage codePage : {EAnsiCodePage::Utf8, EAnsiCodePage::Windows1252})
    {
        SetAnsiCodePage(codePage);
        CheckUrlValue(UrlEncodeValue(input));
        CheckMarkup(HtmlEscape(input), false);
        CheckMarkup(HtmlEscapeMessage(input), true);
        const std::string script = ScriptEscape(input);
        Require(script.find("</") == std::string::npos);
        Require(ReadScriptString(script) == input);
    }
    return 0;
}
