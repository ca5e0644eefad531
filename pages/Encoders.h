// The encoders for the places a value is written into: URL query values,
// pop-up message texts and script string literals. (Markup and attribute
// values take HtmlEscape.) Each returns a new string and accepts any input.
#pragma once

#include "extension/HtmlEscape.h"

#include <string>
#include <string_view>

// Letters, digits, " *-.@_" stay; every other byte becomes "%xx" (two small
// hexadecimal digits); then blanks become "+".
std::string UrlEncodeValue(std::string_view value);

// HtmlEscape, but "<BR>" (capitals exactly) stays a line break.
std::string HtmlEscapeMessage(std::string_view value);

// Safe inside a script string in single or double quotes; "</" is written
// "<\/" so a value never ends the script block.
std::string ScriptEscape(std::string_view value);
