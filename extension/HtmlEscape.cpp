#include "extension/HtmlEscape.h"

std::string HtmlEscape(std::string_view value)
{
    std::string escaped;
    escaped.reserve(value.size());
    for (char byte : value)
    {
        switch (byte)
        {
        case '"':
            escaped += "&QUOT;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += byte;
        }
    }
    return escaped;
}
