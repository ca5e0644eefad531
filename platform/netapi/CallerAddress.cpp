/*
 * Keeps a thread-local pointer to the address held by the innermost open scope; each scope
 * remembers the pointer it replaced, so scopes on one thread must end in reverse order of their
 * start.
 */
#include "platform/netapi/CallerAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace
{
thread_local const std::string* t_address = nullptr;

// The zone of a link-local IPv6 address ("%eth0") names an interface of the
// host, not the client.
std::string WithoutZone(const std::string& address)
{
    const auto zone = address.find('%');
    // "fe80::1%eth0" becomes "fe80::1"; without a colon the text stays whole and then fails the
    // numeric check.
    return zone == std::string::npos || address.find(':') == std::string::npos
               ? address
               : address.substr(0, zone);
}
} // namespace

bool IsNumericAddress(const std::string& text) noexcept
{
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN)
        return false;
    in6_addr buffer{};
    return ::inet_pton(AF_INET, text.c_str(), &buffer) == 1 ||
           ::inet_pton(AF_INET6, text.c_str(), &buffer) == 1;
}

CCallerAddressScope::CCallerAddressScope(const std::string& address)
    : m_address(WithoutZone(address)), m_previous(t_address)
{
    // The cleared string is still installed, so it hides an outer scope's address.
    if (!IsNumericAddress(m_address))
        m_address.clear();
    t_address = &m_address;
}

CCallerAddressScope::~CCallerAddressScope()
{
    t_address = m_previous;
}

const std::string& CurrentCallerAddress() noexcept
{
    static const std::string kNone;
    return t_address ? *t_address : kNone;
}
