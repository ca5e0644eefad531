#include "extension/HtmlEscape.h"

#include "extension/RequestContext.h"
#include "platform/netapi/AnsiCodePage.h"

#include <algorithm>
#include <array>

namespace
{
// The entity of a byte that needs one, or an empty view.
constexpr std::string_view EntityOf(char byte)
{
    switch (byte)
    {
    case '"':
        return "&QUOT;";
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '\'':
        return "&#39;";
    default:
        return {};
    }
}
// The bytes that EntityOf escapes, looked up by value: the lists run every
// byte of every name through here.
constexpr std::array<bool, 256> kNeedsEntity = []
{
    std::array<bool, 256> needs{};
    for (unsigned byte = 0; byte < needs.size(); ++byte)
        needs[byte] = !EntityOf(static_cast<char>(byte)).empty();
    return needs;
}();

// Hands put the runs of bytes that need no escape and the entities, in order.
// A character reference that the code page wrote for a character it cannot
// carry stays in its run: it stands for that character, never for markup.
template <class Put> void ForEachEscapedPiece(std::string_view value, Put put)
{
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        if (!kNeedsEntity[static_cast<unsigned char>(value[i])])
            continue;
        const std::string_view entity = EntityOf(value[i]);
        if (const std::size_t reference = AnsiCharacterReferenceLength(value.substr(i)))
        {
            i += reference - 1;
            continue;
        }
        if (i > runStart)
            put(value.substr(runStart, i - runStart));
        put(entity);
        runStart = i + 1;
    }
    if (value.size() > runStart)
        put(value.substr(runStart));
}
} // namespace

void AppendHtmlEscaped(std::string& out, std::string_view value)
{
    ForEachEscapedPiece(value, [&out](std::string_view piece) { out += piece; });
}

void AppendHtmlEscapedWide(std::string& out, std::u16string_view text, std::string& scratch)
{
    // Under windows-1252 the references that the conversion writes must be
    // told apart from text, which needs the converted bytes.
    if (CurrentAnsiCodePage() != EAnsiCodePage::Utf8)
    {
        WideToAnsi(text, scratch);
        AppendHtmlEscaped(out, scratch);
        return;
    }
    // Under UTF-8 only ASCII units need an entity, and every other unit
    // becomes bytes from 0x80 up, which need none. ASCII units are written
    // as they are read; a run of the others goes through the conversion
    // whole, so that a surrogate pair converts as in the whole text. Room for
    // the most the text can take: an entity (six bytes) per unit, at most
    // three bytes per unit of the others.
    constexpr std::size_t kMostBytesPerUnit = 6;
    const std::size_t start = out.size();
    out.resize(start + kMostBytesPerUnit * text.size());
    char* bytes = out.data() + start;
    for (std::size_t at = 0; at < text.size(); ++at)
    {
        const char16_t unit = text[at];
        if (unit < 0x80)
        {
            if (!kNeedsEntity[unit])
                *bytes++ = static_cast<char>(unit);
            else
            {
                const std::string_view entity = EntityOf(static_cast<char>(unit));
                bytes = std::copy(entity.begin(), entity.end(), bytes);
            }
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && text[end] >= 0x80)
            ++end;
        WideToAnsi(text.substr(at, end - at), scratch);
        bytes = std::copy(scratch.begin(), scratch.end(), bytes);
        at = end - 1;
    }
    out.resize(static_cast<std::size_t>(bytes - out.data()));
}

void WriteHtmlEscaped(CRequestContext& ctxt, std::string_view value)
{
    ForEachEscapedPiece(value, [&ctxt](std::string_view piece) { ctxt.Write(piece); });
}

std::string HtmlEscape(std::string_view value)
{
    std::string escaped;
    escaped.reserve(value.size());
    AppendHtmlEscaped(escaped, value);
    return escaped;
}
