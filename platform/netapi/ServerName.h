// Which server an account API call names.
#pragma once

#include "platform/netapi/NetApi.h"

#include <string>

// True for null, the empty name and the local computer's host name, with or
// without the leading "\\" of a UNC name, in any letter case.
bool IsLocalServerName(LPCWSTR serverName);

// The local computer's host name in capitals, as the domain part of a local
// group's member names; empty when the system does not tell it.
std::u16string LocalComputerName();
