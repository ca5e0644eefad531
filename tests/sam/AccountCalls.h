// Short forms of the account API calls the store tests make. Each runs with
// the identity of the calling thread.
#pragma once

#include "platform/netapi/NetApi.h"

#include <string>

NET_API_STATUS AddUser(const std::u16string& name, const std::u16string* password = nullptr,
                       DWORD priv = USER_PRIV_USER);
NET_API_STATUS SetPassword(const std::u16string& name, const std::u16string& password);
// Reads at level 3 and writes back with the flags and must-change marker.
NET_API_STATUS WriteFlags(const std::u16string& name, DWORD flags, DWORD passwordExpired = 0);

struct CUserState3
{
    NET_API_STATUS status = NERR_Success;
    DWORD flags = 0;
    DWORD badPwCount = 0;
    DWORD numLogons = 0;
    DWORD passwordExpired = 0;
    std::u16string comment;
};
CUserState3 ReadState(const std::u16string& name);
