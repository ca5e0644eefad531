// Attacks on the real program and module from other loopback addresses, each
// with the figure it must hold: a stranger's wrong passwords never keep the
// owner out, guesses sent together get only a few real checks, and slow or
// abandoned connections of one address leave the server serving the others.
#include "tests/host/Attacks.h"
#include "tests/host/HttpClient.h"
#include "tests/host/ModulePages.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/StoreAccess.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace varnholt::host::test
{
namespace
{

using Clock = std::chrono::steady_clock;

const std::string kOwnerAddress = "127.0.0.1";

class AttackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RaiseDescriptorLimit(); }

    void StartServer()
    {
        server = std::make_unique<CServerProcess>(
            std::vector<std::string>{"--module", VARNHOLT_MODULE, "--threads", "2"});
        ASSERT_TRUE(server->Started()) << server->FirstLine();
    }
    CReply Logon(const std::string& from, const std::string& name, const std::string& password)
    {
        return RequestFrom(from, server->Port(), "GET", kMenuTarget,
                           {BasicAuthorization(name, password)});
    }
    CReply OwnerLogon(const std::string& from = kOwnerAddress)
    {
        return Logon(from, "Administrator", server->AdminPassword());
    }
    // The last answer of count wrong passwords sent one after another.
    int Guess(const std::string& from, const std::string& name, int count)
    {
        int status = 0;
        for (int i = 0; i < count; ++i)
            status = Logon(from, name, "wrong-" + std::to_string(i)).status;
        return status;
    }
    int OpenDescriptors() const
    {
        const std::string folder = "/proc/" + std::to_string(server->Pid()) + "/fd";
        int count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
            ++count;
        return count;
    }

    std::unique_ptr<CServerProcess> server;
};

// Strangers guess the owner's password until the throttle answers them 429;
// the owner, who has not failed, logs on at once from wherever they are.
TEST_F(AttackTest, AStrangersWrongPasswordsNeverKeepTheOwnerOut)
{
    struct
    {
        const char* attack;
        std::vector<std::string> strangers;
        std::string name;
        int guessesEach;
    } const cases[] = {
        {"one stranger", {"127.0.0.2"}, "Administrator", 12},
        {"the name in another case", {"127.0.0.2"}, "ADMINISTRATOR", 12},
        {"strangers at many addresses",
         {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7"},
         "Administrator",
         8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attack);
        ASSERT_NO_FATAL_FAILURE(StartServer());
        for (const std::string& stranger : c.strangers)
            EXPECT_EQ(Guess(stranger, c.name, c.guessesEach), 429) << stranger;
        EXPECT_EQ(OwnerLogon().status, 200);
        // Also an owner at an address that has never been seen.
        EXPECT_EQ(OwnerLogon("127.0.0.200").status, 200);
    }
}

// The owner logged on before; the account then changed (so the cached logon
// is gone and the password is checked again) while a stranger guesses,
// from another address or from the owner's own (behind one NAT).
TEST_F(AttackTest, ACredentialThatLoggedOnBeforePassesWhileItsNameIsGuessed)
{
    struct
    {
        const char* attack;
        std::string stranger;
    } const cases[] = {
        {"from another address", "127.0.0.2"},
        {"from the owner's own address", kOwnerAddress},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attack);
        ASSERT_NO_FATAL_FAILURE(StartServer());
        ASSERT_EQ(OwnerLogon().status, 200);
        {
            CStoreAccess store(server->StorePath(), server->AdminPassword());
            ASSERT_EQ(store.Change("Administrator", [](USER_INFO_3& user)
                                   { user.usri3_comment = const_cast<WCHAR*>(u"changed"); }),
                      NERR_Success);
        }
        EXPECT_EQ(Guess(c.stranger, "Administrator", 12), 429);
        EXPECT_EQ(OwnerLogon().status, 200);
        // Only the right password passes: the stranger is still held up.
        EXPECT_EQ(Guess(c.stranger, "Administrator", 1), 429);
    }
}

// Guesses sent together on many connections of one address: each real check
// is a bad password the store counts.
TEST_F(AttackTest, GuessesSentTogetherGetOnlyAFewChecks)
{
    struct
    {
        int guesses;
        long maxChecks;
    } const cases[] = {
        {200, 10},
        {1000, 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.guesses);
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const auto statuses =
            GuessTogether(server->Port(), "127.0.0.2", "Administrator", c.guesses);
        EXPECT_GT(statuses.count(429), 0u);
        EXPECT_EQ(statuses.count(200), 0u);
        const long checks = AdministratorBadPasswords(server->StorePath());
        EXPECT_GE(checks, 1);
        EXPECT_LE(checks, c.maxChecks);
        EXPECT_EQ(OwnerLogon().status, 200);
    }
}

// 1,100 connections of one address that never finish their heads: the
// address gets its share of connections, others are served meanwhile, and
// the slow ones are cut once their head has taken too long.
TEST_F(AttackTest, SlowConnectionsOfOneAddressLeaveRoomForOthers)
{
    constexpr int kSlowClients = 1100;
    constexpr int kPerAddress = 64;
    struct
    {
        const char* attack;
        std::string opening;
    } const cases[] = {
        {"a header a byte at a time", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "},
        {"a request line a byte at a time", "GET /varnholt?"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attack);
        ASSERT_NO_FATAL_FAILURE(StartServer());
        CSlowClients slow(server->Port(), "127.0.0.2", kSlowClients, c.opening);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LE(slow.Open(), kPerAddress);
        EXPECT_EQ(OwnerLogon("127.0.0.3").status, 200);
        const auto deadline = Clock::now() + std::chrono::seconds(25);
        while (slow.Open() > 0 && Clock::now() < deadline)
        {
            slow.Trickle();
            EXPECT_EQ(Request(server->Port(), "GET", "/").complete, true);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        EXPECT_EQ(slow.Open(), 0) << "the slow heads were never cut";
    }
}

// 3,000 connections that send part of a request and close: within a few
// seconds the server serves again and holds no descriptor of theirs.
TEST_F(AttackTest, AbandonedHalfRequestsLeaveTheServerServing)
{
    constexpr int kAbandoned = 3000;
    const std::string head = "GET /varnholt HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    struct
    {
        const char* attack;
        std::string part;
    } const cases[] = {
        {"a request line and part of a header", head + "X-Part: abc"},
        {"part of a request line", "GET /varnh"},
        {"a whole head and part of its body",
         "POST /varnholt HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nabc"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attack);
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const int idle = OpenDescriptors();
        AbandonRequests(server->Port(), "127.0.0.2", kAbandoned, c.part);
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        bool serving = false;
        int open = 0;
        do
        {
            serving = OwnerLogon("127.0.0.3").status == 200;
            open = OpenDescriptors();
            if (serving && open <= idle + 8)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (Clock::now() < deadline);
        EXPECT_TRUE(serving);
        EXPECT_LE(open, idle + 8);
    }
}

} // namespace
} // namespace varnholt::host::test
