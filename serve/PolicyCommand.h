// `varnholt policy show|set`: the operator reads and changes the policy that
// the embedded account database keeps, also while servers run on it (each
// follows the change from its next operation on).
#pragma once

#include "serve/CommandLine.h"

namespace varnholt::host
{

// Prints the policy (after set: the new one) on standard output. Returns 0,
// or 1 with the reason on standard error.
int RunPolicy(const CPolicyOptions& options);

} // namespace varnholt::host
