// The real module, varnholt.so, behind the real program: what a browser that
// has logged on gets, and what the cross-site guard lets through to it.
#include "tests/host/HttpClient.h"
#include "tests/host/ModulePages.h"
#include "tests/host/ServerProcess.h"

#include <gtest/gtest.h>

namespace varnholt::host::test
{
namespace
{

// One server process serves the whole suite, and each test speaks to it over HTTP through the
// shared pointer. Whatever state the server keeps therefore carries over from test to test, so a
// new test must not depend on a fresh start or on the order of the tests.
class ModuleServeTest : public ::testing::Test
{
protected:
    // GoogleTest runs this once before the first test of the suite. Whether the start succeeded is
    // not checked here but in SetUp, before each test.
    static void SetUpTestSuite() { server = new CServerProcess({"--module", VARNHOLT_MODULE}); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on to
    // use the port of a server that did not start. The first line is printed to show the reason.
    void SetUp() override { ASSERT_TRUE(server->Started()) << server->FirstLine(); }

    // Sends the request as the logged on administrator. The headers are taken by value, so adding
    // the authorization leaves the caller's list as it was. Tests that need an anonymous request
    // call Request directly.
    static CReply Ask(const std::string& method, const std::string& target,
                      const std::string& body = "", std::vector<std::string> headers = {})
    {
        headers.push_back(server->AdminAuthorization());
        return Request(server->Port(), method, target, body, headers);
    }
    // An origin is scheme, host and port together, so the port the server really listens on has to
    // be part of it.
    static std::string OwnOrigin() { return "http://127.0.0.1:" + std::to_string(server->Port()); }

    static CServerProcess* server;
};

CServerProcess* ModuleServeTest::server = nullptr;

// Holds for the module's pages and for the guard's refusals alike, so both kinds of test call it.
// The checks are EXPECT ones: a failure is recorded and the caller carries on with its next case.
void ExpectHostHeaders(const CReply& reply)
{
    EXPECT_EQ(reply.Header("X-Frame-Options"), "DENY");
    EXPECT_EQ(reply.Header("Content-Security-Policy"), "frame-ancestors 'none'");
    EXPECT_EQ(reply.Header("Referrer-Policy"), "same-origin");
    // The count catches a type sent twice, which reading the header's value alone might not show.
    EXPECT_EQ(reply.HeaderCount("Content-Type"), 1);
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.body.size()));
}

TEST_F(ModuleServeTest, TheModuleAnswersALoggedOnBrowser)
{
    struct
    {
        const char* name;
        const char* method;
        std::string target;
        const char* body;
        int status;
        // A reference is enough because the pages are strings at namespace scope and outlive the
        // table. A string literal here would make a temporary instead.
        const std::string& page;
    } const cases[] = {
        {"main menu", "GET", kMenuTarget, "", 200, kMainMenu},
        {"empty query", "GET", "/varnholt", "", 501, kNotImplemented},
        {"command in the body", "POST", "/varnholt", "MfcISAPICommand=Display&DllName=%2Fvarnholt",
         200, kMainMenu},
        {"command as the query, parameters in the body", "POST", "/varnholt?Display",
         "DllName=%2Fvarnholt", 200, kMainMenu},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CReply reply = Ask(c.method, c.target, c.body);
        // A reply cut short ends the whole test, since comparing its status or body would only add
        // misleading failures.
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=UTF-8");
        EXPECT_EQ(reply.body, c.page);
        ExpectHostHeaders(reply);
    }
}

// A browser that goes back to a full page must load it anew so that its
// script runs; the launch script of a pop-up goes out as the module wrote it.
TEST_F(ModuleServeTest, FullPagesAreNotKeptLaunchScriptsGoOutAsWritten)
{
    // The flag decides all three expectations. With true, the body must not start with a script
    // tag and both cache headers must be set; with false, as for the launch script, the body must
    // start with it and both headers must read as empty.
    struct
    {
        const char* name;
        std::string target;
        bool fullPage;
    } const cases[] = {
        {"main menu", kMenuTarget, true},
        {"error page of the module", "/varnholt?MfcISAPICommand=Nothing", true},
        {"launch script",
         "/varnholt?MfcISAPICommand=UserDetailOption&Buffer=UserDetail&Selection=hours", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CReply reply = Ask("GET", c.target);
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.body.starts_with("<SCRIPT>"), !c.fullPage);
        EXPECT_EQ(reply.Header("Cache-Control"), c.fullPage ? "no-store" : "");
        // The inner quotes belong to the header's value: the standard defines its directives as
        // quoted strings.
        EXPECT_EQ(reply.Header("Clear-Site-Data"), c.fullPage ? "\"cache\"" : "");
    }
}

TEST_F(ModuleServeTest, TheRootLeadsToTheMainMenuAfterLogon)
{
    // Sent without credentials, so the redirect itself must not ask for a logon. The challenge
    // comes only at the address it leads to, and the same address then gives the menu once
    // credentials are added.
    const CReply redirect = Request(server->Port(), "GET", "/");
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.Header("Location"), kMenuTarget);
    const CReply anonymous = Request(server->Port(), "GET", redirect.Header("Location"));
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(anonymous.Header("WWW-Authenticate"), "Basic realm=\"Varnholt\"");
    EXPECT_EQ(Ask("GET", redirect.Header("Location")).body, kMainMenu);
}

TEST_F(ModuleServeTest, RequestsFromAnotherSitesPagesAreRefusedButALinkToTheMenuWorks)
{
    // What a browser sends when a user follows a link on another site in a top-level window. The
    // frame and script cases below keep the site but change mode and destination, and are refused
    // for the same menu address.
    const std::vector<std::string> crossNavigation = {
        "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"};
    const std::string crossSite = "Sec-Fetch-Site: cross-site";
    const std::string menuBody = "MfcISAPICommand=Display&DllName=%2Fvarnholt";
    struct
    {
        const char* name;
        const char* method;
        std::string target;
        std::string body;
        std::vector<std::string> headers;
        int status;
    } const cases[] = {
        {"link to the menu", "GET", kMenuTarget, "", crossNavigation, 200},
        {"link to the menu, older browser",
         "GET",
         kMenuTarget,
         "",
         {"Origin: http://evil.example"},
         200},
        {"link to the menu, raw path", "GET", "/varnholt?MfcISAPICommand=Display&DllName=/varnholt",
         "", crossNavigation, 200},
        // Only the menu's own address passes, byte for byte: the guard never
        // reads a query the way the module does.
        {"link to the menu, lower case", "GET",
         "/varnholt?mfcisapicommand=display&DllName=%2Fvarnholt", "", crossNavigation, 403},
        {"bare command", "GET", "/varnholt?Display&DllName=%2Fvarnholt", "", crossNavigation, 403},
        {"same-site page",
         "GET",
         "/varnholt?MfcISAPICommand=UserSelection",
         "",
         {"Sec-Fetch-Site: same-site"},
         403},
        {"referer of another port",
         "GET",
         "/varnholt?MfcISAPICommand=UserSelection",
         "",
         {"Referer: http://127.0.0.1:1/x"},
         403},
        {"same origin post",
         "POST",
         "/varnholt",
         menuBody,
         {"Sec-Fetch-Site: same-origin", "Origin: " + OwnOrigin()},
         200},
        {"own origin, other case",
         "POST",
         "/varnholt",
         menuBody,
         {"Origin: HTTP://127.0.0.1:" + std::to_string(server->Port())},
         200},
        {"posted form", "POST", "/varnholt", menuBody, {crossSite}, 403},
        {"posted to Display", "POST", kMenuTarget, "", {crossSite}, 403},
        {"foreign origin post",
         "POST",
         "/varnholt",
         menuBody,
         {"Origin: http://evil.example"},
         403},
        {"origin of another port",
         "POST",
         "/varnholt",
         menuBody,
         {"Origin: http://127.0.0.1:1"},
         403},
        {"opaque origin", "POST", "/varnholt", menuBody, {"Origin: null"}, 403},
        {"other command", "GET", "/varnholt?MfcISAPICommand=UserSelection", "", crossNavigation,
         403},
        {"no command", "GET", "/varnholt", "", crossNavigation, 403},
        {"command hidden after the menu", "GET", "/varnholt?DllName=x&MfcISAPICommand=Display", "",
         crossNavigation, 403},
        {"menu in a frame",
         "GET",
         kMenuTarget,
         "",
         {crossSite, "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: iframe"},
         403},
        {"menu fetched by script",
         "GET",
         kMenuTarget,
         "",
         {crossSite, "Sec-Fetch-Mode: cors", "Sec-Fetch-Dest: empty"},
         403},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CReply reply = Ask(c.method, c.target, c.body, c.headers);
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status);
        ExpectHostHeaders(reply);
        if (c.status == 403)
        {
            // The wording ties the 403 to the cross-site guard, so a refusal for some other reason
            // does not pass for it.
            EXPECT_NE(reply.body.find("another site"), std::string::npos) << reply.body;
        }
    }
}

TEST_F(ModuleServeTest, TheGuardComesBeforeLogon)
{
    // A forged request learns nothing about the credentials it carries.
    const CReply reply =
        Request(server->Port(), "POST", "/varnholt", "x=1", {"Sec-Fetch-Site: cross-site"});
    // The request carries no authorization at all. If logon were checked first, the answer would
    // be 401 with a Basic challenge, as for the anonymous menu request, and a browser could then
    // prompt for a password on behalf of the other site.
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.Header("WWW-Authenticate"), "");
}

} // namespace
} // namespace varnholt::host::test
