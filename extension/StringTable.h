// The module's string table: the extension's description and the texts of
// the error pages, as constant data of the module.
#pragma once

#include <string_view>

inline constexpr unsigned IDS_EXTENSION_DESCRIPTION = 102;
inline constexpr unsigned IDS_ERROR_TITLE = 62161;       // "%d" is the status
inline constexpr unsigned IDS_ERROR_BAD_REQUEST = 62163; // "%s" is the request
inline constexpr unsigned IDS_ERROR_SERVER_ERROR = 62167;
inline constexpr unsigned IDS_ERROR_NOT_IMPLEMENTED = 62168; // "%s" is the request
inline constexpr unsigned IDS_ERROR_METHOD_NOT_ALLOWED = 62169;

struct CStringTableEntry
{
    unsigned id;
    std::string_view text;
};

// Returns the text of an entry, or an empty view when the table has none.
std::string_view LoadTableString(unsigned id);
