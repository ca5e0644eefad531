// How the HTTP process of `varnholt serve --system` gives up root for good,
// once the account helper runs: no capabilities in any set (the bounding set
// emptied first), only the user's own group (setgroups), its group and user
// as real, effective and saved ids, and no way back (PR_SET_NO_NEW_PRIVS:
// no set-uid program or file capability raises it again).
#pragma once

#include <string>

// The user is read from /etc/passwd (never NSS) and must not be root.
// Throws std::runtime_error saying what failed; the process must then stop.
void DropRightsTo(const std::string& user);
