// The network address of the client on whose behalf the account API is
// called on this thread, for the backends that tell it to whoever checks
// passwords (the machine's accounts: PAM_RHOST). The hosts set it for the
// logon and for the module's call of each request; the account API itself
// never reads it.
#pragma once

#include "platform/netapi/NetApiExport.h"

#include <string>

// The address for the life of the scope, on this thread; the previous one
// (usually none) after. A numeric IPv4 or IPv6 address as the host saw the
// peer; anything else reads as none.
class CCallerAddressScope
{
public:
    VARNHOLT_NETAPI_API explicit CCallerAddressScope(const std::string& address);
    VARNHOLT_NETAPI_API ~CCallerAddressScope();
    CCallerAddressScope(const CCallerAddressScope&) = delete;
    CCallerAddressScope& operator=(const CCallerAddressScope&) = delete;

private:
    std::string m_address;
    const std::string* m_previous;
};

// The address of the innermost scope on this thread; "" outside any.
VARNHOLT_NETAPI_API const std::string& CurrentCallerAddress() noexcept;

// Whether text is a numeric IPv4 or IPv6 address (no zone, no port).
VARNHOLT_NETAPI_API bool IsNumericAddress(const std::string& text) noexcept;
