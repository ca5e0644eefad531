// The machine's own accounts served by Debian's apache2 (VarnholtSystem On),
// as root inside the private mount namespace of tests/system/private-etc.sh:
// the parent starts the account helper once for each reading of the
// configuration, its children reach it without root, a graceful restart
// replaces it and the old one ends, and a stop leaves none behind.
#include "platform/system/SystemHelper.h"
#include "tests/apache/ApacheServer.h"
#include "tests/host/HttpClient.h"
#include "tests/host/ModulePages.h"
#include "tests/system/PrivateEtc.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <thread>

namespace varnholt::apache::test
{
namespace
{

using host::test::BasicAuthorization;
using host::test::CReply;
using host::test::kMenuTarget;

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A process as /proc shows it.
struct CProcess
{
    pid_t pid = -1;
    pid_t parent = -1;
    std::string name;
    char state = '?';
    std::string uids; // real, effective, saved, file system
};

std::vector<CProcess> Processes()
{
    std::vector<CProcess> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
    {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > text.size())
            continue;
        CProcess process;
        process.pid = std::stoi(pid);
        process.name = text.substr(open + 1, close - open - 1);
        process.state = text[close + 2];
        process.parent = std::atoi(text.c_str() + close + 4);
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
        {
            if (line.rfind("Uid:", 0) == 0)
                process.uids = line.substr(4);
        }
        found.push_back(process);
    }
    return found;
}

// The living processes of that name whose parent is parent.
std::vector<CProcess> ChildrenNamed(pid_t parent, const std::string& name)
{
    std::vector<CProcess> children;
    for (const CProcess& process : Processes())
    {
        if (process.parent == parent && process.name == name && process.state != 'Z')
            children.push_back(process);
    }
    return children;
}

bool HasEnded(pid_t pid)
{
    for (const CProcess& process : Processes())
    {
        if (process.pid == pid)
            return process.state == 'Z';
    }
    return true;
}

// Polls the condition for at most ten seconds.
template <typename Condition> bool Within(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class ApacheSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = WhyNotInPrivateEtc())
            GTEST_SKIP() << *why;
        RestoreAccountsAtStart();
        CApacheOptions options;
        options.extension = VARNHOLT_MODULE;
        options.system = true;
        m_server = std::make_unique<CApacheServer>(options);
        ASSERT_TRUE(m_server->Started()) << m_server->Problem();
    }
    void TearDown() override
    {
        m_server.reset();
        if (WhyNotInPrivateEtc())
            return;
        RestoreAccountsAtStart();
    }

    CReply AsRoot(const std::string& query) const { return GetAsRoot("/varnholt?" + query); }
    CReply GetAsRoot(const std::string& target) const
    {
        return host::test::Request(m_server->Port(), "GET", target, "",
                                   {BasicAuthorization("root", RootPassword())});
    }

    pid_t ParentPid() const
    {
        std::ifstream file(m_server->Folder() + "/run/httpd.pid");
        pid_t pid = -1;
        file >> pid;
        return pid;
    }

    // The supervisor of the account helper that the parent runs; -1 unless
    // there is exactly one.
    pid_t Supervisor() const
    {
        const std::vector<CProcess> supervisors = ChildrenNamed(ParentPid(), kSupervisorName);
        return supervisors.size() == 1 ? supervisors.front().pid : -1;
    }

    std::unique_ptr<CApacheServer> m_server;
};

std::string PasswdLine(const std::string& name)
{
    std::ifstream passwd("/etc/passwd");
    for (std::string line; std::getline(passwd, line);)
    {
        if (line.rfind(name + ":", 0) == 0)
            return line;
    }
    return "";
}

TEST_F(ApacheSystemTest, AnAdministratorListsAndCreatesAnAccountThroughApache)
{
    // The main menu sets the path the pop-ups open.
    ASSERT_EQ(GetAsRoot(kMenuTarget).status, 200);
    const CReply list = AsRoot("MfcISAPICommand=UserSelection");
    EXPECT_EQ(list.status, 200);
    EXPECT_TRUE(Has(list.body, ">root<")) << list.body;
    const CReply created = AsRoot("MfcISAPICommand=UserDetailOption&Buffer=UserSelection&"
                                  "Selection=saveuser&Username=vh-apache&Fullname=Ann+Apache");
    EXPECT_TRUE(Has(created.body, "has+been+created")) << created.body;
    EXPECT_TRUE(PasswdLine("vh-apache").starts_with("vh-apache:x:")) << PasswdLine("vh-apache");
    EXPECT_TRUE(Has(PasswdLine("vh-apache"), ":Ann Apache")) << PasswdLine("vh-apache");
    EXPECT_TRUE(Has(AsRoot("MfcISAPICommand=UserSelection").body, ">vh-apache<"));
    // A wrong password is refused by the helper's own check through PAM.
    EXPECT_EQ(host::test::Request(m_server->Port(), "GET", kMenuTarget, "",
                                  {BasicAuthorization("root", "not-the-password")})
                  .status,
              401);

    // One helper for the configuration Apache read twice at its start; the
    // children that reach it have no root.
    const pid_t supervisor = Supervisor();
    ASSERT_GT(supervisor, 0);
    EXPECT_EQ(ChildrenNamed(supervisor, kHelperName).size(), 1u);
    for (const CProcess& child : ChildrenNamed(ParentPid(), "apache2"))
    {
        std::istringstream ids(child.uids);
        for (std::string id; ids >> id;)
            EXPECT_NE(id, "0") << "child " << child.pid;
    }
}

// A graceful restart (logrotate's) starts a new helper for the new reading
// of the configuration; the old one ends once the old children have gone,
// and a stop leaves no helper behind.
TEST_F(ApacheSystemTest, AGracefulRestartReplacesTheHelperAndAStopEndsIt)
{
    ASSERT_EQ(AsRoot("MfcISAPICommand=UserSelection").status, 200);
    const pid_t before = Supervisor();
    ASSERT_GT(before, 0);
    const std::vector<CProcess> oldHelpers = ChildrenNamed(before, kHelperName);
    ASSERT_EQ(oldHelpers.size(), 1u);

    m_server->Signal(SIGUSR1);
    EXPECT_TRUE(Within([&] { return HasEnded(before) && HasEnded(oldHelpers.front().pid); }));
    pid_t after = -1;
    EXPECT_TRUE(Within(
        [&]
        {
            after = Supervisor();
            return after > 0 && after != before;
        }));
    EXPECT_TRUE(Within([&] { return AsRoot("MfcISAPICommand=UserSelection").status == 200; }));
    const std::vector<CProcess> newHelpers = ChildrenNamed(after, kHelperName);
    ASSERT_EQ(newHelpers.size(), 1u);

    m_server->Stop();
    EXPECT_TRUE(Within([&] { return HasEnded(after) && HasEnded(newHelpers.front().pid); }));
    // The parent knew the helper's supervisor as its own when it reaped it.
    EXPECT_FALSE(Has(m_server->ErrorLog(), "long lost child")) << m_server->ErrorLog();
}

} // namespace
} // namespace varnholt::apache::test
