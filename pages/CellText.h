// The text of a table cell on the list pages, and the row index that their
// buttons and script variables carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The text unchanged, or, for the empty text, a small empty table that makes
// the browser draw the empty cell with its border. The text is written as
// given: escape it for markup first.
std::string CellText(std::string_view text);

// Appends CellText(HtmlEscape(value)) to row without a temporary string.
void AppendCellText(std::string& row, std::string_view value);

// Appends CellText(HtmlEscape(WideToAnsi(value))) for a text of the account
// store, converted and escaped in one pass; a null value (a field the store
// left unset) is the empty text. scratch is room the conversion may use.
void AppendCellStoreText(std::string& row, const char16_t* value, std::string& scratch);

// Appends a row index in decimal, without leading zeros.
void AppendRowIndex(std::string& text, std::int32_t index);
