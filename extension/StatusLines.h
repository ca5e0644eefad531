// The status texts that follow the number in a response's status line.
#pragma once

#include <string>
#include <string_view>

struct CStatusLineEntry
{
    unsigned status;
    std::string_view line; // "<status> <text>"
};

// Returns "<status> <text>"; a status the table lacks gives "200 OK".
std::string MakeStatusLine(unsigned status);
// The same line, zero-terminated and constant for the module's life.
std::string_view StatusLine(unsigned status);
