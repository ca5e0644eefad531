// `varnholt passwd NAME`: the operator sets an account's password in the
// account database directly, also while a server runs on it (the server's
// cached logons of that account stop counting at once). It is the recovery
// tool: the account can log on with the new password at once, its lock-out
// and "must change" cleared.
#pragma once

#include "serve/CommandLine.h"

#include <istream>

namespace varnholt::host
{

// Reads the new password from input: one line, without its line end. From a
// terminal it asks twice without echo. Returns 0 when the password was set,
// 1 otherwise, with the reason on standard error.
int RunPasswd(const CPasswdOptions& options, std::istream& input);

} // namespace varnholt::host
