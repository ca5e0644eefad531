/*
 * Fills table cells, putting a small empty table where a value is empty; the two cell appenders
 * escape the value for HTML, while CellText copies it as given.
 */
#include "pages/CellText.h"

#include "extension/HtmlEscape.h"

#include <charconv>

namespace
{
constexpr std::string_view kEmptyCell = "<TABLE><TR><TH></TH></TR></TABLE>";
}

std::string CellText(std::string_view text)
{
    if (text.empty())
        return std::string(kEmptyCell);
    return std::string(text);
}

void AppendCellText(std::string& row, std::string_view value)
{
    if (value.empty())
        row += kEmptyCell;
    else
        AppendHtmlEscaped(row, value);
}

void AppendCellStoreText(std::string& row, const char16_t* value, std::string& scratch)
{
    if (!value || *value == u'\0')
        row += kEmptyCell;
    else
        AppendHtmlEscapedWide(row, value, scratch);
}

void AppendRowIndex(std::string& text, std::int32_t index)
{
    // The longest value, -2147483648, takes 11 characters, so to_chars has room enough.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    text.append(digits, end);
}
