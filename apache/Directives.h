// The module's directives: where the extension module and the account store
// are, and the embedded store's policy, each checked as `varnholt serve`
// checks its options. They belong to the server's main configuration.
#pragma once

#include "apache/ApacheModule.h"

namespace varnholt::apache
{

// The directive table of the module record, ending in the empty entry.
extern const command_rec kDirectives[];

} // namespace varnholt::apache
