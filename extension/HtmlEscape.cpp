#include "extension/HtmlEscape.h"

#include "extension/RequestContext.h"
#include "platform/netapi/AnsiCodePage.h"

namespace
{
// The entity of a byte that needs one, or an empty view.
std::string_view EntityOf(char byte)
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
// Hands put the runs of bytes that need no escape and the entities, in order.
// A character reference that the code page wrote for a character it cannot
// carry stays in its run: it stands for that character, never for markup.
template <class Put> void ForEachEscapedPiece(std::string_view value, Put put)
{
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        const std::string_view entity = EntityOf(value[i]);
        if (entity.empty())
            continue;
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
