// The text of a table cell on the list pages.
#pragma once

#include <string>
#include <string_view>

// The text unchanged, or, for the empty text, a small empty table that makes
// the browser draw the empty cell with its border. The text is written as
// given: escape it for markup first.
std::string CellText(std::string_view text);
