/*
 * Gives up root in an order where each step still has the privilege it needs: the bounding set and
 * the groups first, the user ids after them, since leaving uid 0 clears the capabilities the
 * earlier calls use. A step that fails throws, and what was already given up stays given up.
 */
#include "platform/system/DropRights.h"

#include "platform/system/SystemFiles.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <linux/capability.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{

// More than any kernel's CAP_LAST_CAP; a number past it answers EINVAL.
constexpr int kCapabilityNumbers = 64;

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error("giving up root: " + what + ": " + std::strerror(errno));
}

} // namespace

void DropRightsTo(const std::string& user)
{
    const auto passwd = ReadWholeFile("/etc/passwd");
    if (!passwd)
        Fail("/etc/passwd");
    const CPasswdEntry* entry = nullptr;
    const std::vector<CPasswdEntry> entries = ParsePasswd(*passwd);
    for (const CPasswdEntry& candidate : entries)
    {
        if (candidate.name == user)
            entry = &candidate;
    }
    if (!entry || entry->uid == 0 || entry->gid == 0)
    {
        // Fail prints errno, and no system call has set it for this case.
        errno = EINVAL;
        Fail("the user " + user + " (a local account of /etc/passwd other than root)");
    }
    for (int capability = 0; capability < kCapabilityNumbers; ++capability)
    {
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EINVAL)
            Fail("PR_CAPBSET_DROP");
    }
    const gid_t gid = entry->gid;
    const uid_t uid = entry->uid;
    if (::setgroups(1, &gid) != 0)
        Fail("setgroups");
    if (::setresgid(gid, gid, gid) != 0)
        Fail("setresgid");
    // All three ids leave 0 together; a saved id of 0 would let the process switch back.
    if (::setresuid(uid, uid, uid) != 0)
        Fail("setresuid");
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        Fail("PR_SET_NO_NEW_PRIVS");
    // Root must be out of reach now.
    if (::setuid(0) == 0 || ::geteuid() == 0 || ::getegid() == 0)
    {
        errno = EPERM;
        Fail("root could be regained");
    }
}
