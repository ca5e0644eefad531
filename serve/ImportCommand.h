// `varnholt import FILE [--dry-run | --apply]`: new accounts from a CSV file
// of the columns that `varnholt export` writes (ExportCommand.h), "name"
// required and the others optional, plus an initial "password", or a
// "password hash" (yescrypt, as in /etc/shadow; the embedded database
// only).
//
// Every row is checked first and the plan printed, one line a row; with
// --dry-run (the default) nothing changes. With --apply the rows that
// passed are applied one by one, each reported; a row that fails half-way
// is undone, so that nothing of it stays. The exit code is 0 when every row
// passed (and was applied), EAccountExit::RowsRejected otherwise.
#pragma once

#include "serve/AccountArgs.h"

namespace varnholt::host
{

int RunImportCommand(const CCommandContext& context);

} // namespace varnholt::host
