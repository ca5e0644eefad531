// The account API over a Samba domain controller through Samba's libnetapi.
//
// Every call runs in a worker process that acts as the calling account (its
// name and password from the token), so the controller itself decides what
// that account may do; the host's threads never call libnetapi. Samba's
// result codes and account-control flags become the NT codes and UF_* flags
// here, at the backend's edge.
//
// UF_PASSWD_CANT_CHANGE is no account-control bit on a domain: the worker
// reads and writes it as the user object's security descriptor, through the
// controller's directory, with the same credential.
//
// What the controller cannot give the way the account API promises it:
// - "must change" has no effect while UF_DONT_EXPIRE_PASSWD is set (the
//   domain's rule): it reads back as not expired, and the logon succeeds;
// - SetPasswordByName has no credential to act with (ERROR_ACCESS_DENIED:
//   use samba-tool on the controller);
// - level-10 enumerations leave usri10_usr_comment empty (the fast list, one
//   search of the directory, asks for no more than the display information
//   has, which lacks it).
//
// For the host (`varnholt serve --samba SERVER [--samba-workgroup W]`):
//     CSambaSettings settings;
//     settings.server = SERVER;
//     settings.workgroup = W;
//     SetAccountBackend(MakeSambaBackend(settings));
// linking varnholt-samba, which exists only where CMake found libnetapi
// (if(TARGET varnholt-samba)). Nothing else changes: logon, the logon cache
// (IsTokenCurrent) and impersonation work as with the embedded store.
#pragma once

#include "platform/netapi/Backend.h"
#include "platform/samba/SambaSettings.h"

#include <memory>
#include <sys/types.h>
#include <vector>

std::unique_ptr<IAccountBackend> MakeSambaBackend(const CSambaSettings& settings);

// The running workers of a backend that MakeSambaBackend made (empty for any
// other backend), so that tests can kill one.
std::vector<pid_t> SambaWorkerPids(IAccountBackend& backend);
