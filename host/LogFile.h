// The log files the hosts append to (the access log, the audit log). They
// are opened by whoever runs the program, often root at its start, in a
// folder that the service's own account may own: a link put there, or a
// second name of another file, would make root create or extend a file of
// that account's choosing (/etc/nologin, a file of /etc/sudoers.d).
#pragma once

#include <string>

namespace varnholt::host
{

// Opens path for appending, creating it with mode 0640. The path's last
// part must not be a symbolic link, and what opens must be a plain file of
// one name. The descriptor, or -1 with errno (ELOOP: a link; EINVAL: not a
// plain file of one name).
int OpenLogForAppending(const std::string& path);

} // namespace varnholt::host
