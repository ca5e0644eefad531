#include "platform/system/SystemMaker.h"

#include "platform/system/DropRights.h"
#include "platform/system/HelperClient.h"
#include "platform/system/SystemBackend.h"
#include "platform/system/SystemHelper.h"
#include "platform/system/SystemValues.h"

#include <stdexcept>
#include <unistd.h>

namespace
{

std::string CheckGroupName(const std::string& shownName, const std::string& value)
{
    if (IsSystemAccountName(value))
        return "";
    return shownName + " wants a local name, such as " +
           (shownName.find("dmin") != std::string::npos ? "sudo" : "nobody") + ", not \"" + value +
           "\"";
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
    {.flag = "--user",
     .directive = "User",
     .argument = "USER",
     .usage = "with --system: the local account serve runs as once\n"
              "the account helper has started (nobody)",
     .directiveHelp = "not used by Apache, whose children run as its own User",
     .check = CheckGroupName},
};

// The account the HTTP process runs as: nobody is on every Debian system
// and owns no files.
constexpr const char* kDefaultUser = "nobody";

CSystemSettings SettingsFrom(const BackendValues& values)
{
    CSystemSettings settings;
    if (const auto group = values.find("--admin-group"); group != values.end())
        settings.adminGroup = group->second;
    return settings;
}

// The helper that a server's parent started for its children
// (StartForChildren), inherited by each child with the memory it forks with.
std::weak_ptr<CSystemHelper>& ChildrensHelper()
{
    static std::weak_ptr<CSystemHelper> helper;
    return helper;
}

std::unique_ptr<IAccountBackend> OpenSystemBackend(const BackendValues& values, std::ostream&)
{
    // A server's child: the parent's helper does the work.
    if (const auto helper = ChildrensHelper().lock())
        return MakeHelperClientBackend(helper, kKeptHelperSessionsPerChild);
    if (::geteuid() != 0)
        throw std::runtime_error("--system: the machine's accounts are written with the shadow "
                                 "tools and checked through PAM, which needs root: start as root");
    return MakeSystemBackend(SettingsFrom(values));
}

// The HTTP process keeps no rights: a helper that stays root does the work.
void StartSystemService(const BackendValues& values)
{
    SetAccountBackend(
        MakeHelperClientBackend(std::make_shared<CSystemHelper>(SettingsFrom(values))));
}

// Apache's parent: its children run without root and reach this helper
// through the control socket they inherit. A graceful restart starts a new
// one; the old one ends with the last child that holds its socket.
CStartedForChildren StartForChildren(const BackendValues& values)
{
    if (::geteuid() != 0)
        throw std::runtime_error("the machine's accounts are written with the shadow tools and "
                                 "checked through PAM by a helper that the server's parent starts "
                                 "as root: start the server as root");
    auto helper = std::make_shared<CSystemHelper>(SettingsFrom(values), EHelperEnd::Leave);
    ChildrensHelper() = helper;
    return {.service = helper, .process = helper->SupervisorPid()};
}

void DropSystemRights(const BackendValues& values)
{
    const auto user = values.find("--user");
    DropRightsTo(user == values.end() ? kDefaultUser : user->second);
}

const CBackendMaker kSystemMaker = {
    .description = "this machine's own accounts",
    .options = kSystemOptions,
    .open = OpenSystemBackend,
    .startService = StartSystemService,
    .dropRights = DropSystemRights,
    .startForChildren = StartForChildren,
};

} // namespace

const CBackendMaker& SystemBackendMaker()
{
    return kSystemMaker;
}
