// The machine's own accounts behind the account helper, as root inside the
// private mount namespace of private-etc.sh: the real `varnholt serve
// --system` over HTTP, the helper's own checks against a forged caller,
// a dead session, a logon to the machine and pam_faillock's lock-out.
#include "platform/system/SystemHelper.h"

#include "platform/netapi/Backend.h"
#include "platform/netapi/CallerAddress.h"
#include "platform/netapi/Identity.h"
#include "platform/system/HelperClient.h"
#include "platform/system/ShadowTools.h"
#include "platform/system/SystemFiles.h"
#include "platform/system/SystemValues.h"
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/system/PrivateEtc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace
{

using varnholt::host::test::BasicAuthorization;
using varnholt::host::test::CServerProcess;
using varnholt::host::test::Request;
using varnholt::host::test::RequestFrom;
using varnholt::host::test::RunProgram;

constexpr const char16_t* kPlainPassword = u"plain-pass-1";
constexpr const char16_t* kVictimPassword = u"victim-pass-1";

// Skips unless inside the private namespace.
class CSystemHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = WhyNotInPrivateEtc())
            GTEST_SKIP() << *why;
        RestoreAccountsAtStart();
    }

    // The helper and the HTTP process's backend in this process, installed.
    void StartHelper(std::chrono::milliseconds checkedLifetime = CSystemSettings{}.checkedLifetime)
    {
        // The pause after a wrong password is tested on its own; here it
        // would only make the tests of lock-outs and forged callers slow.
        CSystemSettings settings;
        settings.refusalPause = std::chrono::milliseconds(20);
        settings.checkedLifetime = checkedLifetime;
        settings.auditSocket = "";
        m_helper = std::make_shared<CSystemHelper>(settings);
        SetAccountBackend(MakeHelperClientBackend(m_helper));
        ASSERT_EQ(LogonAccount(u"root", Utf16FromUtf8(RootPassword()), m_root), NERR_Success);
    }
    void TearDown() override
    {
        SetAccountBackend(nullptr);
        m_helper.reset();
    }

    NET_API_STATUS Add(const AccountTokenPtr& as, const std::u16string& name,
                       const char16_t* password, DWORD priv = USER_PRIV_USER)
    {
        CImpersonationScope scope(as);
        std::u16string nameCopy = name;
        std::u16string passwordCopy = password ? password : u"";
        USER_INFO_1 info{};
        info.usri1_name = nameCopy.data();
        info.usri1_password = password ? passwordCopy.data() : nullptr;
        info.usri1_priv = priv;
        info.usri1_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
        return NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
    }

    // A level-3 write of the account as read, with other flags.
    static NET_API_STATUS WriteFlags(const std::u16string& name, DWORD flags)
    {
        LPBYTE buffer = nullptr;
        if (NetUserGetInfo(nullptr, name.c_str(), 3, &buffer) != NERR_Success)
        {
            // The read is refused alike to a caller without rights.
            USER_INFO_3 blank{};
            blank.usri3_flags = flags;
            return NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&blank),
                                  nullptr);
        }
        auto* user = reinterpret_cast<USER_INFO_3*>(buffer);
        user->usri3_flags = flags;
        const NET_API_STATUS status =
            NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(user), nullptr);
        NetApiBufferFree(buffer);
        return status;
    }

    // The helper's and its sessions' pids once a call of root's went
    // through: the helper first, at least one session after it.
    static void PidsAfterACall(std::vector<pid_t>& pids)
    {
        LPBYTE buffer = nullptr;
        ASSERT_EQ(NetUserGetInfo(nullptr, u"root", 0, &buffer), NERR_Success);
        NetApiBufferFree(buffer);
        pids = HelperSessionPids(*CurrentAccountBackend());
        ASSERT_GE(pids.size(), 2u);
        ASSERT_GT(pids[0], 0);
    }

    static DWORD FlagsOf(const std::u16string& name)
    {
        LPBYTE buffer = nullptr;
        if (NetUserGetInfo(nullptr, name.c_str(), 3, &buffer) != NERR_Success)
            return 0;
        const DWORD flags = reinterpret_cast<USER_INFO_3*>(buffer)->usri3_flags;
        NetApiBufferFree(buffer);
        return flags;
    }

    AccountTokenPtr m_root;
    std::shared_ptr<CSystemHelper> m_helper;
};

// Whether the process has ended (gone, or a zombie not yet reaped).
bool HasEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const auto close = text.rfind(')');
    return close == std::string::npos || text.compare(close + 1, 3, " Z ") == 0;
}

// Polls until every process has ended, for at most five seconds.
bool AllEnd(const std::vector<pid_t>& pids)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (std::all_of(pids.begin(), pids.end(), HasEnded))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::map<std::string, std::string> StatusOf(pid_t pid)
{
    std::map<std::string, std::string> fields;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        const auto colon = line.find(':');
        if (colon != std::string::npos)
            fields[line.substr(0, colon)] = line.substr(line.find_first_not_of(" \t", colon + 1));
    }
    return fields;
}

TEST_F(CSystemHelperTest, TheHttpProcessHasNoRootRightsAndTheHelperServesIt)
{
    CServerProcess server({"--system", "--module", VARNHOLT_MODULE});
    ASSERT_TRUE(server.Started());
    const std::map<std::string, std::string> status = StatusOf(server.Pid());
    for (const char* field : {"Uid", "Gid"})
    {
        SCOPED_TRACE(field);
        ASSERT_EQ(status.count(field), 1u);
        // Real, effective, saved and file-system ids alike, none of them 0.
        std::istringstream ids(status.at(field));
        int count = 0;
        for (std::string id; ids >> id; ++count)
            EXPECT_NE(id, "0");
        EXPECT_EQ(count, 4);
    }
    for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"})
        EXPECT_EQ(status.at(field), "0000000000000000") << field;
    EXPECT_EQ(status.at("NoNewPrivs"), "1");
    EXPECT_EQ(status.at("Groups").find(" 0 "), std::string::npos);

    // Logons reach the helper, which stays root.
    const std::string menu = "/varnholt?MfcISAPICommand=Display&DllName=%2Fvarnholt";
    EXPECT_EQ(Request(server.Port(), "GET", menu, "", {BasicAuthorization("root", RootPassword())})
                  .status,
              200);
    EXPECT_EQ(Request(server.Port(), "GET", menu, "", {BasicAuthorization("root", "x")}).status,
              401);
}

// A compromised HTTP process can claim any rights; the helper believes only
// what PAM and the administrators' group tell it.
TEST_F(CSystemHelperTest, TheHelperRefusesWritesOfAnyoneButAnAdministrator)
{
    ASSERT_NO_FATAL_FAILURE(StartHelper());
    ASSERT_EQ(Add(m_root, u"vh-plain", kPlainPassword), NERR_Success);
    ASSERT_EQ(Add(m_root, u"vh-victim", kVictimPassword), NERR_Success);
    struct CForged
    {
        const char* what;
        AccountTokenPtr token;
    };
    const CForged forged[] = {
        {"ordinary account claiming administrator",
         std::make_shared<CAccountToken>(u"vh-plain", CSecret(kPlainPassword), true, 0)},
        {"root with a wrong password",
         std::make_shared<CAccountToken>(u"root", CSecret(u"not-the-password"), true, 0)},
        {"an unknown account",
         std::make_shared<CAccountToken>(u"vh-ghost", CSecret(u"x"), true, 0)},
    };
    for (const CForged& caller : forged)
    {
        SCOPED_TRACE(caller.what);
        EXPECT_EQ(Add(caller.token, u"vh-new", kPlainPassword, USER_PRIV_ADMIN),
                  ERROR_ACCESS_DENIED);
        CImpersonationScope scope(caller.token);
        std::u16string password = u"changed-pass-1";
        USER_INFO_1003 change{password.data()};
        EXPECT_EQ(
            NetUserSetInfo(nullptr, u"vh-victim", 1003, reinterpret_cast<LPBYTE>(&change), nullptr),
            ERROR_ACCESS_DENIED);
        EXPECT_EQ(WriteFlags(u"vh-victim", UF_SCRIPT | UF_ACCOUNTDISABLE), ERROR_ACCESS_DENIED);
        EXPECT_EQ(NetUserDel(nullptr, u"vh-victim"), ERROR_ACCESS_DENIED);
    }
    // Nothing of it happened.
    CImpersonationScope scope(m_root);
    LPBYTE buffer = nullptr;
    EXPECT_EQ(NetUserGetInfo(nullptr, u"vh-new", 0, &buffer), NERR_UserNotFound);
    EXPECT_FALSE(FlagsOf(u"vh-victim") & UF_ACCOUNTDISABLE);
    AccountTokenPtr victim;
    EXPECT_EQ(LogonAccount(u"vh-victim", kVictimPassword, victim), NERR_Success);
    // The operator's reset needs rights the HTTP process does not have.
    EXPECT_EQ(SetAccountPasswordByName(u"vh-victim", u"reset-pass-1"), ERROR_ACCESS_DENIED);
}

TEST_F(CSystemHelperTest, ADeadSessionFailsItsCallAndTheNextStartsANewOne)
{
    ASSERT_NO_FATAL_FAILURE(StartHelper());
    CImpersonationScope scope(m_root);
    std::vector<pid_t> pids;
    ASSERT_NO_FATAL_FAILURE(PidsAfterACall(pids));
    for (std::size_t i = 1; i < pids.size(); ++i)
        ::kill(pids[i], SIGKILL);
    LPBYTE buffer = nullptr;
    EXPECT_EQ(NetUserGetInfo(nullptr, u"root", 0, &buffer), NERR_InternalError);
    EXPECT_EQ(buffer, nullptr);
    ASSERT_EQ(NetUserGetInfo(nullptr, u"root", 0, &buffer), NERR_Success);
    NetApiBufferFree(buffer);
}

// The helper itself killed: its sessions end with it, the call on one of
// them fails, and the next call reaches a helper the supervisor started
// anew, writes included. At the end nothing of either is left.
TEST_F(CSystemHelperTest, ADeadHelperFailsOneCallAndTheNextReachesANewOne)
{
    ASSERT_NO_FATAL_FAILURE(StartHelper());
    CImpersonationScope scope(m_root);
    std::vector<pid_t> before;
    ASSERT_NO_FATAL_FAILURE(PidsAfterACall(before));
    ASSERT_EQ(::kill(before[0], SIGKILL), 0);
    ASSERT_TRUE(AllEnd(before));

    LPBYTE buffer = nullptr;
    EXPECT_EQ(NetUserGetInfo(nullptr, u"root", 0, &buffer), NERR_InternalError);
    EXPECT_EQ(buffer, nullptr);
    ASSERT_EQ(NetUserGetInfo(nullptr, u"root", 0, &buffer), NERR_Success);
    NetApiBufferFree(buffer);
    const std::vector<pid_t> after = HelperSessionPids(*CurrentAccountBackend());
    ASSERT_GE(after.size(), 2u);
    EXPECT_NE(after[0], before[0]);
    EXPECT_EQ(Add(m_root, u"vh-after", kPlainPassword), NERR_Success);
    AccountTokenPtr token;
    EXPECT_EQ(LogonAccount(u"vh-after", kPlainPassword, token), NERR_Success);

    const pid_t supervisor = m_helper->SupervisorPid();
    SetAccountBackend(nullptr);
    m_helper.reset();
    std::vector<pid_t> all = after;
    all.push_back(supervisor);
    EXPECT_TRUE(AllEnd(all));
    EXPECT_NE(::kill(supervisor, 0), 0) << "the supervisor is reaped";
}

// PAM is told the client's address: a site's rule that refuses an account
// from one address (pam_access) refuses its logons from there alone.
TEST_F(CSystemHelperTest, PamSeesTheClientsAddress)
{
    ASSERT_NO_FATAL_FAILURE(StartHelper());
    ASSERT_EQ(Add(m_root, u"vh-access", kPlainPassword), NERR_Success);
    const std::string service = "/etc/pam.d/varnholt";
    std::ifstream original(service);
    const std::string kept((std::istreambuf_iterator<char>(original)),
                           std::istreambuf_iterator<char>());
    std::ofstream("/etc/security/varnholt-test-access.conf") << "-:vh-access:127.0.0.2\n";
    std::ofstream(service, std::ios::app)
        << "account required pam_access.so accessfile=/etc/security/varnholt-test-access.conf\n";
    struct CCase
    {
        const char* address;
        bool accepted;
    };
    const CCase cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.2", false},
        {"::1", true},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.address);
        const CCallerAddressScope origin(c.address);
        AccountTokenPtr token;
        const NET_API_STATUS status = LogonAccount(u"vh-access", kPlainPassword, token);
        EXPECT_EQ(status == NERR_Success, c.accepted) << status;
    }
    // The same through `varnholt serve --system`: the peer of the
    // connection is the address PAM sees. (The refused address first: the
    // host keeps a logon that succeeded, whatever address sends it next.)
    {
        CServerProcess server({"--system", "--module", VARNHOLT_MODULE});
        ASSERT_TRUE(server.Started());
        const std::string menu = "/varnholt?MfcISAPICommand=Display&DllName=%2Fvarnholt";
        const std::string logon = BasicAuthorization("vh-access", Utf8FromUtf16(kPlainPassword));
        EXPECT_EQ(RequestFrom("127.0.0.2", server.Port(), "GET", menu, {logon}).status, 401);
        EXPECT_EQ(RequestFrom("127.0.0.1", server.Port(), "GET", menu, {logon}).status, 200);
    }
    std::ofstream(service, std::ios::trunc) << kept;
    std::remove("/etc/security/varnholt-test-access.conf");
}

std::optional<CPasswdEntry> PasswdEntryOf(const std::string& name)
{
    CAccountFiles files;
    if (!ReadAccountFiles(files))
        return std::nullopt;
    for (const CPasswdEntry& entry : files.passwd)
    {
        if (entry.name == name)
            return entry;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> GroupIdOf(const std::string& name)
{
    CAccountFiles files;
    if (!ReadAccountFiles(files))
        return std::nullopt;
    for (const CGroupEntry& group : files.groups)
    {
        if (group.name == name)
            return group.gid;
    }
    return std::nullopt;
}

NET_API_STATUS AddLocalGroup(std::u16string name)
{
    LOCALGROUP_INFO_0 info{name.data()};
    return NetLocalGroupAdd(nullptr, 0, reinterpret_cast<LPBYTE>(&info), nullptr);
}

// A deleted account's home folder stays, and so do its ids' files
// elsewhere: no later account or group is given its UID or GID (nor a
// deleted group's GID), so none of them owns what it left.
TEST_F(CSystemHelperTest, TheIdsOfADeletedAccountAreNeverGivenAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartHelper());
    CImpersonationScope scope(m_root);
    ASSERT_EQ(Add(m_root, u"vh-leaver", kPlainPassword), NERR_Success);
    const std::optional<CPasswdEntry> leaver = PasswdEntryOf("vh-leaver");
    ASSERT_TRUE(leaver);
    ASSERT_EQ(AddLocalGroup(u"vh-oldgrp"), NERR_Success);
    const std::optional<std::uint32_t> oldGroup = GroupIdOf("vh-oldgrp");
    ASSERT_TRUE(oldGroup);
    ASSERT_EQ(NetUserDel(nullptr, u"vh-leaver"), NERR_Success);
    ASSERT_EQ(NetLocalGroupDel(nullptr, u"vh-oldgrp"), NERR_Success);
    struct stat kept
    {
    };
    ASSERT_EQ(::stat(leaver->home.c_str(), &kept), 0) << "userdel keeps the home folder";
    EXPECT_EQ(kept.st_uid, leaver->uid);

    ASSERT_EQ(Add(m_root, u"vh-joiner", kPlainPassword), NERR_Success);
    const std::optional<CPasswdEntry> joiner = PasswdEntryOf("vh-joiner");
    ASSERT_TRUE(joiner);
    EXPECT_GT(joiner->uid, leaver->uid);
    EXPECT_GT(joiner->gid, std::max(leaver->gid, *oldGroup));
    EXPECT_NE(kept.st_uid, joiner->uid);
    EXPECT_NE(kept.st_gid, joiner->gid);
    ASSERT_EQ(AddLocalGroup(u"vh-newgrp"), NERR_Success);
    const std::optional<std::uint32_t> newGroup = GroupIdOf("vh-newgrp");
    ASSERT_TRUE(newGroup);
    EXPECT_GT(*newGroup, std::max(leaver->gid, *oldGroup));

    EXPECT_EQ(NetLocalGroupDel(nullptr, u"vh-newgrp"), NERR_Success);
    std::filesystem::remove_all(leaver->home);
}

// A record of retired ids that is not in its format could hide any of
// them: nothing is made until the operator mends it, and it is not
// overwritten.
TEST_F(CSystemHelperTest, AnUnreadableRecordOfRetiredIdsStopsNewAccounts)
{
    ASSERT_NO_FATAL_FAILURE(StartHelper());
    CImpersonationScope scope(m_root);
    const std::string record = CSystemSettings{}.retiredIdsFile;
    std::filesystem::create_directories(std::filesystem::path(record).parent_path());
    std::ifstream before(record);
    const std::string kept((std::istreambuf_iterator<char>(before)),
                           std::istreambuf_iterator<char>());
    const bool existed = static_cast<bool>(before);
    ASSERT_EQ(Add(m_root, u"vh-stays", kPlainPassword), NERR_Success);
    std::ofstream(record, std::ios::trunc) << "uid 1O05\n";
    EXPECT_EQ(Add(m_root, u"vh-blocked", kPlainPassword), NERR_InternalError);
    EXPECT_FALSE(PasswdEntryOf("vh-blocked"));
    EXPECT_EQ(AddLocalGroup(u"vh-blockgrp"), NERR_InternalError);
    EXPECT_FALSE(GroupIdOf("vh-blockgrp"));
    // Nor is an account deleted without its record.
    EXPECT_EQ(NetUserDel(nullptr, u"vh-stays"), NERR_InternalError);
    EXPECT_TRUE(PasswdEntryOf("vh-stays"));
    std::ifstream after(record);
    EXPECT_EQ(
        std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()),
        "uid 1O05\n");
    if (existed)
        std::ofstream(record, std::ios::trunc) << kept;
    else
        std::filesystem::remove(record);
}

// pamtester: the account logs on to the machine through the system's own
// login service.
int LogOnToTheMachine(const std::string& name, const std::string& password)
{
    const std::string command = "printf '%s\\n' '" + password + "' | pamtester login '" + name +
                                "' authenticate acct_mgmt > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CSystemHelperTest, AnAccountMadeThroughTheApiLogsOnToTheMachine)
{
    if (std::system("command -v pamtester > /dev/null") != 0)
        GTEST_SKIP() << "pamtester is not installed";
    ASSERT_NO_FATAL_FAILURE(StartHelper());
    ASSERT_EQ(Add(m_root, u"vh-login", kPlainPassword), NERR_Success);
    EXPECT_EQ(LogOnToTheMachine("vh-login", Utf8FromUtf16(kPlainPassword)), 0);
    EXPECT_NE(LogOnToTheMachine("vh-login", "wrong-password"), 0);
}

TEST_F(CSystemHelperTest, FaillockLocksOutAndClearingTheFlagLetsTheAccountIn)
{
    ASSERT_NO_FATAL_FAILURE(StartHelper());
    ASSERT_EQ(Add(m_root, u"vh-locked", kPlainPassword), NERR_Success);
    AccountTokenPtr token;
    // deny = 3 in the private faillock.conf.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LogonAccount(u"vh-locked", u"wrong-password", token), ERROR_LOGON_FAILURE);
    EXPECT_EQ(LogonAccount(u"vh-locked", kPlainPassword, token), ERROR_ACCOUNT_LOCKED_OUT);
    EXPECT_EQ(LogonAccount(u"vh-locked", u"wrong-password", token), ERROR_LOGON_FAILURE);
    CImpersonationScope scope(m_root);
    const DWORD flags = FlagsOf(u"vh-locked");
    ASSERT_TRUE(flags & UF_LOCKOUT);
    ASSERT_EQ(WriteFlags(u"vh-locked", flags & ~UF_LOCKOUT), NERR_Success);
    EXPECT_FALSE(FlagsOf(u"vh-locked") & UF_LOCKOUT);
    EXPECT_EQ(LogonAccount(u"vh-locked", kPlainPassword, token), NERR_Success);
}

// The operator's way back in, as root without the helper: the password is
// set, a lock-out lifted; the machine's rules still hold.
TEST_F(CSystemHelperTest, PasswdSetsThePasswordAndLiftsALockOut)
{
    ASSERT_NO_FATAL_FAILURE(StartHelper());
    ASSERT_EQ(Add(m_root, u"vh-reset", kPlainPassword), NERR_Success);
    AccountTokenPtr token;
    for (int i = 0; i < 3; ++i)
        LogonAccount(u"vh-reset", u"wrong-password", token);
    ASSERT_EQ(LogonAccount(u"vh-reset", kPlainPassword, token), ERROR_ACCOUNT_LOCKED_OUT);
    struct CCase
    {
        const char* name;
        const char* password;
        int status;
        const char* says;
    };
    const CCase cases[] = {
        {"vh-reset", "short", 1, "too short for the rules of this machine's own accounts"},
        {"daemon", "daemon-pass-1", 1, "there is no account of that name"},
        {"vh-reset", "reset-pass-1", 0, "is set"},
    };
    for (const CCase& c : cases)
    {
        const auto run =
            RunProgram({"passwd", c.name, "--system"}, 10000, std::string(c.password) + "\n");
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(LogonAccount(u"vh-reset", u"reset-pass-1", token), NERR_Success);
}

// What pwck -r finds wrong with the account files, and its status.
std::string ConsistencyReport()
{
    std::string report;
    FILE* pipe = ::popen("/usr/sbin/pwck -r 2>&1; echo status $?; /usr/sbin/grpck -r 2>&1; "
                         "echo status $?",
                         "r");
    if (!pipe)
        return "popen failed";
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe))
        report += chunk;
    ::pclose(pipe);
    return report;
}

// Two administrators' sessions and a shell write at once; the shadow tools'
// locks keep the files whole and every account made.
TEST_F(CSystemHelperTest, ConcurrentWritersLeaveTheFilesConsistent)
{
    ASSERT_NO_FATAL_FAILURE(StartHelper());
    ASSERT_EQ(Add(m_root, u"vh-admin2", kPlainPassword, USER_PRIV_ADMIN), NERR_Success);
    AccountTokenPtr second;
    ASSERT_EQ(LogonAccount(u"vh-admin2", kPlainPassword, second), NERR_Success);
    const std::string before = ConsistencyReport();
    constexpr int kEach = 6;
    std::vector<NET_API_STATUS> results(2 * kEach, NERR_InternalError);
    std::vector<std::thread> writers;
    for (int who = 0; who < 2; ++who)
    {
        writers.emplace_back(
            [&, who]
            {
                for (int i = 0; i < kEach; ++i)
                {
                    const std::string name = "vh-c" + std::to_string(who) + "-" + std::to_string(i);
                    results[who * kEach + i] =
                        Add(who ? second : m_root, Utf16FromUtf8(name), kPlainPassword);
                }
            });
    }
    const int shell = std::system("for i in 0 1 2 3 4 5; do /usr/sbin/useradd -m -- vh-sh-$i || "
                                  "exit 1; done");
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(shell, 0);
    for (NET_API_STATUS result : results)
        EXPECT_EQ(result, NERR_Success);
    // pwck -r: the files agree with each other, line by line, as well as
    // they did before (the copied /etc may have its own complaints).
    EXPECT_EQ(ConsistencyReport(), before);
    CImpersonationScope scope(m_root);
    for (const char* name : {"vh-c0-5", "vh-c1-5", "vh-sh-5"})
    {
        LPBYTE buffer = nullptr;
        EXPECT_EQ(NetUserGetInfo(nullptr, Utf16FromUtf8(name).c_str(), 0, &buffer), NERR_Success)
            << name;
        NetApiBufferFree(buffer);
    }
}

// Two administrators delete each other from their own sessions at once,
// while root cannot log on: each write checks for the last administrator
// who can, and the writes take turns, so one of the two stays.
TEST_F(CSystemHelperTest, TwoSessionsCannotRemoveTheLastAdministratorsAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartHelper());
    const std::u16string names[] = {u"vh-race-a", u"vh-race-b"};
    AccountTokenPtr tokens[2];
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(Add(m_root, names[i], kPlainPassword, USER_PRIV_ADMIN), NERR_Success);
        ASSERT_EQ(LogonAccount(names[i], kPlainPassword, tokens[i]), NERR_Success);
        // Each session has checked its credential before the race.
        CImpersonationScope scope(tokens[i]);
        LPBYTE buffer = nullptr;
        ASSERT_EQ(NetUserGetInfo(nullptr, names[i].c_str(), 0, &buffer), NERR_Success);
        NetApiBufferFree(buffer);
    }
    ASSERT_TRUE(RunShadowTool(EShadowTool::Chage, {"-d", "0", "--", "root"}).Succeeded());
    std::atomic<int> waiting{2};
    NET_API_STATUS results[2] = {NERR_InternalError, NERR_InternalError};
    std::vector<std::thread> writers;
    for (int i = 0; i < 2; ++i)
    {
        writers.emplace_back(
            [&, i]
            {
                CImpersonationScope scope(tokens[i]);
                --waiting;
                while (waiting.load() > 0)
                {
                }
                results[i] = NetUserDel(nullptr, names[1 - i].c_str());
            });
    }
    for (std::thread& writer : writers)
        writer.join();
    std::sort(std::begin(results), std::end(results));
    EXPECT_EQ(results[0], NERR_Success);
    EXPECT_TRUE(results[1] == ERROR_ACCESS_DENIED || results[1] == NERR_LastAdmin) << results[1];
    CAccountFiles files;
    ASSERT_TRUE(ReadAccountFiles(files));
    const auto left = std::count_if(files.passwd.begin(), files.passwd.end(),
                                    [](const CPasswdEntry& entry)
                                    { return entry.name.rfind("vh-race-", 0) == 0; });
    EXPECT_EQ(left, 1);
}

// The PAM service of the helper refusing everyone while it lives.
class CPamServiceDenied
{
public:
    CPamServiceDenied()
    {
        std::ifstream file(kPath);
        m_saved.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        std::ofstream(kPath, std::ios::trunc) << "auth requisite pam_deny.so\n"
                                                 "account requisite pam_deny.so\n";
    }
    ~CPamServiceDenied() { std::ofstream(kPath, std::ios::trunc) << m_saved; }
    CPamServiceDenied(const CPamServiceDenied&) = delete;
    CPamServiceDenied& operator=(const CPamServiceDenied&) = delete;

private:
    static constexpr const char* kPath = "/etc/pam.d/varnholt";
    std::string m_saved;
};

// A session takes a credential PAM accepted as checked for a while only:
// what PAM refuses since (an account past its expiry day, a rule of the
// site; here the service now refuses everyone) reaches a caller whose
// credential the session keeps, without any change of the account's lines.
TEST_F(CSystemHelperTest, ASessionAsksPamAgainOnceItsCheckIsOld)
{
    ASSERT_NO_FATAL_FAILURE(StartHelper(std::chrono::milliseconds(200)));
    ASSERT_EQ(Add(m_root, u"vh-pam-a", kPlainPassword), NERR_Success);
    AccountTokenPtr token;
    ASSERT_EQ(LogonAccount(u"vh-pam-a", kPlainPassword, token), NERR_Success);
    CImpersonationScope scope(token);
    const auto read = []
    {
        LPBYTE buffer = nullptr;
        const NET_API_STATUS status = NetUserGetInfo(nullptr, u"vh-pam-a", 0, &buffer);
        NetApiBufferFree(buffer);
        return status;
    };
    ASSERT_EQ(read(), NERR_Success);
    const CPamServiceDenied denied;
    NET_API_STATUS status = NERR_Success;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (status == NERR_Success && std::chrono::steady_clock::now() < deadline)
    {
        status = read();
        if (status == NERR_Success)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);
}

} // namespace
