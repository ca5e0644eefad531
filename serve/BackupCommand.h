// `varnholt backup DEST`: the operator copies the embedded account database,
// also while servers run on it, to a new file of mode 0600.
#pragma once

#include "serve/CommandLine.h"

namespace varnholt::host
{

// Says on standard error what it copied where. Returns 0, or 1 with the
// reason on standard error (DEST is then not there).
int RunBackup(const CBackupOptions& options);

} // namespace varnholt::host
