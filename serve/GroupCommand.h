// `varnholt group list|show|add|delete|members|add-member|remove-member`.
#pragma once

#include "serve/AccountArgs.h"

namespace varnholt::host
{

// Runs the action of context.args; the exit code.
int RunGroupCommand(const CCommandContext& context);

} // namespace varnholt::host
