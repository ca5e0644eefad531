/*
 * Decides whether tests may touch the account files in /etc, and puts those accounts back
 * afterwards. Two environment variables give the answer, and the second counts only when
 * /proc/self/mountinfo also shows a mount on /etc. Restoring compares the accounts listed now with
 * a set taken once per process, so that set has to be taken before a test adds its first account.
 */
#include "tests/system/PrivateEtc.h"

#include "platform/system/ShadowTools.h"
#include "platform/system/SystemFiles.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace
{

// Whether /etc is a mount point of its own in this process's namespace.
bool EtcIsMountedOver()
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line))
    {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        // The fifth field is the mount point: "36 35 98:0 / /etc rw" leaves "/etc" in point.
        fields >> id >> parent >> device >> root >> point;
        if (point == "/etc")
            return true;
    }
    return false;
}

std::set<std::string> ListedAccounts()
{
    CAccountFiles files;
    if (!ReadAccountFiles(files))
        throw std::runtime_error("cannot read the private account files");
    const CLoginDefs defs = ReadLoginDefs();
    std::set<std::string> names;
    for (const CPasswdEntry& entry : files.passwd)
    {
        // Root is listed although its uid lies below uidMin; both bounds are inclusive.
        if (entry.uid == 0 || (entry.uid >= defs.uidMin && entry.uid <= defs.uidMax))
            names.insert(entry.name);
    }
    return names;
}

} // namespace

std::optional<std::string> PrivateEtcSkipReason()
{
    if (const char* skip = std::getenv("VARNHOLT_SYSTEM_SKIP"))
        return std::string(skip);
    if (!std::getenv("VARNHOLT_SYSTEM_ETC"))
        return std::nullopt;
    // Never the machine's own files: the script's mount must be there.
    if (!EtcIsMountedOver())
        return std::string("VARNHOLT_SYSTEM_ETC is set but /etc is not mounted over");
    return std::string();
}

std::optional<std::string> WhyNotInPrivateEtc()
{
    const std::optional<std::string> skip = PrivateEtcSkipReason();
    if (!skip)
        return "runs only under tests/system/private-etc.sh";
    if (!skip->empty())
        return skip;
    return std::nullopt;
}

const std::string& RootPassword()
{
    static const std::string password = []
    {
        std::random_device random;
        std::string made = "Rt-";
        // The alphabet has 32 characters, so the remainder reaches each of them and never the
        // terminating zero.
        for (int i = 0; i < 16; ++i)
            made += "abcdefghijkmnpqrstuvwxyz23456789"[random() % 32];
        return made;
    }();
    return password;
}

const std::set<std::string>& ListedAccountsAtStart()
{
    static const std::set<std::string> atStart = ListedAccounts();
    return atStart;
}

void RestoreAccountsAtStart()
{
    // If this is the first use, the accounts present now become the start and none is removed.
    const std::set<std::string>& keep = ListedAccountsAtStart();
    for (const std::string& name : ListedAccounts())
    {
        if (keep.count(name) == 0)
            RunShadowTool(EShadowTool::UserDel, {"-r", "--", name});
        // Kept and removed names alike lose their tally, so an account made later under the same
        // name starts without failures.
        RunShadowTool(EShadowTool::Faillock,
                      {"--dir", ReadFaillockConfig().dir, "--user", name, "--reset"});
    }
    // chpasswd stamps the day of the change, so chage runs after it to set the fixed day 19000 and
    // lift any expiry.
    if (!RunShadowTool(EShadowTool::ChPasswd, {}, "root:" + RootPassword() + "\n").Succeeded() ||
        !RunShadowTool(EShadowTool::Chage,
                       {"-d", "19000", "-M", "99999", "-m", "0", "-E", "-1", "--", "root"})
             .Succeeded())
        throw std::runtime_error("cannot set root's password in the private /etc");
}
