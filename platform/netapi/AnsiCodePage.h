// The system's ANSI code page, ISO-8859-1: every byte is one character and
// maps to the 16-bit unit of the same value.
#pragma once

#include "platform/netapi/NetApiExport.h"

#include <string>
#include <string_view>

// Tells whether a byte opens a double-byte character. ISO-8859-1 has none;
// the searches that must step over double-byte characters take a predicate
// of this type so that a double-byte code page can be put in its place.
using LeadBytePredicate = bool (*)(unsigned char byte);

VARNHOLT_NETAPI_API bool AnsiIsLeadByte(unsigned char byte);

// The small letter that the code page pairs with a capital; any other byte
// unchanged. The account store keys names by this folding, through
// AccountNameKey; the library's own, not exported.
unsigned char AnsiFoldCase(unsigned char byte);

// Compares two texts without regard to case, as the code page folds letters
// (A-Z and the accented capitals of ISO-8859-1).
VARNHOLT_NETAPI_API bool AnsiEqualNoCase(std::string_view left, std::string_view right);

// Byte string to 16-bit units: each byte widens to the unit of its value.
VARNHOLT_NETAPI_API std::u16string AnsiToWide(std::string_view text);

// 16-bit units to a byte string: a unit above 0xFF has no byte and becomes '?'.
VARNHOLT_NETAPI_API std::string WideToAnsi(std::u16string_view text);
