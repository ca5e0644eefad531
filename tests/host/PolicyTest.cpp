// One policy per database through the real program: `varnholt policy`, and
// the policy options of other processes on a database that has its own.
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/StoreAccess.h"

#include <gtest/gtest.h>
#include <memory>

namespace varnholt::host::test
{
namespace
{

// Starts a server with a database of its own for each test, adds the account alice, then runs
// further varnholt processes on the same store path and compares exit statuses, messages and HTTP
// answers. Policy() adds the subcommand and the store to its arguments and goes through
// RunVarnholt(), while As() logs on over HTTP, so what one process stores is observed through
// another. The server has to be up before the account is added, because the store path and the
// administrator's password come from it.
constexpr int kExitTimeoutMs = 15000;
const std::string kGoodPassword = "Correct-Horse-7";

CExit RunVarnholt(std::vector<std::string> args, const std::string& input = "")
{
    return RunProgram(args, kExitTimeoutMs, input);
}

// Makes one request with Basic credentials; the status tells the outcome: 200 for a good logon,
// 401 for a wrong password, 403 for the right password of a locked account.
CReply As(const CServerProcess& server, const std::string& name, const std::string& password)
{
    return Request(server.Port(), "GET", "/varnholt?echo", "",
                   {BasicAuthorization(name, password)});
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class PolicyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Many wrong passwords from one address; the slowdown has its own
        // tests.
        m_server = std::make_unique<CServerProcess>(
            std::vector<std::string>{"--logon-slowdown-after", "1000"});
        ASSERT_TRUE(m_server->Started()) << m_server->FirstLine();
        CStoreAccess store(m_server->StorePath(), m_server->AdminPassword());
        ASSERT_EQ(store.AddUser("alice", kGoodPassword), NERR_Success);
    }

    // Policy({"show"}) runs "policy show --store <path>". The added store is no policy setting,
    // which the bare {"set"} case relies on to be refused.
    CExit Policy(std::vector<std::string> args)
    {
        args.insert(args.begin(), "policy");
        args.insert(args.end(), {"--store", m_server->StorePath()});
        return RunVarnholt(args);
    }

    std::unique_ptr<CServerProcess> m_server;
};

TEST_F(PolicyTest, ARunningServerFollowsAPolicySetByAnotherProcessAtOnce)
{
    const CExit shown = Policy({"show"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(Has(shown.out, "minimum password length: 8 characters")) << shown.out;
    EXPECT_TRUE(Has(shown.out, "accounts are never locked out")) << shown.out;
    // Off by default: many wrong passwords lock nothing.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(As(*m_server, "alice", "wrong-" + std::to_string(i)).status, 401);
    EXPECT_EQ(As(*m_server, "alice", kGoodPassword).status, 200);

    // The server is neither restarted nor signalled after this, so the logons below show that it
    // takes up the new threshold by itself.
    const CExit set = Policy({"set", "--lockout-threshold", "2", "--min-password-length", "12"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(Has(set.out, "lock-out threshold: 2")) << set.out;
    // No duration was given: set also prints the values it was not asked to change.
    EXPECT_TRUE(Has(set.out, "lock-out duration: 30 minutes")) << set.out;
    // The locking logon answers like any wrong password.
    EXPECT_EQ(As(*m_server, "alice", "wrong-a").status, 401);
    // With a threshold of 2 the account is locked by this logon at the latest, yet this one and
    // wrong-c still get 401. Only the right password is told of the lock.
    EXPECT_EQ(As(*m_server, "alice", "wrong-b").status, 401);
    EXPECT_EQ(As(*m_server, "alice", "wrong-c").status, 401);
    const CReply locked = As(*m_server, "alice", kGoodPassword);
    EXPECT_EQ(locked.status, 403);
    EXPECT_TRUE(Has(locked.body, "locked out")) << locked.body;

    // The password comes on standard input. "Eleven-char" has 11 characters, one below the stored
    // minimum of 12, and "Twelve-chars" has exactly 12, so the two runs pin the limit from both
    // sides.
    const CExit shortOne =
        RunVarnholt({"passwd", "alice", "--store", m_server->StorePath()}, "Eleven-char\n");
    EXPECT_EQ(shortOne.status, 1);
    EXPECT_TRUE(Has(shortOne.err, "the password is too short: at least 12 characters"))
        << shortOne.err;
    // The recovery tool unlocks as it sets the password.
    const CExit reset =
        RunVarnholt({"passwd", "alice", "--store", m_server->StorePath()}, "Twelve-chars\n");
    EXPECT_EQ(reset.status, 0) << reset.err;
    EXPECT_EQ(As(*m_server, "alice", "Twelve-chars").status, 200);
}

TEST_F(PolicyTest, OptionsOfAnotherProcessDoNotChangeTheStoredPolicy)
{
    // The server made the database with the defaults: minimum 8, no lock-out.
    const CExit passwd = RunVarnholt(
        {"passwd", "alice", "--store", m_server->StorePath(), "--min-password-length", "4"},
        "Short-1\n");
    // "Short-1" has 7 characters: enough for the 4 given as an option, one too few for the stored
    // 8. The refusal therefore shows which minimum was applied.
    EXPECT_EQ(passwd.status, 1);
    EXPECT_TRUE(Has(passwd.err, "keeps its own minimum password length of 8 characters; the 4 "
                                "given here counts only for a new database"))
        << passwd.err;
    EXPECT_TRUE(Has(passwd.err, "the password is too short: at least 8 characters")) << passwd.err;

    CServerProcess second({"--store", m_server->StorePath(), "--lockout-threshold", "2",
                           "--logon-slowdown-after", "1000"});
    ASSERT_TRUE(second.Started()) << second.FirstLine();
    // Four wrong passwords are twice the threshold given to the second server, so the 200 from
    // both servers afterwards shows that the stored threshold of 0 was used.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(As(second, "alice", "wrong-" + std::to_string(i)).status, 401);
    EXPECT_EQ(As(second, "alice", kGoodPassword).status, 200);
    EXPECT_EQ(As(*m_server, "alice", kGoodPassword).status, 200);
    // The message is read from the output collected at exit, so the server has to be stopped
    // first.
    second.Signal(SIGTERM);
    const CExit exit = second.WaitExit(kExitTimeoutMs);
    EXPECT_TRUE(Has(exit.err, "keeps its own lock-out threshold of 0")) << exit.err;

    const CExit shown = Policy({"show"});
    EXPECT_TRUE(Has(shown.out, "minimum password length: 8 characters")) << shown.out;
    EXPECT_TRUE(Has(shown.out, "lock-out threshold: 0")) << shown.out;
}

TEST_F(PolicyTest, WhatCannotBeAPolicyIsRefusedWithTheReason)
{
    // Status 2 marks refused arguments, while the missing database below gives 1. The numbers sit
    // just outside their ranges: 15 and 0 around 1 to 14, and 1441 one minute over a day of 1440.
    struct
    {
        std::vector<std::string> args;
        int status;
        const char* message;
    } const cases[] = {
        {{"set", "--min-password-length", "15"},
         2,
         "from 1 to 14, not \"15\": the password form sends at most 14 characters"},
        {{"set", "--min-password-length", "0"}, 2, "an empty password would do"},
        {{"set", "--lockout-minutes", "1441"}, 2, "a lock-out lasts at most a day"},
        {{"set", "--lockout-threshold", "many"}, 2, "wants a number from 0 to 1000"},
        {{"set"}, 2, "wants at least one of"},
        {{"show", "--lockout-threshold", "1"}, 2, "policy show takes only --store"},
        {{"list"}, 2, "policy wants show or set"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CExit exit = Policy(c.args);
        EXPECT_EQ(exit.status, c.status);
        EXPECT_TRUE(Has(exit.err, c.message)) << exit.err;
    }
    // Calls RunVarnholt() directly, because Policy() would add the running server's store.
    const CExit missing = RunVarnholt({"policy", "show", "--store", TemporaryPath("missing.db")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Has(missing.err, "no account database")) << missing.err;
    // Nothing changed.
    EXPECT_TRUE(Has(Policy({"show"}).out, "minimum password length: 8 characters"));
}

} // namespace
} // namespace varnholt::host::test
