// The real module, varnholt.so, in Debian's apache2 through mod_varnholt and
// the example configuration: what a logged-on browser gets, the host's
// guards and pages before Apache's logon, the account that each call runs
// as, and Apache's access log.
#include "tests/apache/ApacheServer.h"
#include "tests/host/ExtensionPathAttacks.h"
#include "tests/host/FramingAttacks.h"
#include "tests/host/HttpClient.h"
#include "tests/host/ModulePages.h"
#include "tests/host/StoreAccess.h"
#include "tests/host/TestModuleAnswers.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace varnholt::apache::test
{
namespace
{

using host::test::BasicAuthorization;
using host::test::CReply;
using host::test::CStoreAccess;
using host::test::kMainMenu;
using host::test::kMenuTarget;
using host::test::kNotImplemented;

// Each test sends HTTP requests to one Apache server shared by the whole suite and compares
// status, headers and page text. Requests go through Ask, which adds the Administrator's
// credentials, or through Anonymous, which sends just the headers it is given. Store opens the
// same database directly, so a change reported by a page can be checked without the page. Accounts
// and log lines stay on the shared server from one test to the next, so tests use account names of
// their own. The error page test stands apart and starts a second server, because it needs extra
// configuration.
constexpr const char* kHtml = "text/html; charset=UTF-8";

// The fixture's state is static because googletest makes a new fixture object for each test, while
// the server has to outlive them all.
class ApacheModuleTest : public ::testing::Test
{
protected:
    // Runs once, before the first test. A failed start is not reported here but in SetUp, where
    // every test then fails with the server's own explanation.
    static void SetUpTestSuite()
    {
        CApacheOptions options;
        options.extension = VARNHOLT_MODULE;
        server = new CApacheServer(options);
    }
    static void TearDownTestSuite()
    {
        // The store was opened on this server's database, so it is let go before the server. The
        // reset also makes Store() open the new database if the suite is set up again in the same
        // process, as with --gtest_repeat.
        store.reset();
        delete server;
        server = nullptr;
    }
    // A fatal failure here keeps googletest from running the test body, so the bodies may use the
    // server without checking it.
    void SetUp() override { ASSERT_TRUE(server->Started()) << server->Problem(); }

    // The headers are taken by value so that the credentials go into a copy. A caller should not
    // pass an Authorization header of its own, or the request would carry two; tests with other
    // credentials use Anonymous.
    static CReply Ask(const std::string& method, const std::string& target,
                      const std::string& body = "", std::vector<std::string> headers = {})
    {
        headers.push_back(server->AdminAuthorization());
        return Anonymous(method, target, body, headers);
    }
    // Adds no credentials itself, but the caller may put some in the headers, as the tests do to
    // log on as another account.
    static CReply Anonymous(const std::string& method, const std::string& target,
                            const std::string& body = "",
                            const std::vector<std::string>& headers = {})
    {
        return host::test::Request(server->Port(), method, target, body, headers);
    }
    // The query goes out as written, so the caller has to encode it: a space as a plus sign, a
    // slash as %2F.
    static CReply Get(const std::string& query) { return Ask("GET", "/varnholt?" + query); }
    // The server's database, opened from the test as its Administrator.
    static CStoreAccess& Store()
    {
        // Opened at the first use, when SetUp has already made sure that the server runs, and then
        // kept for the rest of the suite.
        if (!store)
            store = std::make_unique<CStoreAccess>(server->StorePath(), server->AdminPassword());
        return *store;
    }

    // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite.
    static CApacheServer* server;
    static std::unique_ptr<CStoreAccess> store;
};

CApacheServer* ApacheModuleTest::server = nullptr;
std::unique_ptr<CStoreAccess> ApacheModuleTest::store;

void ExpectHostHeaders(const CReply& reply)
{
    host::test::ExpectHostSecurityHeaders(reply);
    // A count of one catches a missing Content-Type as well as a second one added beside the
    // module's.
    EXPECT_EQ(reply.HeaderCount("Content-Type"), 1);
}

// An empty part counts as found, so an expectation has to name some text to mean anything.
bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(ApacheModuleTest, TheModulesPagesReachALoggedOnBrowser)
{
    struct
    {
        const char* name;
        const char* method;
        std::string target;
        const char* body;
        int status;
        std::string page; // the whole page, or a part of it
    } const cases[] = {
        {"main menu", "GET", kMenuTarget, "", 200, kMainMenu},
        {"command in the body", "POST", "/varnholt", "MfcISAPICommand=Display&DllName=%2Fvarnholt",
         200, kMainMenu},
        {"no command", "GET", "/varnholt", "", 501, kNotImplemented},
        {"parameter missing", "GET", "/varnholt?MfcISAPICommand=UserDetail&Buffer=UserSelection",
         "", 400, "HTTP Error 400"},
        // Only the mount is ever kept as the pages' path.
        {"the menu for another path", "GET", "/varnholt?MfcISAPICommand=Display&DllName=%2Fother",
         "", 200, kMainMenu},
        {"user list", "GET", "/varnholt?MfcISAPICommand=UserSelection", "", 200, "Administrator"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CReply reply = Ask(c.method, c.target, c.body);
        // A reply cut short ends the whole test, not just this case; the expectations below it let
        // the remaining cases run.
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status);
        // Containing the text is enough: the user list only has to name the Administrator
        // somewhere in its page.
        EXPECT_TRUE(reply.body == c.page || Has(reply.body, c.page)) << reply.body;
        EXPECT_EQ(reply.Header("Content-Type"), kHtml);
        // The declared length must be that of the body received, so a page that is changed on its
        // way out without a new length fails here.
        EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.body.size()));
        ExpectHostHeaders(reply);
    }
}

// Decided from the head before Apache asks for credentials, as `varnholt
// serve` decides them before its logon: a forged request learns nothing
// about the credentials it carries. Apache's own 401 carries the host's
// headers too.
TEST_F(ApacheModuleTest, TheHostsAnswersComeBeforeApachesLogon)
{
    // The first five cases carry no credentials and still expect 405, 404 or 403; if the logon
    // came first, each of them would get 401. The last four pass the host's guards and fail at the
    // logon.
    struct
    {
        const char* name;
        const char* method;
        std::string target;
        std::vector<std::string> headers;
        int status;
    } const cases[] = {
        {"PUT", "PUT", kMenuTarget, {}, 405},
        {"DELETE", "DELETE", kMenuTarget, {}, 405},
        {"below the mount", "GET", "/varnholt/more", {}, 404},
        {"from another site", "POST", "/varnholt", {"Sec-Fetch-Site: cross-site"}, 403},
        {"foreign origin", "POST", "/varnholt", {"Origin: http://evil.example"}, 403},
        {"no credentials", "GET", kMenuTarget, {}, 401},
        {"wrong password",
         "GET",
         kMenuTarget,
         {BasicAuthorization("Administrator", "not-the-password")},
         401},
        {"no such account", "GET", kMenuTarget, {BasicAuthorization("nobody-here", "x")}, 401},
        {"not Basic", "GET", kMenuTarget, {"Authorization: Bearer abc"}, 401},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CReply reply = Anonymous(c.method, c.target, "", c.headers);
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        ExpectHostHeaders(reply);
        // The challenge belongs to a 401 alone, since it makes a browser ask for a password. For
        // the other answers the header is expected to read as empty.
        EXPECT_EQ(reply.Header("WWW-Authenticate"),
                  c.status == 401 ? "Basic realm=\"Varnholt\"" : "");
        // HTTP requires a 405 to name the methods that are allowed; the 401, 403 and 404 answers
        // must not carry the list.
        EXPECT_EQ(reply.Header("Allow"), c.status == 405 ? "GET, POST" : "");
        EXPECT_FALSE(Has(reply.body, "NT Varnholt main selection"));
    }
}

TEST_F(ApacheModuleTest, TheSitesRootLeadsToTheMainMenu)
{
    // Sent without credentials: the redirect is given before any logon, and the logon follows at
    // its target.
    const CReply redirect = Anonymous("GET", "/");
    EXPECT_EQ(redirect.status, 302);
    // Only the end is compared, because the Location may be a full URL with scheme, host and port
    // in front of the path.
    EXPECT_TRUE(redirect.Header("Location").ends_with(kMenuTarget)) << redirect.Header("Location");
}

// One account is created, changed and deleted, each step building on the one before. It is gone at
// the end, so later tests on the shared server do not meet it.
TEST_F(ApacheModuleTest, AUserIsCreatedSavedAndDeletedThroughApache)
{
    // The main menu sets the path the pop-ups open.
    ASSERT_EQ(Ask("GET", kMenuTarget).status, 200);
    const CReply created = Get("MfcISAPICommand=UserDetailOption&Buffer=UserSelection&"
                               "Selection=saveuser&Username=apacheuser&Fullname=First+Name");
    EXPECT_EQ(created.status, 200);
    // The message stands in the page in URL-encoded form, with plus signs for spaces, so that is
    // the form to look for.
    EXPECT_TRUE(Has(created.body, "has+been+created")) << created.body;
    // With the angle brackets the name must be the whole text of an element; a longer name that
    // contains it would not match. The check after the deletion drops them, so that the name may
    // not appear in any form.
    EXPECT_TRUE(Has(Get("MfcISAPICommand=UserSelection").body, ">apacheuser<"));

    const CReply saved = Get("MfcISAPICommand=UserDetailOption&Buffer=UserDetail&Selection=save&"
                             "Username=apacheuser&Fullname=Second+Name&Description=Kept");
    EXPECT_EQ(saved.status, 200);
    EXPECT_TRUE(Has(saved.body, "has+been+modified")) << saved.body;
    // The values are read back by a new request, so they come from what was stored and not from an
    // echo of the save. The plus sign in Second+Name must have become a space.
    const CReply detail =
        Get("MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=apacheuser");
    EXPECT_TRUE(Has(detail.body, "VALUE=\"Second Name\"")) << detail.body;
    EXPECT_TRUE(Has(detail.body, "VALUE=\"Kept\"")) << detail.body;

    const CReply deleted =
        Get("MfcISAPICommand=DeleteUser&Buffer=UserSelection&Selection=apacheuser");
    EXPECT_EQ(deleted.status, 200);
    EXPECT_TRUE(Has(deleted.body, "has+been+deleted")) << deleted.body;
    EXPECT_FALSE(Has(Get("MfcISAPICommand=UserSelection").body, "apacheuser"));
    // The list page could merely leave the account out, so the database itself is asked as well.
    EXPECT_FALSE(Store().Exists("apacheuser"));
}

// Each call runs with the rights of the account that Apache logged on, not
// with some identity of the server's.
TEST_F(ApacheModuleTest, EveryCallRunsAsTheAccountThatLoggedOn)
{
    // This account stays in the shared database and is disabled at the end of the test, so no
    // other test can rely on logging on as clerk.
    ASSERT_EQ(Store().AddUser("clerk", "Clerk-Pass-1"), NERR_Success);
    const std::string clerk = BasicAuthorization("clerk", "Clerk-Pass-1");
    auto asClerk = [&](const std::string& query)
    { return Anonymous("GET", "/varnholt?" + query, "", {clerk}); };

    EXPECT_TRUE(Has(asClerk("MfcISAPICommand=UserSelection").body, ">clerk<"));
    const CReply refused =
        asClerk("MfcISAPICommand=DeleteUser&Buffer=UserSelection&Selection=Guest");
    // The module reports the refusal in a page sent with status 200, so the status does not tell
    // it from success. The message and the account that still exists do.
    EXPECT_EQ(refused.status, 200);
    EXPECT_TRUE(Has(refused.body, "Access+is+denied")) << refused.body;
    EXPECT_TRUE(Store().Exists("Guest"));
    // The line is picked by clerk as the logged user and by the request with its 200; an empty
    // result means that there is no such line.
    EXPECT_NE(server->AccessLogLine({" - clerk [", "Selection=Guest HTTP/1.1\" 200 "}), "");

    // An account that may not log on is told why, not asked again in vain.
    ASSERT_EQ(
        Store().Change("clerk", [](USER_INFO_3& user) { user.usri3_flags |= UF_ACCOUNTDISABLE; }),
        NERR_Success);
    // The same credentials worked a moment ago, so a 401 now shows that the account's state is
    // looked at again for a new request.
    const CReply disabled = asClerk("MfcISAPICommand=UserSelection");
    EXPECT_EQ(disabled.status, 401);
    EXPECT_TRUE(Has(disabled.body, "this account is disabled")) << disabled.body;
    ExpectHostHeaders(disabled);
    EXPECT_TRUE(Has(server->ErrorLog(), "user clerk: Logon refused: this account is disabled."));
}

TEST_F(ApacheModuleTest, TheAccessLogShowsTheUserAndTheModulesStatus)
{
    EXPECT_EQ(Get("MfcISAPICommand=GroupSelection").status, 200);
    // No command has this name, which gives the 501 and also a query that is easy to find again in
    // the log.
    EXPECT_EQ(Get("logged-501").status, 501);
    // A password sent in a URL is refused, and the log keeps no query of it.
    const std::string inUrl = "Password-In-The-Url-1";
    // Without credentials the request ends at Apache's logon. The value sent begins with inUrl, so
    // one search of the logs below covers this request and the next.
    EXPECT_EQ(Anonymous("GET", "/varnholt?MfcISAPICommand=ChangePassword&Buffer=" + inUrl +
                                   "-anonymous&Selection=Administrator")
                  .status,
              401);
    // The same command with valid credentials gets past the logon and is then refused for its
    // method.
    EXPECT_EQ(
        Get("MfcISAPICommand=ChangePassword&Buffer=" + inUrl + "&Selection=Administrator").status,
        405);
    const std::string wrong = "Wrong-Password-For-The-Log";
    EXPECT_EQ(
        Anonymous("GET", kMenuTarget, "", {BasicAuthorization("Administrator", wrong)}).status,
        401);
    // For each row, the text that follows the client's address, the request as logged, and the
    // status. The last two rows log the same bare path, so their search text includes the status
    // to tell the 401 from the 405.
    struct
    {
        const char* user;
        const char* request;
        const char* status;
    } const lines[] = {
        {" - Administrator [", "\"GET /varnholt?MfcISAPICommand=GroupSelection HTTP/1.1\"",
         " 200 "},
        {" - Administrator [", "\"GET /varnholt?logged-501 HTTP/1.1\"", " 501 "},
        // Apache's own 401 comes before the module could tell whether the
        // query holds a password: the log has the path alone.
        {" - - [", "\"GET /varnholt HTTP/1.1\" 401", " 401 "},
        {" - Administrator [", "\"GET /varnholt HTTP/1.1\" 405", " 405 "},
    };
    for (const auto& line : lines)
    {
        SCOPED_TRACE(line.request);
        // Only the request is searched for; user and status are compared afterwards, so that a
        // failure prints the line that was found.
        const std::string found = server->AccessLogLine({line.request});
        EXPECT_TRUE(found.starts_with("127.0.0.1" + std::string(line.user))) << found;
        EXPECT_TRUE(Has(found, line.status)) << found;
    }
    // The logs hold no password, not even of a failed logon.
    EXPECT_FALSE(Has(server->AccessLog(), server->AdminPassword()));
    EXPECT_FALSE(Has(server->ErrorLog(), server->AdminPassword()));
    EXPECT_FALSE(Has(server->AccessLog(), wrong));
    EXPECT_FALSE(Has(server->AccessLog(), inUrl));
    EXPECT_FALSE(Has(server->ErrorLog(), inUrl));
    EXPECT_FALSE(Has(server->ErrorLog(), wrong));
}

// Nothing any account sends moves the pages of any account off the mount.
TEST_F(ApacheModuleTest, NoRequestPointsThePagesFormsElsewhere)
{
    // A second account of its own, because clerk may be disabled by the time this test runs.
    ASSERT_EQ(Store().AddUser("pathclerk", "Clerk-Pass-1"), NERR_Success);
    host::test::ExpectNoAttackMovesThePages(
        [](int account, const std::string& method, const std::string& target,
           const std::string& body)
        {
            // Account 0 is the Administrator and any other number the ordinary account, so the
            // shared attacks are tried with both kinds of rights.
            const std::string credentials = account == 0
                                                ? server->AdminAuthorization()
                                                : BasicAuthorization("pathclerk", "Clerk-Pass-1");
            return Anonymous(method, target, body, {credentials});
        });
}

TEST_F(ApacheModuleTest, AmbiguousFramingIsRefusedAndNothingHiddenRuns)
{
    // The attacks are written as raw bytes, so their Host value has to be this server's address
    // with the port it runs on.
    const std::string host = "127.0.0.1:" + std::to_string(server->Port());
    for (const auto& attack : host::test::FramingAttacks(host, server->AdminAuthorization()))
    {
        SCOPED_TRACE(attack.name);
        // Each attack gets a new connection, since bytes left over from one would be read as the
        // start of the next.
        host::test::CConnection connection(server->Port(), 3000);
        ASSERT_TRUE(connection.Connected());
        connection.Send(attack.bytes);
        const CReply reply = connection.Read();
        ASSERT_TRUE(reply.complete);
        // A nonzero apacheStatus replaces the general one where Apache answers differently; zero
        // means that the general status holds here too.
        EXPECT_EQ(reply.status, attack.apacheStatus ? attack.apacheStatus : attack.status)
            << reply.body;
        EXPECT_EQ(reply.Header("X-Frame-Options"), "DENY");
        EXPECT_EQ(reply.Header("Content-Security-Policy"), "frame-ancestors 'none'");
        // The end of the connection is checked only where both flags ask for it; for the other
        // attacks the test says nothing about it.
        if (attack.closes && attack.apacheCloses)
        {
            EXPECT_TRUE(connection.ClosedWithin(3000));
        }
    }
    // Looked up once after all attacks: a hidden request that ran in any of them would have left
    // this account behind.
    EXPECT_FALSE(Store().Exists("smuggled"));
}

// A site with error pages of its own: Apache serves them as requests of
// their own, for the failed one, and they still carry the host's headers
// where the failed request was the module's or never reached a location.
TEST(ApacheErrorDocuments, ASitesOwnErrorPagesKeepTheHostsHeaders)
{
    CApacheOptions options;
    options.extension = VARNHOLT_MODULE;
    options.extraConfig = "Alias /err.html @FOLDER@/err.html\n"
                          "ErrorDocument 400 /err.html\nErrorDocument 413 /err.html\n";
    CApacheServer server(options);
    ASSERT_TRUE(server.Started()) << server.Problem();
    {
        // Written after the start, since the folder's name comes from the server. The block closes
        // the stream, so the page is complete on disk before the first request asks for it.
        std::ofstream page(server.Folder() + "/err.html");
        page << "<html><body>Something went wrong.</body></html>\n";
    }
    // Makes the page readable to Apache's own account whatever umask the test runs with.
    chmod((server.Folder() + "/err.html").c_str(), 0644);
    // Ends with its own line break so that the next header can follow directly. The authorization
    // line has none, which is why the last case puts one after it.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
    // The first two requests fail while their head is read, before any location is chosen. The
    // third has a valid head for the module and fails in its body, where zz is not a hexadecimal
    // chunk size.
    struct
    {
        const char* name;
        std::string bytes;
        int status;
    } const cases[] = {
        {"a length that is no number",
         "GET /varnholt HTTP/1.1\r\n" + host + "Content-Length: abc\r\n\r\n", 400},
        {"a header without a colon", "GET /varnholt HTTP/1.1\r\n" + host + "NoColon\r\n\r\n", 400},
        {"a bad chunk of the module's request",
         "POST /varnholt HTTP/1.1\r\n" + host + server.AdminAuthorization() +
             "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\nzz\r\n",
         400},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        host::test::CConnection connection(server.Port(), 5000);
        ASSERT_TRUE(connection.Connected());
        connection.Send(c.bytes);
        const CReply reply = connection.Read();
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status);
        // Proves that the site's page was served, so the headers checked next belong to that page
        // and not to a built-in error.
        EXPECT_NE(reply.body.find("Something went wrong."), std::string::npos) << reply.body;
        EXPECT_EQ(reply.Header("X-Frame-Options"), "DENY");
        EXPECT_EQ(reply.Header("Content-Security-Policy"), "frame-ancestors 'none'");
        EXPECT_EQ(reply.Header("Referrer-Policy"), "same-origin");
    }
    // TRACE would echo the request, its credentials included.
    const CReply trace =
        host::test::Request(server.Port(), "TRACE", "/varnholt", "", {server.AdminAuthorization()});
    EXPECT_EQ(trace.status, 405);
    // The header's name is enough to look for: an echo of the request would contain it.
    EXPECT_EQ(trace.body.find("Authorization"), std::string::npos);
}

} // namespace
} // namespace varnholt::apache::test
