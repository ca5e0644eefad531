#pragma once

#include <string_view>

// Decodes a form value in place: "+" is a blank, "%XX" a byte, a malformed
// escape a "?". The value ends at the first zero byte that decoding makes or
// at end. Returns the decoded value, which lies at the start of [begin, end).
std::string_view DecodeValue(char* begin, char* end);

// The same for a zero-terminated text.
std::string_view DecodeValue(char* text);
