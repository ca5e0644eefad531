// The system's ANSI code page: how the byte strings of the pages and the
// requests map to the 16-bit units of the account API. One setting for the
// whole process, chosen by the host before it serves anything:
// - UTF-8 (the default): every character a browser can send goes in and
//   comes out unchanged. Bytes that are not well-formed UTF-8 are never
//   guessed at: each becomes a lone low surrogate (0xDC00 plus the byte),
//   which no call of the account API takes (ERROR_INVALID_PARAMETER).
// - windows-1252: one byte per character, 0x80-0x9F as browsers read them
//   (the euro sign, the dashes, the curly quotes, ...). A character the page
//   cannot carry is written as the decimal character reference a browser
//   sends for it ("&#1048;"), and such a reference in a request is read as
//   that character, so a name outside the code page survives the way through
//   a page and back.
// Neither code page has double-byte lead bytes.
#pragma once

#include "platform/netapi/NetApiExport.h"

#include <cstddef>
#include <string>
#include <string_view>

enum class EAnsiCodePage
{
    Utf8,
    Windows1252,
};

// Set once at start, before any request runs; reading it is safe on every
// thread.
VARNHOLT_NETAPI_API void SetAnsiCodePage(EAnsiCodePage codePage);
VARNHOLT_NETAPI_API EAnsiCodePage CurrentAnsiCodePage();

// The code page's name as a page's charset: "UTF-8" or "windows-1252".
VARNHOLT_NETAPI_API const char* AnsiCodePageCharset();

// Tells whether a byte opens a double-byte character. Neither code page has
// one; the searches that must step over double-byte characters take a
// predicate of this type so that a double-byte code page can be put in its
// place.
using LeadBytePredicate = bool (*)(unsigned char byte);

VARNHOLT_NETAPI_API bool AnsiIsLeadByte(unsigned char byte);

// The small letter that the code page pairs with a capital, any other byte
// unchanged: A-Z under UTF-8 (a byte from 0x80 up is part of a sequence),
// and also the accented capitals 0xC0-0xDE of windows-1252. The library's
// own, not exported.
unsigned char AnsiFoldCase(unsigned char byte);

// Compares two texts without regard to case, as AnsiFoldCase folds them.
VARNHOLT_NETAPI_API bool AnsiEqualNoCase(std::string_view left, std::string_view right);

// Byte string to 16-bit units, as described above. Throws std::bad_alloc
// when memory is exhausted.
VARNHOLT_NETAPI_API std::u16string AnsiToWide(std::string_view text);

// 16-bit units to a byte string. A lone surrogate, which no text of the
// account database holds, becomes U+FFFD (UTF-8) or its reference
// (windows-1252). Throws std::bad_alloc when memory is exhausted.
VARNHOLT_NETAPI_API std::string WideToAnsi(std::u16string_view text);
// The same into out, replacing what it held and reusing its room, for code
// that converts many values in a row.
VARNHOLT_NETAPI_API void WideToAnsi(std::u16string_view text, std::string& out);

// The length of the character reference that WideToAnsi writes for a
// character the code page cannot carry, when text begins with one; 0
// otherwise, and always 0 under UTF-8. Such a reference stands for a
// character from U+0080 up (never markup), so an encoder for markup may let
// it through and the browser shows the character.
VARNHOLT_NETAPI_API std::size_t AnsiCharacterReferenceLength(std::string_view text);

// Whether 16-bit text is what the account database can keep and give back
// unchanged: no lone surrogate (so none of the marks of ill-formed bytes),
// and neither U+FFFE nor U+FFFF.
VARNHOLT_NETAPI_API bool IsStorableText(std::u16string_view text);
