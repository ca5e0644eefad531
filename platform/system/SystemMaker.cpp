#include "platform/system/SystemMaker.h"

#include "platform/system/SystemBackend.h"
#include "platform/system/SystemValues.h"

#include <stdexcept>
#include <unistd.h>

namespace
{

std::string CheckGroupName(const std::string& shownName, const std::string& value)
{
    if (IsSystemAccountName(value))
        return "";
    return shownName + " wants the name of a local group, such as sudo, not \"" + value + "\"";
}

const CBackendOption kSystemOptions[] = {
    {.flag = "--system",
     .directive = "System",
     .argument = nullptr,
     .usage = "serve this machine's own accounts instead (/etc/passwd,\n"
              "/etc/shadow, /etc/group; logons through PAM service\n"
              "varnholt); needs root",
     .directiveHelp = "On serves this machine's own accounts instead of the embedded database",
     .check = nullptr},
    {.flag = "--admin-group",
     .directive = "AdminGroup",
     .argument = "GROUP",
     .usage = "with --system: the group whose members administer\n"
              "the accounts besides root (sudo)",
     .directiveHelp = "the group whose members administer this machine's accounts (sudo)",
     .check = CheckGroupName},
};

CSystemSettings SettingsFrom(const BackendValues& values)
{
    CSystemSettings settings;
    if (const auto group = values.find("--admin-group"); group != values.end())
        settings.adminGroup = group->second;
    return settings;
}

std::unique_ptr<IAccountBackend> OpenSystemBackend(const BackendValues& values, std::ostream&)
{
    if (::geteuid() != 0)
        throw std::runtime_error("--system: the machine's accounts are written with the shadow "
                                 "tools and checked through PAM, which needs root: start as root");
    return MakeSystemBackend(SettingsFrom(values));
}

const CBackendMaker kSystemMaker = {
    .description = "this machine's own accounts",
    .options = kSystemOptions,
    .open = OpenSystemBackend,
};

} // namespace

const CBackendMaker& SystemBackendMaker()
{
    return kSystemMaker;
}
