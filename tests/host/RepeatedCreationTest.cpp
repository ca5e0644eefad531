// A repeated submission of the creation form through the real program and the
// real module: told "created" only when the same account repeats its own
// creation, seconds after it; every other existing account stays "already
// exists" and unchanged, also when many submissions arrive at once.
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/StoreAccess.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace varnholt::host::test
{
namespace
{

constexpr const char* kSecondAdmin = "deputy";
constexpr const char* kSecondPassword = "Deputy-Pass-1";

class RepeatedCreationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new CServerProcess({"--module", VARNHOLT_MODULE, "--threads", "8"});
        if (!server->Started())
            return;
        CStoreAccess store(server->StorePath(), server->AdminPassword());
        store.AddUser(kSecondAdmin, kSecondPassword, true);
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->Started()) << server->FirstLine(); }

    // One submission of the creation form, as the Administrator or as the
    // second administrator; returns the answer's page.
    static std::string Create(const std::string& name, const std::string& fullName,
                              bool deputy = false)
    {
        const std::string credentials = deputy ? BasicAuthorization(kSecondAdmin, kSecondPassword)
                                               : server->AdminAuthorization();
        return Request(server->Port(), "GET",
                       "/varnholt?MfcISAPICommand=UserDetailOption&Buffer=UserSelection&"
                       "Selection=saveuser&Username=" +
                           name + "&Fullname=" + fullName + "&MustChangePass=on",
                       "", {credentials})
            .body;
    }
    static bool Created(const std::string& page)
    {
        return page.find("has+been+created") != std::string::npos;
    }
    static bool Exists(const std::string& page)
    {
        return page.find("already+exists") != std::string::npos;
    }
    static std::string FullName(const std::string& name)
    {
        CStoreAccess store(server->StorePath(), server->AdminPassword());
        const std::string snapshot = store.Snapshot();
        const auto line = snapshot.find(name + "|");
        return line == std::string::npos ? ""
                                         : snapshot.substr(line, snapshot.find('\n', line) - line);
    }

    static CServerProcess* server;
};

CServerProcess* RepeatedCreationTest::server = nullptr;

TEST_F(RepeatedCreationTest, TheSameAccountRepeatingItsOwnCreationIsToldCreatedOnce)
{
    EXPECT_TRUE(Created(Create("ann", "First")));
    EXPECT_TRUE(Created(Create("ann", "Second")));
    EXPECT_TRUE(Exists(Create("ann", "Third")));
    EXPECT_NE(FullName("ann").find("Second"), std::string::npos) << FullName("ann");
}

TEST_F(RepeatedCreationTest, AnotherAccountsSubmissionLeavesTheAccountAlone)
{
    EXPECT_TRUE(Created(Create("ben", "Finance")));
    const std::string before = FullName("ben");
    EXPECT_TRUE(Exists(Create("BEN", "Taken+over", true)));
    EXPECT_EQ(FullName("ben"), before);
}

// However the server's threads take them up, submissions sent together on
// connections of their own are no repeats of each other.
TEST_F(RepeatedCreationTest, SubmissionsSentTogetherCreateOnce)
{
    constexpr int kSubmissions = 16;
    // Each connection first carries a request of its own, so that the
    // server has taken every connection up before any submission is sent: a
    // connection a busy server accepts only after the first creation ended
    // would otherwise count as begun after it.
    const std::string menu =
        "GET /varnholt?MfcISAPICommand=Display&DllName=%2Fvarnholt HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
        server->AdminAuthorization() + "\r\n\r\n";
    std::vector<std::unique_ptr<CConnection>> connections;
    for (int i = 0; i < kSubmissions; ++i)
    {
        connections.push_back(std::make_unique<CConnection>(server->Port()));
        ASSERT_TRUE(connections.back()->Connected());
        connections.back()->Send(menu);
        ASSERT_EQ(connections.back()->Read().status, 200);
    }
    const std::string request =
        "GET /varnholt?MfcISAPICommand=UserDetailOption&Buffer=UserSelection&Selection=saveuser&"
        "Username=cleo&Fullname=Together HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
        server->AdminAuthorization() + "\r\n\r\n";
    for (auto& connection : connections)
        connection->Send(request);
    int created = 0;
    int exists = 0;
    for (auto& connection : connections)
    {
        const CReply reply = connection->Read();
        created += Created(reply.body);
        exists += Exists(reply.body);
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(exists, kSubmissions - 1);
}

TEST_F(RepeatedCreationTest, ARepeatAfterTheWindowIsToldTheAccountExists)
{
    EXPECT_TRUE(Created(Create("dora", "First")));
    std::this_thread::sleep_for(std::chrono::seconds(11));
    EXPECT_TRUE(Exists(Create("dora", "Late")));
    EXPECT_NE(FullName("dora").find("First"), std::string::npos) << FullName("dora");
}

} // namespace
} // namespace varnholt::host::test
