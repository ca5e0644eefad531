// Pages answered from the cache against pages built afresh: two real
// programs on one database, one keeping pages and one keeping none, must
// answer every page with the same bytes after every kind of change, made
// through the caching server itself or by another process.
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/StoreAccess.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace varnholt::host::test
{
namespace
{

constexpr int kExitTimeoutMs = 15000;
const std::string kPassword = "Cache-Pass-7";
const std::string kMenu = "/varnholt?MfcISAPICommand=Display&DllName=%2Fvarnholt";

// The pages the cache keeps, as the pages' own forms ask for them; the main
// menu last.
const std::string kPages[] = {
    "/varnholt?MfcISAPICommand=UserSelection",
    "/varnholt?MfcISAPICommand=UserSelection&Buffer=&Selection=",
    "/varnholt?MfcISAPICommand=GroupSelection",
    "/varnholt?MfcISAPICommand=UserDetail&Buffer=&Selection=pcuser",
    "/varnholt?MfcISAPICommand=UserDetail&Buffer=&Selection=pclocked1",
    "/varnholt?MfcISAPICommand=UserDetail&Buffer=&Selection=pclocked2",
    "/varnholt?MfcISAPICommand=UserDetail&Buffer=&Selection=pcnew1",
    "/varnholt?MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=Administrator",
    kMenu,
};

class PageCacheServeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Wrong passwords are part of the changes; the slowdown has its own
        // tests.
        m_cached = std::make_unique<CServerProcess>(std::vector<std::string>{
            "--module", VARNHOLT_MODULE, "--logon-slowdown-after", "1000"});
        ASSERT_TRUE(m_cached->Started()) << m_cached->FirstLine();
        m_fresh = std::make_unique<CServerProcess>(
            std::vector<std::string>{"--module", VARNHOLT_MODULE, "--store", m_cached->StorePath(),
                                     "--page-cache-bytes", "0", "--logon-slowdown-after", "1000"});
        ASSERT_TRUE(m_fresh->Started()) << m_fresh->FirstLine();
        CStoreAccess store(m_cached->StorePath(), m_cached->AdminPassword());
        for (const char* name : {"pcuser", "pclocked1", "pclocked2"})
            ASSERT_EQ(store.AddUser(name, kPassword), NERR_Success) << name;
        // A first logon writes to the database; from here on the servers
        // remember it, and only the changes under test move the store.
        for (const CServerProcess* server : {m_cached.get(), m_fresh.get()})
        {
            for (const std::string& credentials : Callers())
                ASSERT_EQ(Ask(*server, credentials, "GET", kPages[0]).status, 200);
        }
    }

    std::vector<std::string> Callers() const
    {
        return {Admin(), BasicAuthorization("pcuser", kPassword)};
    }

    std::string Admin() const { return m_cached->AdminAuthorization(); }

    static CReply Ask(const CServerProcess& server, const std::string& credentials,
                      const std::string& method, const std::string& target,
                      const std::string& body = "")
    {
        std::vector<std::string> headers = {credentials};
        if (!body.empty())
            headers.push_back("Content-Type: application/x-www-form-urlencoded");
        return Request(server.Port(), method, target, body, headers);
    }

    // Every page for both kinds of caller (the main menu too unless
    // withoutMenu): asked of the caching server, so that it keeps them, or
    // compared between the two servers.
    void VisitPages(bool compare, bool withoutMenu = false) const
    {
        for (const std::string& credentials : Callers())
        {
            for (const std::string& page : kPages)
            {
                if (withoutMenu && page == kMenu)
                    continue;
                const CReply kept = Ask(*m_cached, credentials, "GET", page);
                if (!compare)
                    continue;
                SCOPED_TRACE(page);
                const CReply fresh = Ask(*m_fresh, credentials, "GET", page);
                ASSERT_TRUE(kept.complete && fresh.complete);
                EXPECT_EQ(kept.status, fresh.status);
                EXPECT_EQ(kept.headers.size(), fresh.headers.size());
                EXPECT_EQ(kept.Header("Content-Type"), fresh.Header("Content-Type"));
                EXPECT_EQ(kept.Header("Cache-Control"), fresh.Header("Cache-Control"));
                EXPECT_EQ(kept.body, fresh.body);
            }
        }
    }

    // Wrong passwords enough to lock the account out, on server.
    static void LockOut(const CServerProcess& server, const std::string& name)
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(
                Ask(server, BasicAuthorization(name, "wrong-" + std::to_string(i)), "GET", kMenu)
                    .status,
                401);
    }

    CExit Varnholt(std::vector<std::string> args, const std::string& input = "") const
    {
        args.insert(args.end(), {"--store", m_cached->StorePath()});
        return RunProgram(args, kExitTimeoutMs, input);
    }

    std::unique_ptr<CServerProcess> m_cached;
    std::unique_ptr<CServerProcess> m_fresh;
};

TEST_F(PageCacheServeTest, EveryKeptPageIsTheFreshPageAfterEveryKindOfChange)
{
    const auto& cached = *m_cached;
    const auto& fresh = *m_fresh;
    const std::string admin = Admin();
    auto save =
        [&](const CServerProcess& server, const std::string& name, const std::string& fullName)
    {
        return Ask(server, admin, "GET",
                   "/varnholt?MfcISAPICommand=UserDetailOption&Buffer=UserDetail&Selection=save&"
                   "Username=" +
                       name + "&Fullname=" + fullName + "&Description=");
    };
    auto create = [&](const CServerProcess& server, const std::string& name)
    {
        return Ask(server, admin, "GET",
                   "/varnholt?MfcISAPICommand=UserDetailOption&Buffer=UserSelection&"
                   "Selection=saveuser&Username=" +
                       name + "&Fullname=New");
    };
    auto password = [&](const CServerProcess& server, const std::string& name)
    {
        return Ask(server, admin, "POST", "/varnholt",
                   "MfcISAPICommand=CheckPassword&Destination=UserSelection&Selection=" + name +
                       "&Password1=" + kPassword + "&Password2=" + kPassword);
    };
    auto remove = [&](const CServerProcess& server, const std::string& name)
    {
        return Ask(server, admin, "GET",
                   "/varnholt?MfcISAPICommand=DeleteUser&Buffer=UserSelection&Selection=" + name);
    };

    // In this order: the pages before the first step are those before any
    // main menu, with the path the module keeps before one.
    const struct
    {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"the main menu keeps the path",
         [&]
         {
             Ask(cached, admin, "GET", kMenu);
             Ask(fresh, admin, "GET", kMenu);
         }},
        {"created here", [&] { EXPECT_EQ(create(cached, "pcnew1").status, 200); }},
        {"created by another process", [&] { EXPECT_EQ(create(fresh, "pcnew2").status, 200); }},
        {"saved here", [&] { EXPECT_EQ(save(cached, "pcuser", "Here").status, 200); }},
        {"saved by another process",
         [&] { EXPECT_EQ(save(fresh, "pcnew1", "There").status, 200); }},
        {"password set here", [&] { EXPECT_EQ(password(cached, "pcuser").status, 200); }},
        {"password set by another process",
         [&] { EXPECT_EQ(password(fresh, "pcnew1").status, 200); }},
        {"password set by varnholt passwd",
         [&] {
             EXPECT_EQ(Varnholt({"passwd", "pcnew1"}, kPassword + "\n").status, 0);
         }},
        {"policy set by another process",
         [&] {
             EXPECT_EQ(Varnholt({"policy", "set", "--lockout-threshold", "3"}).status, 0);
         }},
        {"locked out by wrong passwords here", [&] { LockOut(cached, "pclocked1"); }},
        {"locked out by wrong passwords at another process", [&] { LockOut(fresh, "pclocked2"); }},
        {"deleted here", [&] { EXPECT_EQ(remove(cached, "pcnew1").status, 200); }},
        {"deleted by another process", [&] { EXPECT_EQ(remove(fresh, "pcnew2").status, 200); }},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        VisitPages(false, &step == &steps[0]);
        step.change();
        VisitPages(true);
    }
    // The changes were made: the pages compared show them.
    const CReply locked = Ask(cached, admin, "GET", kPages[4]);
    EXPECT_NE(locked.body.find("CHECKED NAME='LockedOut'"), std::string::npos) << locked.body;
    const CReply list = Ask(cached, admin, "GET", kPages[0]);
    EXPECT_NE(list.body.find("Here"), std::string::npos);
    EXPECT_EQ(list.body.find("pcnew1"), std::string::npos);
    EXPECT_EQ(list.body.find("pcnew2"), std::string::npos);
}

} // namespace
} // namespace varnholt::host::test
