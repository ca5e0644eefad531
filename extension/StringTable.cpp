/*
 * Finds a text by its id in a constant table. Texts come back with "%d" and "%s" still in place,
 * for the caller to fill in.
 */
#include "extension/StringTable.h"

#include <array>

namespace
{
// The array size must follow the number of rows: a size too large would add rows with id 0 and an
// empty text.
constexpr std::array<CStringTableEntry, 6> kStringTable = {{
    {IDS_EXTENSION_DESCRIPTION, "Argument Parser"},
    {IDS_ERROR_TITLE, "<HEAD><TITLE>HTTP Error %d</TITLE></HEAD>"},
    {IDS_ERROR_BAD_REQUEST, "<BODY><H1>BAD REQUEST</H1><P>Your client sent a request that this "
                            "server didn't understand.<br>Request: %s\r\n"},
    {IDS_ERROR_SERVER_ERROR,
     "<BODY><H1>SERVER ERROR</H1>The server encountered an internal error or misconfiguration "
     "and was unable to complete your request.</BODY>\r\n"},
    {IDS_ERROR_NOT_IMPLEMENTED, "<BODY><H1>NOT IMPLEMENTED</H1>The server is unable to perform "
                                "the method <b>%s</b> at this time.</BODY>\r\n"},
    {IDS_ERROR_METHOD_NOT_ALLOWED, "<BODY><H1>METHOD NOT ALLOWED</H1>This request carries a "
                                   "password and is taken only from a form sent with the method "
                                   "POST.</BODY>\r\n"},
}};
} // namespace

std::string_view LoadTableString(unsigned id)
{
    for (const CStringTableEntry& entry : kStringTable)
    {
        if (entry.id == id)
            return entry.text;
    }
    // This view has a null data pointer, so a caller must go by its size.
    return {};
}
