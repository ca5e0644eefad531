// `varnholt user ...` and `varnholt group ...` on the Samba domain
// controller of the tests, through the real program, as its Administrator
// and as an ordinary account. The controller is shared with other runs:
// every name carries this process's prefix, and what a case makes it
// deletes again.
#include "platform/samba/SambaMapping.h"
#include "tests/host/AccountCommandSteps.h"
#include "tests/samba/SambaTestController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnholt::host::test
{
namespace
{

// Runs the account commands against a live Samba domain controller; without one, the tests are
// skipped. SetUp copies the controller's settings, writes three password files and makes the name
// prefix. The tests hand tables of steps to RunSteps with the options that Domain() builds for one
// identity. The steps of a table run in order and build on each other, because the accounts stay
// on the controller between program runs. TearDown deletes leftovers through the same program,
// with the options added by As().
class AccountCommandDomainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::optional<CTestController> controller = FindTestController();
        // GTEST_SKIP returns from SetUp and the test body does not run, but GoogleTest still calls
        // TearDown, which then finds m_adminFile empty and has nothing to delete.
        if (!controller)
            GTEST_SKIP() << TestControllerAbsence();
        m_controller = *controller;
        m_adminFile = Secret("admin", Utf8FromWide(m_controller.adminPassword));
        m_userFile = Secret("user", "Plain-Password-5");
        m_wrongFile = Secret("wrong", "not-the-password");
        // At most 8 characters: process 4194303 gives "c194303-". With the longest suffix,
        // "nobody", a name has 14, within the 20 that a SAM user name may have.
        m_prefix = "c" + std::to_string(::getpid() % 1000000) + "-";
    }
    void TearDown() override
    {
        if (m_adminFile.empty())
            return;
        // Whatever a case left behind.
        for (const char* user : {"u", "plain"})
            RunProgram(As("admin", {"user", "delete", m_prefix + user}), 30000);
        // A test that creates a name with another suffix needs it in these lists. Results are not
        // checked, since a test that passed may have deleted the name itself.
        for (const char* group : {"g", "l"})
            RunProgram(As("admin", {"group", "delete", m_prefix + group}), 30000);
        // The files go last, because the deletions above log on with m_adminFile.
        for (const std::string& file : {m_adminFile, m_userFile, m_wrongFile})
            std::remove(file.c_str());
    }

    std::string Secret(const std::string& stem, const std::string& text)
    {
        // Private from the start: it may hold the controller's password.
        const std::string path = TemporaryPath(stem);
        // O_EXCL makes the open fail when the path exists already, so the password does not end up
        // in a file that something else made.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const std::string line = text + "\n";
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fd);
        return path;
    }

    // The domain's options with the credential of who ("admin", "plain",
    // "wrong").
    std::vector<std::string> Domain(const std::string& who) const
    {
        // "wrong" keeps the name Administrator and changes just the password file, so that logon
        // fails for its password and not for an unknown user.
        const std::string user = who == "plain" ? m_prefix + "plain" : "Administrator";
        const std::string file = who == "admin"   ? m_adminFile
                                 : who == "plain" ? m_userFile
                                                  : m_wrongFile;
        return {"--samba",
                m_controller.settings.server,
                "--samba-workgroup",
                m_controller.settings.workgroup,
                "--user",
                user,
                "--password-file",
                file};
    }

    std::vector<std::string> As(const std::string& who, std::vector<std::string> args) const
    {
        const std::vector<std::string> domain = Domain(who);
        args.insert(args.end(), domain.begin(), domain.end());
        return args;
    }

    CTestController m_controller;
    std::string m_adminFile, m_userFile, m_wrongFile, m_prefix;
};

TEST_F(AccountCommandDomainTest, TheAdministratorManagesUsersAndGroups)
{
    const std::string u = m_prefix + "u";
    const std::string g = m_prefix + "g";
    const std::string l = m_prefix + "l";
    // The user joins the global group g and the local group l, and both views of the second
    // membership are checked. Repeating an add or a remove turns exit code 0 into 1, which shows
    // that the first one took effect. The last step expects 5 for the user deleted just before it.
    RunSteps(
        {
            {{"user", "add", u, "--full-name", "Domain User", "--new-password-file", m_userFile},
             0,
             "",
             u + " is created"},
            {{"user", "show", u, "--json"}, 0, "\"full name\":\"Domain User\"", ""},
            {{"user", "set", u, "--comment", "from the command line"}, 0, "", "changed"},
            {{"user", "list"}, 0, "from the command line", ""},
            {{"group", "add", g, "--global", "--comment", "made here"}, 0, "", "created"},
            {{"group", "add-member", g, u}, 0, "", u + " is a member of " + g},
            {{"group", "members", g}, 0, u, ""},
            {{"group", "add-member", g, u}, 1, "", "already a member"},
            {{"group", "add", l}, 0, "", "the local group " + l + " is created"},
            {{"group", "add-member", l, u}, 0, "", "is a member of " + l},
            // A domain account's local groups and a local group's members
            // both ways.
            {{"user", "show", u}, 0, "local groups: " + l + "\n", ""},
            {{"group", "members", l}, 0, m_controller.settings.workgroup + "\\" + u + "\n", ""},
            {{"group", "members", l, "--json"}, 0, "\\\\" + u + "\"", ""},
            {{"group", "remove-member", l, u}, 0, "", "no longer a member"},
            {{"group", "remove-member", g, u}, 0, "", "no longer a member"},
            {{"group", "remove-member", g, u}, 1, "", "not a member"},
            {{"group", "add-member", g, m_prefix + "nobody"}, 5, "", "no user of that name"},
            {{"group", "delete", "Domain Users"}, 1, "", "a built-in group cannot be deleted"},
            {{"group", "remove-member", "Administrators", "Administrator"},
             1,
             "",
             "the last administrator"},
            {{"user", "add", "bad:name"}, 1, "", "the name is not allowed"},
            {{"group", "delete", g}, 0, "", "deleted"},
            {{"group", "delete", l}, 0, "", "deleted"},
            {{"user", "delete", u}, 0, "", "deleted"},
            {{"user", "show", u}, 5, "", "there is no user of that name"},
        },
        Domain("admin"));
}

TEST_F(AccountCommandDomainTest, AnOrdinaryAccountReadsAndIsRefusedWrites)
{
    const std::string plain = m_prefix + "plain";
    // Must come before the next table: Domain("plain") logs on as this account, with the password
    // from the same m_userFile.
    RunSteps({{{"user", "add", plain, "--new-password-file", m_userFile}, 0, "", "created"}},
             Domain("admin"));
    // Reads end with 0 and refused writes with 4. If a write did succeed, it would use the names u
    // and g, which TearDown deletes.
    RunSteps(
        {
            {{"user", "show", plain}, 0, "name: " + plain, ""},
            // Reading membership needs no rights beyond an account's own.
            {{"group", "members", "Administrators"}, 0, "\\Administrator\n", ""},
            {{"user", "show", "Administrator"}, 0, "local groups: Administrators\n", ""},
            {{"user", "add", m_prefix + "u"}, 4, "", "access denied"},
            {{"group", "add", m_prefix + "g", "--global"}, 4, "", "access denied"},
            {{"group", "add-member", "Domain Admins", plain}, 4, "", "access denied"},
        },
        Domain("plain"));
    RunSteps(
        {
            {{"user", "list"}, 3, "", "cannot log on as Administrator"},
        },
        Domain("wrong"));
    // The common options are empty here, so --samba stands without --user: a bad command line (2),
    // not a failed logon (3).
    RunSteps(
        {
            {{"user", "list", "--samba", m_controller.settings.server}, 2, "", "needs --user"},
        },
        {});
}

} // namespace
} // namespace varnholt::host::test
