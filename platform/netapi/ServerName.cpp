/*
 * Decides whether a server name means this machine by comparing it with the host name, which is
 * asked of the system on each call.
 */
#include "platform/netapi/ServerName.h"

#include "platform/netapi/AnsiCodePage.h"

#include <climits>
#include <string>
#include <string_view>
#include <unistd.h>

namespace
{
std::string LocalHostName()
{
    // The zero fill and the byte held back keep the name terminated even when gethostname
    // truncates it.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}
} // namespace

bool IsLocalServerName(LPCWSTR serverName)
{
    if (!serverName || serverName[0] == u'\0')
        return true;
    std::u16string_view name(serverName);
    if (name.starts_with(u"\\\\"))
        name.remove_prefix(2);
    for (char16_t unit : name)
    {
        // Host names are ASCII; any other unit names some other computer.
        if (unit > 0x7F)
            return false;
    }
    std::string host = LocalHostName();
    // Without a host name, only a null or empty server name counts as local.
    return !host.empty() && AnsiEqualNoCase(WideToAnsi(name), host);
}

std::u16string LocalComputerName()
{
    std::u16string name;
    for (char unit : LocalHostName())
        name += static_cast<char16_t>(unit >= 'a' && unit <= 'z' ? unit - 'a' + 'A' : unit);
    return name;
}
