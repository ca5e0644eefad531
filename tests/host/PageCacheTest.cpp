// The cache of whole pages in the request path: the real router, logon gate
// and module over a real embedded database, counting the module's calls to
// tell a page built from one answered from memory.
#include "host/PageCache.h"

#include "host/AccountStore.h"
#include "host/ExtensionModule.h"
#include "host/RequestRouter.h"
#include "logon/BasicCredentials.h"
#include "logon/LogonGate.h"
#include "platform/netapi/Backend.h"
#include "platform/sam/SamDatabase.h"
#include "tests/host/HttpClient.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace varnholt::host
{
namespace
{

const std::string kUserPassword = "Plain-Pass-7";
constexpr const char* kMenu = "MfcISAPICommand=Display&DllName=%2Fvarnholt";
constexpr const char* kList = "MfcISAPICommand=UserSelection";
constexpr const char* kDetail = "MfcISAPICommand=UserDetail&Buffer=&Selection=pcplain";

std::string ReadFirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

class PageCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_options.path = "/tmp/varnholt-page-cache-" + std::to_string(getpid()) + ".db";
        std::ostringstream notes;
        m_store = std::make_unique<CInstalledAccountStore>(
            m_options, CInstalledAccountStore::EMissing::Create, notes);
        m_admin = "Administrator:" + ReadFirstLine(AdminPasswordFile(m_options.path));
        m_module = std::make_unique<CExtensionModule>(VARNHOLT_MODULE);
        CSamSettings cheap;
        cheap.hashCost = 1; // its writes are what counts, not their hashes
        m_otherProcess = OpenSamBackend(m_options.path, cheap);
        // An ordinary account, made through the module's own form.
        ASSERT_EQ(Ask(m_admin, "MfcISAPICommand=UserDetailOption&Buffer=UserSelection&"
                               "Selection=saveuser&Username=pcplain&Fullname=Plain")
                      .status,
                  200);
        ASSERT_EQ(m_otherProcess->SetPasswordByName(u"pcplain", CSecret(u"Plain-Pass-7")),
                  NERR_Success);
        // Both log on once: a first logon writes to the database.
        Ask(m_admin, kList);
        Ask(m_plain, kList);
        m_calls = 0;
    }

    void TearDown() override
    {
        m_module.reset();
        m_otherProcess.reset();
        m_store.reset();
        for (const char* suffix : {"", "-wal", "-shm", ".admin-password"})
            std::remove((m_options.path + suffix).c_str());
    }

    // One request through the router, as either host makes it.
    CHttpResponse Ask(const std::string& credentials, const std::string& query,
                      const std::string& method = "GET", CPageCache* pages = nullptr)
    {
        CHttpRequest request;
        request.method = method;
        request.path = "/varnholt";
        request.protocol = "HTTP/1.1";
        if (method == "GET")
            request.queryString = query;
        else
            request.body = query;
        request.rawTarget = "/varnholt" + (method == "GET" ? "?" + query : std::string());
        const std::string authorization =
            test::BasicAuthorization(credentials.substr(0, credentials.find(':')),
                                     credentials.substr(credentials.find(':') + 1));
        request.headers = {{"Host", "127.0.0.1"},
                           {"Authorization", authorization.substr(authorization.find(' ') + 1)}};
        if (method == "POST")
            request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        request.remoteAddress = "127.0.0.1";
        const CRequestRouter router(
            "/varnholt", kDefaultMaxBody, m_gate,
            [this](EXTENSION_CONTROL_BLOCK* block)
            {
                ++m_calls;
                return m_module->HttpExtensionProc(block);
            },
            {}, nullptr, {}, pages ? pages : &m_pages);
        CHeadDecision decision = router.Route(request);
        if (decision.response)
            return *decision.response;
        return router.Dispatch(request, SettledHere(std::move(decision.admission))).Response();
    }

    CStoreOptions m_options;
    std::unique_ptr<CInstalledAccountStore> m_store;
    std::unique_ptr<CExtensionModule> m_module;
    // Another connection to the same file, as another process has.
    std::unique_ptr<IAccountBackend> m_otherProcess;
    std::string m_admin;
    const std::string m_plain = "pcplain:" + kUserPassword;
    CLogonGate m_gate;
    CPageCache m_pages{1u << 20};
    std::atomic<int> m_calls{0};
};

// Which requests the module answers once per state of the store, and which
// every time.
TEST_F(PageCacheTest, ThePagesOfTheStoreAreBuiltOncePerState)
{
    CPageCache none(0);
    const struct
    {
        const char* name;
        std::function<void()> first;
        std::function<void()> second;
        int calls; // of the module, for both
    } cases[] = {
        {"the user list, twice", [&] { Ask(m_admin, kList); }, [&] { Ask(m_admin, kList); }, 1},
        {"the detail page, twice", [&] { Ask(m_admin, kDetail); }, [&] { Ask(m_admin, kDetail); },
         1},
        {"the main menu, twice", [&] { Ask(m_admin, kMenu); }, [&] { Ask(m_admin, kMenu); }, 1},
        {"an administrator, then an ordinary account", [&] { Ask(m_admin, kDetail); },
         [&] { Ask(m_plain, kDetail); }, 2},
        {"two ordinary requests", [&] { Ask(m_plain, kList); }, [&] { Ask(m_plain, kList); }, 1},
        {"posted forms", [&] { Ask(m_admin, kList, "POST"); }, [&] { Ask(m_admin, kList, "POST"); },
         2},
        {"another spelling of the command", [&] { Ask(m_admin, "MfcISAPICommand=userselection"); },
         [&] { Ask(m_admin, "MfcISAPICommand=userselection"); }, 2},
        {"a pop-up",
         [&] {
             Ask(m_admin, "MfcISAPICommand=MakeDialog&Title=T&Text=x&Selection=s&Destination=BACK");
         },
         [&] {
             Ask(m_admin, "MfcISAPICommand=MakeDialog&Title=T&Text=x&Selection=s&Destination=BACK");
         },
         2},
        {"a commit by another process in between",
         [&]
         {
             Ask(m_admin, kList);
             ASSERT_EQ(m_otherProcess->SetPasswordByName(u"pcplain", CSecret(u"Plain-Pass-7")),
                       NERR_Success);
         },
         [&] { Ask(m_admin, kList); }, 2},
        {"no cache", [&] { Ask(m_admin, kList, "GET", &none); },
         [&] { Ask(m_admin, kList, "GET", &none); }, 2},
    };
    // The main menu settles the kept path first.
    Ask(m_admin, kMenu);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A write through the module starts each case from an empty cache.
        ASSERT_EQ(m_otherProcess->SetPasswordByName(u"pcplain", CSecret(u"Plain-Pass-7")),
                  NERR_Success);
        Ask(m_admin, kMenu);
        Ask(m_plain, kMenu);
        m_calls = 0;
        c.first();
        c.second();
        EXPECT_EQ(m_calls, c.calls);
    }
}

// A page from memory is the page the module wrote: status, headers, body.
TEST_F(PageCacheTest, AKeptPageIsTheModulesAnswer)
{
    Ask(m_admin, kMenu);
    CPageCache none(0);
    for (const char* query : {kMenu, kList, kDetail})
    {
        SCOPED_TRACE(query);
        const CHttpResponse built = Ask(m_admin, query);
        const CHttpResponse kept = Ask(m_admin, query);
        const CHttpResponse fresh = Ask(m_admin, query, "GET", &none);
        EXPECT_EQ(kept.status, fresh.status);
        EXPECT_EQ(kept.headers, fresh.headers);
        EXPECT_EQ(kept.body, fresh.body);
        EXPECT_EQ(built.body, fresh.body);
        EXPECT_GT(m_pages.BytesKept(), fresh.body.size());
    }
}

} // namespace
} // namespace varnholt::host
