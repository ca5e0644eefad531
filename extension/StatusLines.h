// The status texts that follow the number in a response's status line.
#pragma once

#include <string>
#include <string_view>

struct StatusLineEntry
{
    unsigned Status;
    std::string_view Text;
};

// Returns "<status> <text>"; a status the table lacks gives "200 OK".
std::string MakeStatusLine(unsigned status);
