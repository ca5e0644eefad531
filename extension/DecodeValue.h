#pragma once

#include <optional>
#include <string_view>

// Decodes a form value in place: "+" is a blank, "%XX" a byte, a malformed
// escape a "?". The value ends at the first zero byte that decoding makes or
// at end. Returns the decoded value, which lies at the start of [begin, end).
std::string_view DecodeValue(char* begin, char* end);

// The same for a zero-terminated text.
std::string_view DecodeValue(char* text);

// Decodes a value that a request carried, in place as above, but refuses a
// value that decodes to a zero byte ("%00"): null then. Every later reader of
// the value (a page, the account store, a C string) would stop there and see
// another value than the one that was checked.
std::optional<std::string_view> DecodeRequestValue(char* begin, char* end);
