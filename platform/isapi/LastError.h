// The calling thread's last error code. Shared between the host, which sets
// it when a call of the request block fails, and the module, which reads it
// right after such a call.
#pragma once

#include "platform/isapi/Isapi.h"

DWORD GetLastError();
void SetLastError(DWORD code);
