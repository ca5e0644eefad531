// Which server an account API call names.
#pragma once

#include "platform/netapi/NetApi.h"

// True for null, the empty name and the local computer's host name, with or
// without the leading "\\" of a UNC name, in any letter case.
bool IsLocalServerName(LPCWSTR serverName);
