// Guessing passwords through the real program and module: an ordinary
// account locks out and stays locked until an administrator clears it; the
// built-in Administrator, never locked out, is slowed down instead.
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/StoreAccess.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace varnholt::host::test
{
namespace
{

constexpr int kLockoutThreshold = 3;
constexpr int kFreeFailures = 4;
const std::string kPassword = "Correct-Horse-7";
const std::string kMenuTarget = "/varnholt?MfcISAPICommand=Display&DllName=%2Fvarnholt";

class BruteForceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One worker thread: a wait that held it would hold up everybody.
        server = std::make_unique<CServerProcess>(
            std::vector<std::string>{"--module", VARNHOLT_MODULE, "--threads", "1",
                                     "--lockout-threshold", std::to_string(kLockoutThreshold),
                                     "--logon-slowdown-after", std::to_string(kFreeFailures)});
        ASSERT_TRUE(server->Started()) << server->FirstLine();
        store = std::make_unique<CStoreAccess>(server->StorePath(), server->AdminPassword());
    }

    CReply As(const std::string& name, const std::string& password,
              const std::string& target = kMenuTarget)
    {
        return Request(server->Port(), "GET", target, "", {BasicAuthorization(name, password)});
    }
    CReply AsAdmin(const std::string& target)
    {
        return As("Administrator", server->AdminPassword(), target);
    }

    std::unique_ptr<CServerProcess> server;
    std::unique_ptr<CStoreAccess> store;
};

TEST_F(BruteForceTest, AnAccountLocksOutUntilAnAdministratorClearsTheLock)
{
    ASSERT_EQ(store->AddUser("victim", kPassword), NERR_Success);
    ASSERT_EQ(As("victim", kPassword).status, 200);
    for (int i = 0; i < kLockoutThreshold; ++i)
        EXPECT_EQ(As("victim", "wrong-" + std::to_string(i)).status, 401);
    // Locked out: the right password is refused too, and says why.
    const CReply refused = As("victim", kPassword);
    EXPECT_EQ(refused.status, 403);
    EXPECT_NE(refused.body.find("locked out"), std::string::npos) << refused.body;
    const std::string detail =
        "/varnholt?MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=victim";
    const CReply page = AsAdmin(detail);
    EXPECT_NE(page.body.find("Account locked out."), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("CHECKED NAME='LockedOut'"), std::string::npos) << page.body;
    // Saving the detail form with the box cleared (a cleared box is absent).
    const CReply save = AsAdmin("/varnholt?MfcISAPICommand=UserDetailOption&Buffer=UserDetail&"
                                "Selection=save&Username=victim&Fullname=&Description=");
    EXPECT_EQ(save.status, 200);
    EXPECT_NE(save.body.find("MakeDialog"), std::string::npos) << save.body;
    EXPECT_EQ(As("victim", kPassword).status, 200);
    EXPECT_EQ(AsAdmin(detail).body.find("CHECKED NAME='LockedOut'"), std::string::npos);
}

TEST_F(BruteForceTest, TheAdministratorIsSlowedDownWithoutHoldingAThread)
{
    // The free failures, then one that earns the first delay.
    for (int i = 0; i <= kFreeFailures; ++i)
        EXPECT_EQ(As("Administrator", "wrong-" + std::to_string(i)).status, 401) << i;
    // Refused at once, the right password included, from the one thread,
    // however many come; the name counts in any case.
    for (int i = 0; i < 50; ++i)
    {
        const CReply wait = As(i % 2 ? "administrator" : "Administrator",
                               i % 3 ? "wrong" : server->AdminPassword());
        ASSERT_EQ(wait.status, 429) << i;
        EXPECT_EQ(wait.Header("Retry-After"), "1");
        EXPECT_EQ(wait.Header("X-Frame-Options"), "DENY");
        EXPECT_EQ(wait.Header("WWW-Authenticate"), "");
    }
    // Another account from the same address waits too.
    EXPECT_EQ(As("Guest", "x").status, 429);
    // After the delay the right password is checked, and clears the counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(AsAdmin(kMenuTarget).status, 200);
    EXPECT_EQ(As("Administrator", "wrong-again").status, 401);
}

TEST_F(BruteForceTest, ACachedLogonIsNotSlowedDown)
{
    ASSERT_EQ(AsAdmin(kMenuTarget).status, 200);
    for (int i = 0; i <= kFreeFailures + 1; ++i)
        As("Administrator", "wrong-" + std::to_string(i));
    EXPECT_EQ(As("Administrator", "wrong").status, 429);
    // The browser of the administrator who logged on before goes on working.
    EXPECT_EQ(AsAdmin(kMenuTarget).status, 200);
}

} // namespace
} // namespace varnholt::host::test
