// What the account commands of `varnholt` (user, group, import, export) say
// about an answer of the account database, and the exit code it leads to.
#pragma once

#include "platform/netapi/NetApi.h"

#include <optional>
#include <string>

namespace varnholt::host
{

// The exit codes of the account commands, by what failed. `varnholt --help`
// lists them.
enum class EAccountExit : int
{
    Done = 0,
    Refused = 1,      // the database's rules refused it (exists, bad name, last administrator)
    Usage = 2,        // the command line is wrong
    Unreachable = 3,  // the database could not be opened or reached, or the logon failed
    AccessDenied = 4, // the account acting has no right to do it
    NotFound = 5,     // no such user, group or member
    RowsRejected = 6, // import: rows of the file cannot be applied
};

// One sentence for any result code, never a bare number. minPasswordLength
// is the database's minimum where it is known.
std::string ResultSentence(NET_API_STATUS result, std::optional<unsigned> minPasswordLength);

// The exit code for a failed call's result.
EAccountExit ExitFor(NET_API_STATUS result);

// The lines of `varnholt --help` that list the exit codes.
std::string ExitCodeHelp();

} // namespace varnholt::host
