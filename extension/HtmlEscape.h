#pragma once

#include <string>
#include <string_view>

class CRequestContext;

// Returns the value safe for page markup and for attribute values in single
// or double quotes. One pass over the input, so the entities it writes are
// never escaped again. A reference the ANSI code page writes for a character
// it cannot carry (AnsiCharacterReferenceLength) is kept, so that the
// browser shows the character.
std::string HtmlEscape(std::string_view value);

// Appends what HtmlEscape returns to out, without a string of its own: runs
// of bytes that need no escape are appended whole.
void AppendHtmlEscaped(std::string& out, std::string_view value);
// Appends what AppendHtmlEscaped appends for WideToAnsi(text), in one pass
// from the 16-bit units under UTF-8 (the lists write every name, full name
// and description of the store this way); scratch is room for a conversion
// that it may use and overwrite.
void AppendHtmlEscapedWide(std::string& out, std::u16string_view text, std::string& scratch);
// Writes what HtmlEscape returns to the request's page stream, in pieces,
// without a string of its own.
void WriteHtmlEscaped(CRequestContext& ctxt, std::string_view value);
