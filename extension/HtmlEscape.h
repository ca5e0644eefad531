#pragma once

#include <string>
#include <string_view>

// Returns the value safe for page markup and for attribute values in single
// or double quotes. One pass over the input, so the entities it writes are
// never escaped again.
std::string HtmlEscape(std::string_view value);
