// UTF-8 as the ANSI code page: strict decoding (the well-formed sequences of
// the Unicode standard, nothing else) and encoding. Linked as varnholt-utf8
// by the account API and by every part that writes its strings as UTF-8.
#pragma once

#include <string>
#include <string_view>

// The first unit of the marks that stand for ill-formed bytes: a byte b
// that is not part of a well-formed sequence becomes 0xDC00 + b, a lone low
// surrogate that IsStorableText refuses.
inline constexpr char16_t kIllFormedByteMark = 0xDC00;

std::u16string Utf8ToWide(std::string_view text);

// Appends text to out; a lone surrogate becomes U+FFFD.
void AppendWideAsUtf8(std::string& out, std::u16string_view text);

// Appends the UTF-8 form of one code point (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, char32_t codePoint);
