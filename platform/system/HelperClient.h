// The account backend of the HTTP process of `varnholt serve --system`: it
// passes every call to a session of the account helper (SystemHelper.h),
// one session per logged-on credential (calls of one credential take
// turns), with the caller's name and password for the helper to check. A
// session that dies fails its call with NERR_InternalError; the next call
// asks the helper for a new one. A helper that dies ends all its sessions:
// the call that finds that fails, and every session of that helper is
// dropped, so the next call of any credential reaches the new helper. The operator's password reset
// is refused: it needs rights this process does not have.
#pragma once

#include "platform/netapi/Backend.h"
#include "platform/system/SystemHelper.h"

#include <cstddef>
#include <memory>
#include <sys/types.h>
#include <vector>

// Sessions kept open by one process (`varnholt serve`); beyond that the
// least recently used goes. Apache's children, which share one helper and
// its cap of sessions (kMaxHelperSessions), keep fewer each.
inline constexpr std::size_t kKeptHelperSessions = 64;
inline constexpr std::size_t kKeptHelperSessionsPerChild = 8;

std::unique_ptr<IAccountBackend>
MakeHelperClientBackend(std::shared_ptr<CSystemHelper> helper,
                        std::size_t keptSessions = kKeptHelperSessions);

// The helper's pid and its sessions' pids seen by the backend, for tests.
std::vector<pid_t> HelperSessionPids(IAccountBackend& backend);
