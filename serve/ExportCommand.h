// `varnholt export [--output FILE] [--with-hashes]`: every account as CSV,
// one row each, under a header row of the column names below.
#pragma once

#include "serve/AccountArgs.h"

namespace varnholt::host
{

// The columns, in their order: name, full name, comment, the option bits
// (yes or no), and the local and global groups the account belongs to
// directly (names joined by ";", which no name may hold). An export with
// hashes adds kHashColumn; an import may also give kPasswordColumn.
extern const char* const kAccountColumns[9];
inline constexpr const char* kHashColumn = "password hash";
inline constexpr const char* kPasswordColumn = "password";
inline constexpr char kGroupSeparator = ';';

// Runs the export; the exit code. A password hash is written only with
// --with-hashes, only on the embedded database, and only into --output
// FILE, which is made new (never over a file) with mode 0600.
int RunExportCommand(const CCommandContext& context);

} // namespace varnholt::host
