// The policy and tuning of the embedded account database. The host fills it
// from its command line (--min-password-length, --lockout-threshold,
// --lockout-minutes); tests also replace the clock and the hash cost.
#pragma once

#include <cstdint>
#include <functional>

struct SSamSettings
{
    // Passwords shorter than this (in characters) get NERR_PasswordTooShort.
    unsigned minPasswordLength = 8;
    // Consecutive bad passwords that lock an account out; 0 never locks.
    unsigned lockoutThreshold = 5;
    // How long a lock-out lasts, and how long a bad password counts towards
    // the threshold.
    unsigned lockoutMinutes = 30;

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
};
