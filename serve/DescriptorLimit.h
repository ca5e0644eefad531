// The connections a server can hold open within this process's limit of
// open descriptors.
#pragma once

namespace varnholt::host
{

// Raises the soft limit of open descriptors to the hard one, and returns how
// many of wanted connections fit below it, with room kept for the account
// database, the logs, the helper processes and the listening socket.
unsigned ConnectionsWithinDescriptorLimit(unsigned wanted);

} // namespace varnholt::host
