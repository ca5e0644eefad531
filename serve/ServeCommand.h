// `varnholt serve` and the program's entry: options in, exit status out.
#pragma once

#include "serve/CommandLine.h"

#include <string>
#include <vector>

namespace varnholt::host
{

// Serves until SIGINT or SIGTERM. Returns 0 after a clean shutdown, 1 when the
// server cannot start; messages go to standard error, the URL to open to
// standard output.
int RunServe(const CServeOptions& options);

// The whole program: args are the words after its name. Returns the exit status
// (2 for a wrong command line).
int RunVarnholt(const std::vector<std::string>& args);

} // namespace varnholt::host
