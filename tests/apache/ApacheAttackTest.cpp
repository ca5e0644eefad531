// The attacks on logon of the host's own tests, through Debian's apache2 and
// mod_varnholt's provider, which share the host's logon cache and throttle:
// a stranger's wrong passwords never keep the owner out, a credential that
// logged on before passes while its name is guessed, and guesses sent
// together get only a few real checks. (Apache answers a throttled logon
// 401 with Retry-After, where `varnholt serve` answers 429.)
#include "tests/apache/ApacheServer.h"
#include "tests/host/Attacks.h"
#include "tests/host/HttpClient.h"
#include "tests/host/ModulePages.h"
#include "tests/host/StoreAccess.h"

#include <gtest/gtest.h>
#include <memory>

namespace varnholt::apache::test
{
namespace
{

using host::test::BasicAuthorization;
using host::test::CReply;
using host::test::CStoreAccess;
using host::test::kMenuTarget;

const std::string kOwnerAddress = "127.0.0.1";

class ApacheAttackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { host::test::RaiseDescriptorLimit(); }

    void StartServer(unsigned children = 1)
    {
        CApacheOptions options;
        options.extension = VARNHOLT_MODULE;
        options.children = children;
        server = std::make_unique<CApacheServer>(options);
        ASSERT_TRUE(server->Started()) << server->Problem();
    }
    CReply Logon(const std::string& from, const std::string& name, const std::string& password)
    {
        return host::test::RequestFrom(from, server->Port(), "GET", kMenuTarget,
                                       {BasicAuthorization(name, password)});
    }
    CReply OwnerLogon(const std::string& from = kOwnerAddress)
    {
        return Logon(from, "Administrator", server->AdminPassword());
    }
    // The last answer of count wrong passwords sent one after another.
    CReply Guess(const std::string& from, const std::string& name, int count)
    {
        CReply reply;
        for (int i = 0; i < count; ++i)
            reply = Logon(from, name, "wrong-" + std::to_string(i));
        return reply;
    }
    // Held up by the throttle, not refused after a check.
    static bool Throttled(const CReply& reply)
    {
        return reply.status == 401 && !reply.Header("Retry-After").empty();
    }

    std::unique_ptr<CApacheServer> server;
};

TEST_F(ApacheAttackTest, AStrangersWrongPasswordsNeverKeepTheOwnerOut)
{
    struct
    {
        const char* attack;
        std::vector<std::string> strangers;
        std::string name;
        int guessesEach;
    } const cases[] = {
        {"one stranger", {"127.0.0.2"}, "Administrator", 12},
        {"strangers at many addresses",
         {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"},
         "administrator",
         8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attack);
        ASSERT_NO_FATAL_FAILURE(StartServer());
        for (const std::string& stranger : c.strangers)
            EXPECT_TRUE(Throttled(Guess(stranger, c.name, c.guessesEach))) << stranger;
        EXPECT_EQ(OwnerLogon().status, 200);
        EXPECT_EQ(OwnerLogon("127.0.0.200").status, 200);
    }
}

TEST_F(ApacheAttackTest, ACredentialThatLoggedOnBeforePassesWhileItsNameIsGuessed)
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
            // The cached logon ends with the account's change.
            CStoreAccess store(server->StorePath(), server->AdminPassword());
            ASSERT_EQ(store.Change("Administrator", [](USER_INFO_3& user)
                                   { user.usri3_comment = const_cast<WCHAR*>(u"changed"); }),
                      NERR_Success);
        }
        EXPECT_TRUE(Throttled(Guess(c.stranger, "Administrator", 12)));
        EXPECT_EQ(OwnerLogon().status, 200);
        EXPECT_TRUE(Throttled(Guess(c.stranger, "Administrator", 1)));
    }
}

// Every child counts in the counts the parent made before it: more children
// give a guesser no more checks.
TEST_F(ApacheAttackTest, GuessesGetOnlyAFewChecksWhateverChildTakesThem)
{
    struct
    {
        unsigned children;
        bool together;
        int guesses;
        long maxChecks;
    } const cases[] = {
        {1, true, 200, 10},
        {4, true, 200, 10},
        {4, false, 40, 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.children) + " children, " + std::to_string(c.guesses) +
                     (c.together ? " together" : " one after another"));
        ASSERT_NO_FATAL_FAILURE(StartServer(c.children));
        if (c.together)
        {
            const auto statuses =
                host::test::GuessTogether(server->Port(), "127.0.0.2", "Administrator", c.guesses);
            EXPECT_EQ(statuses.count(200), 0u);
        }
        else
        {
            Guess("127.0.0.2", "Administrator", c.guesses);
        }
        const long checks = host::test::AdministratorBadPasswords(server->StorePath());
        EXPECT_GE(checks, 1);
        EXPECT_LE(checks, c.maxChecks);
        EXPECT_EQ(OwnerLogon().status, 200);
    }
}

} // namespace
} // namespace varnholt::apache::test
