// The request block and the response as mod_varnholt makes them from
// Apache's request record, seen by the host's test module: the raw query,
// the path, the body through lpbData and ReadClient, the server variables,
// the module's status and headers under the host's policy, the account each
// call runs as, the module's life in a server child, and TLS.
#include "tests/apache/ApacheServer.h"
#include "tests/host/HttpClient.h"
#include "tests/host/StoreAccess.h"
#include "tests/host/TestModuleAnswers.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace varnholt::apache::test
{
namespace
{

using host::test::BasicAuthorization;
using host::test::CConnection;
using host::test::ChunkedBody;
using host::test::CReply;
using host::test::CStoreAccess;
using host::test::ExpectBodySplit;
using host::test::ExpectHostSecurityHeaders;
using host::test::PatternBody;

// Sends requests through Apache to the host's test module, where the query picks what the module
// does, such as echo, status, body, vars or adduser, and the answer shows what it was given. The
// fixture's tests share one server, and the expected answers come from constants and helpers in
// host::test. Requests go through Ask, or are written by hand on a CConnection where framing or
// reuse of the connection matters. The tests for the child's end and for TLS start servers of
// their own, because one has to stop its server and the other needs a different site.
CApacheOptions TestModule()
{
    CApacheOptions options;
    options.extension = VARNHOLT_TEST_MODULE;
    return options;
}

// Keeps one server for the suite. A failed start shows up in SetUp, which stops each test before
// its body can use the server.
class ApacheRequestBlockTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = new CApacheServer(TestModule()); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->Started()) << server->Problem(); }

    static unsigned Port() { return server->Port(); }
    static CReply Ask(const std::string& method, const std::string& target,
                      const std::string& body = "", std::vector<std::string> headers = {})
    {
        headers.push_back(server->AdminAuthorization());
        return host::test::Request(Port(), method, target, body, headers);
    }
    // For requests written by hand: the credentials as a complete header line, with the line break
    // that Ask leaves to Request.
    static std::string AuthLine() { return server->AdminAuthorization() + "\r\n"; }

    static CApacheServer* server;
};

CApacheServer* ApacheRequestBlockTest::server = nullptr;

// Checks the length where the other file's helper checks the type: exactly one Content-Length,
// equal to the size of the body received.
void ExpectHostHeaders(const CReply& reply)
{
    ExpectHostSecurityHeaders(reply);
    EXPECT_EQ(reply.HeaderCount("Content-Length"), 1);
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.body.size()));
}

TEST_F(ApacheRequestBlockTest, TheModuleGetsTheRawQueryAndThePath)
{
    const CReply reply = Ask("GET", host::test::kEchoTarget);
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, host::test::kEchoAnswer);
    EXPECT_EQ(reply.Header("Content-Type"), "text/plain");
    // A header of the module's own, which has to get through beside those that the host adds.
    EXPECT_EQ(reply.Header("X-Test-Module"), "yes");
    ExpectHostHeaders(reply);
}

TEST_F(ApacheRequestBlockTest, TheModulesStatusAndHeadersGoOutUnderTheHostsPolicy)
{
    // The query selects the module's behaviour, and the rows range from a page with status 200 to
    // a call that leaves no answer, for which the host supplies a 500 page.
    struct
    {
        const char* query;
        int status;
        const char* contentType;
        const char* body; // null: the host's page of that status
    } const cases[] = {
        {"bare", 200, "text/html; charset=UTF-8", "<p>bare</p>"},
        {"override", 200, "text/plain", "override"},
        {"status", 404, "text/html; charset=UTF-8", "<p>missing</p>"},
        {"unknown", 501, "text/plain", "unknown unknown"},
        {"nothing", 500, "text/html; charset=UTF-8", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.query);
        const CReply reply = Ask("GET", std::string("/varnholt?") + c.query);
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.Header("Content-Type"), c.contentType);
        if (c.body)
        {
            EXPECT_EQ(reply.body, c.body);
        }
        else
        {
            EXPECT_NE(reply.body.find("500 Internal Server Error"), std::string::npos);
        }
        ExpectHostHeaders(reply);
        // The status the module left is the one Apache logs.
        EXPECT_NE(server->AccessLogLine({std::string("GET /varnholt?") + c.query + " HTTP/1.1\" " +
                                         std::to_string(c.status) + " "}),
                  "");
    }
}

TEST_F(ApacheRequestBlockTest, TheBodyReachesTheModuleWholeThroughLpbDataAndReadClient)
{
    // Sends the same body either with a declared length or in chunks, on a new connection each
    // time, and returns the module's account of what it received.
    auto post = [](const std::string& body, bool chunked)
    {
        CConnection connection(Port());
        const std::string framing =
            chunked ? "Transfer-Encoding: chunked\r\n\r\n" + ChunkedBody(body, 10000)
                    : "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        connection.Send("POST /varnholt?body HTTP/1.1\r\nHost: 127.0.0.1\r\n" + AuthLine() +
                        framing);
        return connection.Read();
    };
    for (const auto& c : host::test::kBodySplits)
    {
        SCOPED_TRACE(c.size);
        const std::string body = PatternBody(c.size);
        // In ISAPI lpbData holds the first bytes of a body and ReadClient fetches the rest, so
        // each size comes with the split expected for it.
        ExpectBodySplit(post(body, false), body, c.split);
    }
    // A chunked request declares no length in its head, so it has an expected split of its own.
    const std::string body = PatternBody(host::test::kChunkedBodySplit.size);
    ExpectBodySplit(post(body, true), body, host::test::kChunkedBodySplit.split);
}

TEST_F(ApacheRequestBlockTest, ABodyOverTheLimitGets413AndTheServerStaysUp)
{
    {
        CConnection connection(Port());
        // 1048577 is one byte more than 1 MiB (1024 * 1024 = 1048576). No byte of the body is
        // sent, so the 413 has to come from the declared length alone.
        ASSERT_TRUE(connection.Send("POST /varnholt?body HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                    AuthLine() + "Content-Length: 1048577\r\n\r\n"));
        const CReply reply = connection.Read();
        EXPECT_EQ(reply.status, 413);
        ExpectHostHeaders(reply);
    }
    {
        // Undeclared: refused once it has outgrown the limit.
        CConnection connection(Port());
        // The result of Send is not asserted here, since the server may refuse and close while the
        // rest of the body is still being written.
        connection.Send("POST /varnholt?body HTTP/1.1\r\nHost: 127.0.0.1\r\n" + AuthLine() +
                        "Transfer-Encoding: chunked\r\n\r\n" +
                        ChunkedBody(PatternBody(1048577), 10000));
        const CReply reply = connection.Read();
        EXPECT_EQ(reply.status, 413);
        ExpectHostHeaders(reply);
    }
    // A normal request on a new connection shows that the refusals did not take the server down.
    EXPECT_EQ(Ask("GET", "/varnholt?echo").status, 200);
}

TEST_F(ApacheRequestBlockTest, ServerVariablesComeFromTheRequestRecord)
{
    // Ask adds the credentials to a copy of the shared headers. The expected answer is built with
    // this server's port, which differs from run to run.
    const CReply reply = Ask("POST", host::test::kVariablesTarget, host::test::kVariablesBody,
                             host::test::kVariablesHeaders);
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.body, host::test::VariablesAnswer(Port()));
}

// Apache ends a connection after a 400, 500 or 501 whoever made it; other
// answers, the host's own included, leave it open.
TEST_F(ApacheRequestBlockTest, OneConnectionCarriesSeveralRequests)
{
    // The order matters: the 500 comes last because the connection ends after it. One 404 is the
    // host's, for a path below the mount, the other is the module's own status.
    struct
    {
        const char* target;
        int status;
    } const cases[] = {
        {"/varnholt?echo&n=1", 200}, {"/varnholt/below", 404},   {"/varnholt?status", 404},
        {"/varnholt?override", 200}, {"/varnholt?nothing", 500},
    };
    // Opened once, outside the loop, so each request can succeed only if the one before left the
    // connection usable.
    CConnection connection(Port());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        ASSERT_TRUE(connection.Send(std::string("GET ") + c.target +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + AuthLine() + "\r\n"));
        const CReply reply = connection.Read();
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status);
        // HTTP/1.1 keeps a connection open by default, so no Connection header is expected until
        // the 500 announces the close.
        EXPECT_EQ(reply.Header("Connection"), c.status == 500 ? "close" : "");
    }
}

// The store's own check of rights answers: an ordinary account may not add
// one, the Administrator may.
TEST_F(ApacheRequestBlockTest, TheCallRunsAsTheAccountApacheAuthenticated)
{
    {
        // The block closes the test's own access to the database before the module is asked to
        // change it.
        CStoreAccess store(server->StorePath(), server->AdminPassword());
        ASSERT_EQ(store.AddUser("ordinary", "Ordinary-Pass-1"), NERR_Success);
    }
    const CReply ordinary =
        host::test::Request(Port(), "GET", "/varnholt?adduser&name=byordinary", "",
                            {BasicAuthorization("ordinary", "Ordinary-Pass-1")});
    // The module returns the API's result as a number. ERROR_ACCESS_DENIED is 5, so the body reads
    // result=5, while success is 0.
    EXPECT_EQ(ordinary.body, "result=" + std::to_string(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Ask("GET", "/varnholt?adduser&name=byadmin").body, "result=0");
    // The first 31 characters are the AUTH_USER line, 19 with its line break, and the 12 of
    // \"REMOTE_USER=\". The rest of the variables are not compared here.
    EXPECT_EQ(host::test::Request(Port(), "GET", "/varnholt?vars", "",
                                  {BasicAuthorization("ordinary", "Ordinary-Pass-1")})
                  .body.substr(0, 31),
              "AUTH_USER=ordinary\nREMOTE_USER=");
}

TEST(ApacheChild, LoadsTheModuleOnceAndTerminatesItWhenTheChildEnds)
{
    CApacheOptions options = TestModule();
    // In the database's folder, which the children may write.
    options.environment = {"VARNHOLT_TEST_MODULE_MARKER=@FOLDER@/db/marker"};
    CApacheServer server(options);
    ASSERT_TRUE(server.Started()) << server.Problem();
    const std::string marker = server.Folder() + "/db/marker";
    // Several requests, so that a single version line in the marker means one load for the child
    // and not one for each request.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(host::test::Request(server.Port(), "GET", "/varnholt?echo", "",
                                      {server.AdminAuthorization()})
                      .status,
                  200);
    // The terminate line is written when the child ends, so the server has to be stopped before
    // the marker is read.
    server.Stop();
    std::FILE* file = std::fopen(marker.c_str(), "r");
    ASSERT_NE(file, nullptr) << server.ErrorLog();
    char text[256] = {};
    // Reads up to 255 bytes, far more than the expected text, so extra lines from a second load
    // would show up in the comparison.
    const std::size_t size = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    // One child: one GetExtensionVersion, one TerminateExtension with no
    // request running, HSE_TERM_MUST_UNLOAD.
    EXPECT_EQ(std::string(text, size), "version 1\nterminate flags=2 active=0\n");
}

// The example's TLS site: HTTPS reaches the module as such, and the
// cross-site guard takes the https origin as the server's own.
TEST(ApacheTls, TheExamplesTlsSiteServesTheModule)
{
    CApacheOptions options = TestModule();
    options.tls = true;
    CApacheServer server(options);
    ASSERT_TRUE(server.Started()) << server.Problem();
    const std::string origin = "https://127.0.0.1:" + std::to_string(server.Port());
    // Runs curl through the shell and returns its output, error messages included, so that a
    // failed expectation can show them. The -k option accepts the test site's certificate, and the
    // time limit keeps a stuck server from hanging the test. Arguments with ? or & need quotes of
    // their own.
    auto curl = [&](const std::string& arguments)
    {
        const std::string command =
            "curl -sk --max-time 10 -u 'Administrator:" + server.AdminPassword() + "' " +
            arguments + " 2>&1";
        std::string out;
        // If the command cannot be started, the result is empty, which fails each of the
        // expectations below.
        if (std::FILE* pipe = ::popen(command.c_str(), "r"))
        {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                out.append(buffer, n);
            ::pclose(pipe);
        }
        return out;
    };
    const std::string vars = curl("'" + origin + "/varnholt?vars'");
    EXPECT_NE(vars.find("HTTPS=on\n"), std::string::npos) << vars;
    EXPECT_NE(vars.find("SERVER_PORT=" + std::to_string(server.Port())), std::string::npos);
    // With the page thrown away and -w printing the code, the output is the status alone. The -d
    // option makes it a POST, a request that the cross-site guard has to judge by its Origin.
    const std::string own = curl("-o /dev/null -w '%{http_code}' -H 'Origin: " + origin +
                                 "' -d x=1 '" + origin + "/varnholt?echo'");
    EXPECT_EQ(own, "200");
    // Same host and port as before, with only the scheme changed: http and https are different
    // origins, so this one counts as another site.
    const std::string foreign =
        curl("-o /dev/null -w '%{http_code}' -H 'Origin: http://127.0.0.1:" +
             std::to_string(server.Port()) + "' -d x=1 '" + origin + "/varnholt?echo'");
    EXPECT_EQ(foreign, "403");
}

} // namespace
} // namespace varnholt::apache::test
