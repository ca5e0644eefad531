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
// "<\/" so a value never ends the script block. Under UTF-8 the line and
// paragraph separators (U+2028, U+2029) are written "\u2028" and "\u2029".
// The bytes of other characters are copied: no byte of a UTF-8 sequence is
// one of those escaped.
std::string ScriptEscape(std::string_view value);
// Appends what ScriptEscape returns to out, without a string of its own.
void AppendScriptEscaped(std::string& out, std::string_view value);
