// windows-1252 as the ANSI code page, as browsers read and write it (the
// WHATWG encoding standard's table): one byte per character, and a decimal
// character reference for a character the code page cannot carry. The
// library's own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A byte to its character; "&#N;" for a character beyond the code page to
// that character.
std::u16string Windows1252ToWide(std::string_view text);

// Appends text to out: a character as its byte, or as "&#N;" when it has
// none (a lone surrogate as "&#65533;").
void AppendWideAsWindows1252(std::string& out, std::u16string_view text);

// The length of a reference at the start of text that WideToWindows1252
// would write (decimal, no leading zero, a character that has no byte and is
// no surrogate); 0 otherwise.
std::size_t Windows1252ReferenceLength(std::string_view text);
