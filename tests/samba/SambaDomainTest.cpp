// What the Samba backend must get right beyond the shared conformance
// suite: the flag directions, the must-change logon, the codes the module
// tells apart, paging over the controller's lists, and its worker processes
// (one per credential, replaced after a crash, ended when idle).
#include "tests/samba/SambaDomainFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

namespace
{
// The returned structure is a shallow copy whose strings still lie in buffer. The caller must keep
// buffer alive, and not call Out() on it again, for as long as it uses the result.
std::optional<USER_INFO_3> Read3(const std::u16string& name, CBuffer& buffer)
{
    if (NetUserGetInfo(nullptr, name.c_str(), 3, buffer.Out()) != NERR_Success)
        return std::nullopt;
    return *buffer.As<USER_INFO_3>();
}

// Writes the whole of level 3, so a caller passes a structure it has read and changed, with the
// strings it points to still alive.
NET_API_STATUS Write3(const std::u16string& name, USER_INFO_3& info)
{
    return NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&info), nullptr);
}

using CSambaFlowTest = CSambaDomainTest;

TEST_F(CSambaFlowTest, SaveAsTheDetailPageDoesKeepsTheAccountAsMeant)
{
    // Add impersonates the Administrator by itself; the scope after it is for the direct reads and
    // writes that follow.
    ASSERT_EQ(Add(u"flow", Password().c_str()), NERR_Success);
    CImpersonationScope scope(m_admin);

    // Read and written back unchanged: the controller's own direction of
    // the flags would disable the account here.
    {
        CBuffer buffer;
        std::optional<USER_INFO_3> user = Read3(u"flow", buffer);
        ASSERT_TRUE(user);
        ASSERT_EQ(Write3(u"flow", *user), NERR_Success);
        CBuffer again;
        ASSERT_TRUE(Read3(u"flow", again));
        EXPECT_FALSE(again.As<USER_INFO_3>()->usri3_flags & UF_ACCOUNTDISABLE);
    }

    struct COptions
    {
        DWORD flags;
        DWORD mustChange;
    };
    // Each row is written over the state the row before left, so the rows also show options being
    // cleared: the second enables the account again, the third drops the password that never
    // expires, and the fourth lifts the must-change mark.
    const COptions options[] = {
        {UF_SCRIPT | UF_ACCOUNTDISABLE, 0},
        {UF_SCRIPT | UF_DONT_EXPIRE_PASSWD, 0},
        {UF_SCRIPT, 1},
        {UF_SCRIPT, 0},
    };
    for (const COptions& option : options)
    {
        SCOPED_TRACE(option.flags);
        CBuffer buffer;
        std::optional<USER_INFO_3> user = Read3(u"flow", buffer);
        ASSERT_TRUE(user);
        std::u16string fullName = u"Flow \u00c9tude";
        // The comment text follows the row: mustChange 1 gives u'0' + 1, so "set 1", and the other
        // rows give "set 0".
        std::u16string comment = u"set " + std::u16string(1, u'0' + option.mustChange);
        user->usri3_full_name = fullName.data();
        user->usri3_comment = comment.data();
        user->usri3_flags = option.flags;
        user->usri3_password_expired = option.mustChange;
        ASSERT_EQ(Write3(u"flow", *user), NERR_Success);

        CBuffer after;
        std::optional<USER_INFO_3> read = Read3(u"flow", after);
        ASSERT_TRUE(read);
        EXPECT_EQ(std::u16string(read->usri3_full_name), fullName);
        EXPECT_EQ(std::u16string(read->usri3_comment), comment);
        // From here on this name hides the array the loop runs over, which the loop has already
        // bound. The mask includes UF_LOCKOUT, which no row sets, so an account that came back
        // locked would fail too.
        DWORD options = UF_ACCOUNTDISABLE | UF_DONT_EXPIRE_PASSWD | UF_LOCKOUT;
        EXPECT_EQ(read->usri3_flags & options, option.flags & options);
        // No row passes UF_NORMAL_ACCOUNT, yet the account must still be read back as a normal
        // one.
        EXPECT_TRUE(read->usri3_flags & UF_NORMAL_ACCOUNT);
        EXPECT_EQ(read->usri3_password_expired, option.mustChange);
    }
}

TEST_F(CSambaFlowTest, LogonTellsWhyTheControllerRefused)
{
    ASSERT_EQ(Add(u"why", Password().c_str()), NERR_Success);
    AccountTokenPtr token;
    EXPECT_EQ(LogonAccount(u"why", Password(), token), NERR_Success);
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->IsAdministrator());
    EXPECT_TRUE(IsTokenCurrent(*token));
    // Later logons write into token, so the first one is kept here to be checked after each
    // change.
    AccountTokenPtr first = token;

    struct CRefusal
    {
        DWORD flags;
        DWORD mustChange;
        NET_API_STATUS logon;
    };
    // The last row lifts both refusals, so the checks after the loop begin with an account that
    // can log on. It also shows that the first token stays ended when the account is usable again.
    const CRefusal refusals[] = {
        {UF_SCRIPT | UF_ACCOUNTDISABLE, 0, ERROR_ACCOUNT_DISABLED},
        {UF_SCRIPT, 1, ERROR_PASSWORD_MUST_CHANGE},
        {UF_SCRIPT, 0, NERR_Success},
    };
    for (const CRefusal& refusal : refusals)
    {
        SCOPED_TRACE(refusal.logon);
        {
            // The scope closes before the logon below, so only the read and the write are made as
            // the Administrator.
            CImpersonationScope scope(m_admin);
            CBuffer buffer;
            std::optional<USER_INFO_3> user = Read3(u"why", buffer);
            ASSERT_TRUE(user);
            user->usri3_flags = refusal.flags;
            user->usri3_password_expired = refusal.mustChange;
            ASSERT_EQ(Write3(u"why", *user), NERR_Success);
        }
        // The change ends the logon that came before it.
        EXPECT_FALSE(IsTokenCurrent(*first));
        EXPECT_EQ(LogonAccount(u"why", Password(), token), refusal.logon);
    }
    // A wrong password and an unknown name must give the same code, so the answer does not tell
    // whether an account exists.
    EXPECT_EQ(LogonAccount(u"why", u"wrong-password", token), ERROR_LOGON_FAILURE);
    EXPECT_EQ(LogonAccount(u"nobody-here", Password(), token), ERROR_LOGON_FAILURE);

    // The password dialog's write: level 1 as read with the password
    // replaced. The old password stops working.
    {
        CImpersonationScope scope(m_admin);
        CBuffer buffer;
        ASSERT_EQ(NetUserGetInfo(nullptr, u"why", 1, buffer.Out()), NERR_Success);
        // Only the password pointer is replaced; the other strings still lie in buffer, which must
        // outlive the write.
        USER_INFO_1 user = *buffer.As<USER_INFO_1>();
        std::u16string second = u"qqqqqqqq#2";
        user.usri1_password = second.data();
        ASSERT_EQ(NetUserSetInfo(nullptr, u"why", 1, reinterpret_cast<LPBYTE>(&user), nullptr),
                  NERR_Success);
    }
    EXPECT_EQ(LogonAccount(u"why", Password(), token), ERROR_LOGON_FAILURE);
    EXPECT_EQ(LogonAccount(u"why", u"qqqqqqqq#2", token), NERR_Success);

    // The counterpart to the plain account above: USER_PRIV_ADMIN at creation must show in the
    // token of the logon.
    AccountTokenPtr admin2 = LoggedOn(u"why-admin", USER_PRIV_ADMIN);
    ASSERT_TRUE(admin2);
    EXPECT_TRUE(admin2->IsAdministrator());
    EXPECT_TRUE(m_admin->IsAdministrator());
}

// The shared conformance suite has the table of result codes; these are the
// cases only a domain produces, through codes of its own (1317 for a
// group's name, a change libnetapi cannot write).
TEST_F(CSambaFlowTest, ResultCodesOnlyADomainProduces)
{
    ASSERT_EQ(Add(u"codes", Password().c_str()), NERR_Success);
    AccountTokenPtr plain;
    ASSERT_EQ(LogonAccount(u"codes", Password(), plain), NERR_Success);

    CImpersonationScope scope(m_admin);
    // Declared ahead of the table because the first case captures it by reference and fills it
    // when called.
    CBuffer buffer;
    struct CCase
    {
        const char* what;
        std::function<NET_API_STATUS()> call;
        NET_API_STATUS expected;
    };
    const CCase cases[] = {
        {"get of a group's name",
         [&] { return NetUserGetInfo(nullptr, u"Domain Users", 3, buffer.Out()); },
         NERR_UserNotFound},
        {"set of a group's name", [] { return SetPasswordAs(u"Domain Users", u"pppppppp#9"); },
         NERR_UserNotFound},
        {"an ordinary account's reset of the Administrator's password",
         [&]
         {
             // Takes the Administrator's place for this one call; with the outer scope alone the
             // reset would be made with the Administrator's own rights.
             CImpersonationScope as(plain);
             return SetPasswordAs(u"Administrator", u"pppppppp#9");
         },
         ERROR_ACCESS_DENIED},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
}

TEST_F(CSambaFlowTest, PagingDeliversEveryAccountOnce)
{
    constexpr int kAccounts = 70;
    std::set<std::u16string> made;
    for (int i = 0; i < kAccounts; ++i)
    {
        // Two letters count in base 26: 0 gives page-aa, 25 page-az, 26 page-ba and 69, the last,
        // page-cr.
        std::u16string name =
            u"page-" + std::u16string(1, u'a' + i / 26) + std::u16string(1, u'a' + i % 26);
        ASSERT_EQ(Add(name), NERR_Success);
        made.insert(name);
    }
    CImpersonationScope scope(m_admin);
    for (DWORD level : {0u, 10u})
        for (DWORD prefMaxLen : {1u, 300u, 3200u, MAX_PREFERRED_LENGTH})
        {
            SCOPED_TRACE(testing::Message() << "level " << level << " size " << prefMaxLen);
            // A multiset, so that an account delivered on two pages is counted twice; a plain set
            // would hide it.
            std::multiset<std::u16string> seen;
            DWORD resume = 0;
            NET_API_STATUS status = ERROR_MORE_DATA;
            // The limit on calls turns a resume handle that does not advance into a failed check
            // on status below, not an endless loop.
            for (int calls = 0; status == ERROR_MORE_DATA && calls < 1000; ++calls)
            {
                // A new buffer for each page, freed at the end of the pass; the names are copied
                // into seen before that.
                CBuffer buffer;
                DWORD read = 0, total = 0;
                status = NetUserEnum(nullptr, level, 0, buffer.Out(), prefMaxLen, &read, &total,
                                     &resume);
                ASSERT_TRUE(status == NERR_Success || status == ERROR_MORE_DATA) << status;
                for (DWORD i = 0; i < read; ++i)
                    seen.insert(level == 0 ? buffer.As<USER_INFO_0>()[i].usri0_name
                                           : buffer.As<USER_INFO_10>()[i].usri10_name);
            }
            EXPECT_EQ(status, NERR_Success);
            // The domain has accounts of its own, so only those made here are counted, not the
            // size of the whole list.
            for (const std::u16string& name : made)
                EXPECT_EQ(seen.count(name), 1u);
        }
}

TEST_F(CSambaFlowTest, GroupListsAreWholeAtSmallSizes)
{
    CImpersonationScope scope(m_admin);
    for (bool local : {true, false})
    {
        // The unlimited read fills all and the read in pieces of 100 bytes fills paged. As sets
        // they show missing groups, not groups delivered twice.
        std::set<std::u16string> all, paged;
        for (DWORD prefMaxLen : {MAX_PREFERRED_LENGTH, 100u})
        {
            DWORD_PTR resume = 0;
            NET_API_STATUS status = ERROR_MORE_DATA;
            for (int calls = 0; status == ERROR_MORE_DATA && calls < 200; ++calls)
            {
                CBuffer buffer;
                DWORD read = 0, total = 0;
                status = local ? NetLocalGroupEnum(nullptr, 1, buffer.Out(), prefMaxLen, &read,
                                                   &total, &resume)
                               : NetGroupEnum(nullptr, 1, buffer.Out(), prefMaxLen, &read, &total,
                                              &resume);
                ASSERT_TRUE(status == NERR_Success || status == ERROR_MORE_DATA) << status;
                for (DWORD i = 0; i < read; ++i)
                    (prefMaxLen == MAX_PREFERRED_LENGTH ? all : paged)
                        .insert(local ? buffer.As<LOCALGROUP_INFO_1>()[i].lgrpi1_name
                                      : buffer.As<GROUP_INFO_1>()[i].grpi1_name);
            }
        }
        // Two empty lists would be equal as well, so the comparison counts only once some groups
        // were read.
        EXPECT_GT(all.size(), 5u);
        EXPECT_EQ(all, paged) << (local ? "local" : "global");
    }
}

using CSambaWorkerTest = CSambaDomainTest;

// Asks the backend installed at the moment, so after InstallBackend it lists the workers of the
// new backend and not those of the fixture's. A backend must be installed, as the pointer is
// dereferenced.
std::vector<pid_t> Workers()
{
    return SambaWorkerPids(*CurrentAccountBackend());
}

TEST_F(CSambaWorkerTest, OneWorkerPerCredentialSharedByThreads)
{
    AccountTokenPtr plain = LoggedOn(u"shared");
    std::vector<std::thread> threads;
    // The threads only count their failures; the check is made once, on the test's own thread,
    // after the joins.
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Odd threads act as the plain account and even ones as the Administrator: three
                // threads of five calls for each credential. The scope is opened inside the thread
                // that makes the calls.
                CImpersonationScope scope(t % 2 ? plain : m_admin);
                for (int i = 0; i < 5; ++i)
                {
                    CBuffer buffer;
                    if (NetUserGetInfo(nullptr, u"shared", 3, buffer.Out()) != NERR_Success)
                        ++failures;
                }
            });
    // The threads hold references to locals of this test, so they must all have ended before it
    // goes on.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // The Administrator's and the plain account's, nothing more.
    EXPECT_EQ(Workers().size(), 2u);
}

TEST_F(CSambaWorkerTest, AKilledWorkerFailsItsCallAndIsReplaced)
{
    CImpersonationScope scope(m_admin);
    CBuffer buffer;
    ASSERT_EQ(NetUserGetInfo(nullptr, u"Administrator", 3, buffer.Out()), NERR_Success);
    std::vector<pid_t> before = Workers();
    // The logon in SetUp and the call above use the same credential, so they share one worker.
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(::kill(before[0], SIGKILL), 0);
    // Gives the killed process time to be gone before the next call meets it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // The first call after the kill must report the loss and not hide it by a silent repeat; the
    // next call must succeed through a new process.
    EXPECT_EQ(NetUserGetInfo(nullptr, u"Administrator", 3, buffer.Out()), NERR_InternalError);
    ASSERT_EQ(NetUserGetInfo(nullptr, u"Administrator", 3, buffer.Out()), NERR_Success);
    std::vector<pid_t> after = Workers();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
}

TEST_F(CSambaWorkerTest, IdleWorkersEndAndRefusedCredentialsKeepNone)
{
    CSambaSettings quick = m_controller.settings;
    quick.idleTime = std::chrono::milliseconds(200);
    // Replaces the fixture's backend, so the Administrator logs on again below through the one
    // with the short idle time.
    InstallBackend(quick);
    AccountTokenPtr admin;
    ASSERT_EQ(LogonAccount(u"Administrator", m_controller.adminPassword, admin), NERR_Success);
    EXPECT_EQ(Workers().size(), 1u);
    // Polls instead of sleeping a fixed time: the loop ends as soon as no worker is left, and five
    // seconds, 25 times the idle time, is the limit on a slow machine.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Workers().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Workers().empty());

    AccountTokenPtr refused;
    EXPECT_EQ(LogonAccount(u"Administrator", u"not-the-password", refused), ERROR_LOGON_FAILURE);
    // The list was empty before the refused logon, so a worker found here could only be one kept
    // for the wrong password.
    EXPECT_TRUE(Workers().empty());

    // A new logon after all that starts afresh.
    CImpersonationScope scope(admin);
    CBuffer buffer;
    EXPECT_EQ(NetUserGetInfo(nullptr, u"Guest", 10, buffer.Out()), NERR_Success);
}
TEST_F(CSambaWorkerTest, IdleWorkersMakeRoomForNewCredentials)
{
    CSambaSettings few = m_controller.settings;
    // The Administrator and crowd-a fill both places, so the logon of crowd-b is the first that
    // needs an idle worker to give way.
    few.maxWorkers = 2;
    InstallBackend(few);
    AccountTokenPtr admin;
    ASSERT_EQ(LogonAccount(u"Administrator", m_controller.adminPassword, admin), NERR_Success);
    for (const char16_t* name : {u"crowd-a", u"crowd-b", u"crowd-c"})
    {
        {
            CImpersonationScope scope(admin);
            // AddAs keeps to the scope opened here; Add would act as m_admin, the token from
            // before the backend was replaced.
            ASSERT_EQ(AddAs(name, Password().c_str()), NERR_Success);
        }
        AccountTokenPtr token;
        EXPECT_EQ(LogonAccount(name, Password(), token), NERR_Success);
        EXPECT_LE(Workers().size(), 2u);
    }
    // The Administrator's worker went first; a call starts it again.
    CImpersonationScope scope(admin);
    CBuffer buffer;
    EXPECT_EQ(NetUserGetInfo(nullptr, u"crowd-a", 10, buffer.Out()), NERR_Success);
    EXPECT_LE(Workers().size(), 2u);
}

// Stops the test controller for the life of the object and starts it again
// at its end, whatever the test did in between.
class CStoppedController
{
public:
    // Only a script that exits with 0 counts as a stop; after any other result the destructor
    // leaves the controller alone.
    CStoppedController() { m_stopped = Script("stop") == 0; }
    ~CStoppedController()
    {
        if (m_stopped)
            Script("start");
    }
    bool Stopped() const { return m_stopped; }

private:
    static int Script(const char* command)
    {
        // The source directory is a string literal joined in by the preprocessor, and the single
        // quotes keep a path with spaces in one piece. The output is dropped, as only the exit
        // status is used.
        std::string line = std::string("bash '" VARNHOLT_SOURCE_DIR "/scripts/samba-dc.sh' ") +
                           command + " >/dev/null 2>&1";
        return std::system(line.c_str());
    }
    bool m_stopped = false;
};

TEST_F(CSambaWorkerTest, AStoppedControllerIsAnInternalErrorNotARefusal)
{
    {
        // The block sets the time of the restart: stopped is declared first and so destroyed last,
        // after the scope and the buffer, and the skip below leaves through its destructor too.
        CStoppedController stopped;
        if (!stopped.Stopped())
            GTEST_SKIP() << "cannot stop the test controller (not root?)";
        AccountTokenPtr token;
        // The password is right, so a code for a refused logon would blame the user for a
        // controller that cannot be reached.
        EXPECT_EQ(LogonAccount(u"Administrator", m_controller.adminPassword, token),
                  NERR_InternalError);
        // This token was obtained before the stop, so the call tests an account already logged on,
        // not a new logon.
        CImpersonationScope scope(m_admin);
        CBuffer buffer;
        EXPECT_EQ(NetUserGetInfo(nullptr, u"Guest", 10, buffer.Out()), NERR_InternalError);
    }
    // Started again: the same logon works on.
    CImpersonationScope scope(m_admin);
    CBuffer buffer;
    EXPECT_EQ(NetUserGetInfo(nullptr, u"Guest", 10, buffer.Out()), NERR_Success);
}
} // namespace
