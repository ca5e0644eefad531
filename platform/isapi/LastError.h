// The calling thread's last error code. Shared between the host, which sets
// it when a call of the request block fails, and the module, which reads it
// right after such a call.
#pragma once

#include "platform/isapi/Isapi.h"
#include "platform/isapi/IsapiExport.h"

VARNHOLT_ISAPI_API DWORD GetLastError();
VARNHOLT_ISAPI_API void SetLastError(DWORD code);
