// Where the Samba domain is and how the backend runs its workers.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

struct CSambaSettings
{
    // The domain controller, as a name or address libnetapi can reach.
    std::string server = "127.0.0.1";
    // The domain's NetBIOS name; empty takes the one of /etc/samba/smb.conf.
    std::string workgroup;
    // The worker program; empty finds varnholt-samba-worker beside the
    // running program, or where the build put it.
    std::string workerPath;
    // A worker nobody used for this long ends; the next call starts another.
    std::chrono::milliseconds idleTime = std::chrono::seconds(60);
    // At most this many workers wait idle at once: a new credential beyond
    // it ends the longest-idle one first (many logons, a guessing attack,
    // do not pile up processes). Busy workers are never ended for it.
    std::size_t maxWorkers = 64;
    // A worker that has not answered within this time is killed and its
    // call fails.
    std::chrono::milliseconds callTimeout = std::chrono::seconds(60);
};
