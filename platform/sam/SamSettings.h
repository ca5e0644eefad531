// How a process opens the embedded account database. The host fills the
// policy from its command line (--min-password-length, --lockout-threshold,
// --lockout-minutes); tests also replace the clock and the hash cost.
#pragma once

#include "platform/sam/SamPolicy.h"

#include <cstdint>
#include <functional>

struct CSamSettings
{
    // The policy a new database starts with, and that a database made
    // before databases kept their own takes when this process first opens
    // it. A database with a policy keeps it: this one no longer counts.
    CSamPolicy policy;

    // Seconds since 1970. Tests move it to expire lock-outs.
    std::function<std::int64_t()> clock;

    // yescrypt cost factor (1-11, libxcrypt's default is 5). Tests lower it.
    unsigned hashCost = 5;
    // How long an operation waits for another one's write lock.
    int busyTimeoutMs = 10000;
    // Commit with a full fsync (SQLite synchronous=FULL). With false
    // (synchronous=NORMAL) a committed write survives a crash of the process
    // but perhaps not of the machine.
    bool syncEveryCommit = true;

    // Every caller has administrator rights: for the operator's own command
    // line, which opens the file with the rights of its owner, who could
    // change every row anyway. Never for a server, whose callers log on.
    bool callersAreOwner = false;
};
