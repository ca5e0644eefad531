// What this backend lets reach the shadow tools: names as the tools take
// them and values that cannot change the meaning of a line of the account
// files. Every name and value is checked here before a tool sees it, by the
// process that runs the tools.
#pragma once

#include <string>
#include <string_view>

// A user or group name the shadow tools accept without --badname: 1 to 32
// of A-Z a-z 0-9 . _ -, not starting with '-', not only digits, not "." or
// "..", optionally ending in one '$'.
bool IsSystemAccountName(std::string_view name);

// A GECOS field: no ':' (the files' separator), no ',' (GECOS's own), no
// '=' (chfn's), no newline or other control character; valid UTF-8; at most
// 255 bytes.
bool IsGecosValue(std::string_view value);

// A password chpasswd can take on one line: no newline, no NUL, no other
// control character.
bool IsPasswordLine(std::string_view password);

// The machine's text (UTF-8) and the account API's (UTF-16).
std::string Utf8FromUtf16(std::u16string_view text);
std::u16string Utf16FromUtf8(std::string_view text);
