// The last administrator that can log on stays, through the real program
// and module: the detail page's save refuses to disable it or mark it
// "must change", also when two servers on one database race to do it.
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/StoreAccess.h"

#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace varnholt::host::test
{
namespace
{

const std::string kDeputyPassword = "Deputy-Pass-7";
// The texts of the save's report, as its pop-up's URL carries them.
const std::string kLastAdminText =
    "The+operation+cannot+be+performed+on+the+last+Administrator+account.";
const std::string kModifiedText = "has+been+modified.";
const std::string kMenu = "/varnholt?MfcISAPICommand=Display&DllName=%2Fvarnholt";

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The detail page's save of an account; options are the checked boxes, such
// as "&Disabled=on".
CReply Save(const CServerProcess& server, const std::string& name, const std::string& password,
            const std::string& account, const std::string& options)
{
    return Request(server.Port(), "GET",
                   "/varnholt?MfcISAPICommand=UserDetailOption&Buffer=UserDetail&Selection=save&"
                   "Username=" +
                       account + "&Fullname=&Description=" + options,
                   "", {BasicAuthorization(name, password)});
}

int MenuStatus(const CServerProcess& server, const std::string& name, const std::string& password)
{
    return Request(server.Port(), "GET", kMenu, "", {BasicAuthorization(name, password)}).status;
}

TEST(HostLastAdmin, TheDetailPageCannotMakeTheLastAdministratorUnusable)
{
    CServerProcess server({"--module", VARNHOLT_MODULE});
    ASSERT_TRUE(server.Started()) << server.FirstLine();
    const std::string admin = server.AdminPassword();
    struct
    {
        const char* what;
        const char* options;
    } const cases[] = {
        {"must change", "&MustChangePass=on&NeverExpires=on"},
        {"disabled", "&Disabled=on&NeverExpires=on"},
        {"both", "&MustChangePass=on&Disabled=on"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const CReply saved = Save(server, "Administrator", admin, "Administrator", c.options);
        EXPECT_EQ(saved.status, 200);
        EXPECT_TRUE(Has(saved.body, kLastAdminText)) << saved.body;
        EXPECT_EQ(MenuStatus(server, "Administrator", admin), 200);
    }
    // With a second administrator that can log on, the same save goes
    // through, and the Administrator's right password says why it is out.
    {
        CStoreAccess store(server.StorePath(), admin);
        ASSERT_EQ(store.AddUser("deputy", kDeputyPassword, true), NERR_Success);
    }
    const CReply saved =
        Save(server, "Administrator", admin, "Administrator", "&MustChangePass=on");
    EXPECT_TRUE(Has(saved.body, kModifiedText)) << saved.body;
    const CReply refused =
        Request(server.Port(), "GET", kMenu, "", {BasicAuthorization("Administrator", admin)});
    EXPECT_EQ(refused.status, 403);
    EXPECT_TRUE(Has(refused.body, "must be changed before it can be used here")) << refused.body;
    // Now the deputy is the last one.
    const CReply last =
        Save(server, "deputy", kDeputyPassword, "deputy", "&MustChangePass=on&NeverExpires=on");
    EXPECT_TRUE(Has(last.body, kLastAdminText)) << last.body;
    EXPECT_EQ(MenuStatus(server, "deputy", kDeputyPassword), 200);
    // The recovery tool clears "must change".
    const CExit passwd = RunProgram({"passwd", "Administrator", "--store", server.StorePath()},
                                    15000, "Recovered-Pass-1\n");
    EXPECT_EQ(passwd.status, 0) << passwd.err;
    EXPECT_EQ(MenuStatus(server, "Administrator", "Recovered-Pass-1"), 200);
}

TEST(HostLastAdmin, TwoServersOnOneDatabaseLetOnlyOneOfTheLastTwoGo)
{
    CServerProcess first({"--module", VARNHOLT_MODULE});
    ASSERT_TRUE(first.Started()) << first.FirstLine();
    const std::string admin = first.AdminPassword();
    {
        CStoreAccess store(first.StorePath(), admin);
        ASSERT_EQ(store.AddUser("deputy", kDeputyPassword, true), NERR_Success);
    }
    CServerProcess second({"--module", VARNHOLT_MODULE, "--store", first.StorePath()});
    ASSERT_TRUE(second.Started()) << second.FirstLine();

    constexpr int kRounds = 15;
    for (int round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE(round);
        CReply byAdmin;
        CReply byDeputy;
        std::latch start(2);
        std::thread a(
            [&]
            {
                start.arrive_and_wait();
                byAdmin = Save(first, "Administrator", admin, "Administrator", "&Disabled=on");
            });
        std::thread b(
            [&]
            {
                start.arrive_and_wait();
                byDeputy = Save(second, "deputy", kDeputyPassword, "deputy", "&Disabled=on");
            });
        a.join();
        b.join();
        const bool adminWent = Has(byAdmin.body, kModifiedText);
        const bool deputyWent = Has(byDeputy.body, kModifiedText);
        ASSERT_NE(adminWent, deputyWent) << byAdmin.body << "\n" << byDeputy.body;
        EXPECT_TRUE(Has(adminWent ? byDeputy.body : byAdmin.body, kLastAdminText));
        // The one that stayed logs on and brings the other back.
        const CServerProcess& server = adminWent ? second : first;
        const std::string name = adminWent ? "deputy" : "Administrator";
        const std::string password = adminWent ? kDeputyPassword : admin;
        ASSERT_EQ(MenuStatus(server, name, password), 200);
        const CReply back =
            Save(server, name, password, adminWent ? "Administrator" : "deputy", "");
        ASSERT_TRUE(Has(back.body, kModifiedText)) << back.body;
    }
}

} // namespace
} // namespace varnholt::host::test
