// The account backend of the HTTP process of `varnholt serve --system`: it
// passes every call to a session of the account helper (SystemHelper.h),
// one session per logged-on credential (calls of one credential take
// turns), with the caller's name and password for the helper to check. A
// session that dies fails its call with NERR_InternalError; the next call
// asks the helper for a new one. The operator's password reset is refused:
// it needs rights this process does not have.
#pragma once

#include "platform/netapi/Backend.h"
#include "platform/system/SystemHelper.h"

#include <memory>
#include <sys/types.h>
#include <vector>

std::unique_ptr<IAccountBackend> MakeHelperClientBackend(std::shared_ptr<CSystemHelper> helper);

// The helper's pid and its sessions' pids seen by the backend, for tests.
std::vector<pid_t> HelperSessionPids(IAccountBackend& backend);
