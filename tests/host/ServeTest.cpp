// The real `varnholt` program on a loopback port, with the test module
// mounted at /varnholt.
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/TestModuleAnswers.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace varnholt::host::test
{
namespace
{

// Drives the server program from outside, through sockets, signals, command lines and files, and
// checks what a client or an operator gets back. The ServeTest cases share one process, so each
// must leave it able to serve the next; cases that stop the server or need other options start
// their own. Ask() sends one request with the administrator's credentials, and CConnection is used
// where exact bytes or the reuse of a connection matter. The log tests either stop the server
// before they read the file or, where it must stay up, poll the file until a deadline.
constexpr int kExitTimeoutMs = 15000;

class ServeTest : public ::testing::Test
{
protected:
    // SeveralRequestsRunAtOnce depends on the four threads, since it holds four slow calls in the
    // module together. The pointer is set even if the program did not start; SetUp() checks that.
    static void SetUpTestSuite() { server = new CServerProcess({"--threads", "4"}); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // A fatal failure here makes the framework skip the test's body, so no request goes to a
    // server that is not there.
    void SetUp() override { ASSERT_TRUE(server->Started()) << server->FirstLine(); }

    static unsigned Port() { return server->Port(); }
    // A request as the logged-on Administrator.
    static CReply Ask(const std::string& method, const std::string& target,
                      const std::string& body = "", std::vector<std::string> headers = {})
    {
        // The list is this call's own copy, so the credentials do not end up in the headers of a
        // caller's table.
        headers.push_back(server->AdminAuthorization());
        return Request(Port(), method, target, body, headers);
    }
    // One header line with its line end, for requests written by hand. The empty line that ends
    // the head is left to the caller.
    static std::string AuthLine() { return server->AdminAuthorization() + "\r\n"; }
    static CServerProcess* server;
};

CServerProcess* ServeTest::server = nullptr;

// Holds for the module's answers as well as for the host's own. The length must equal the body
// received, so this does not suit an answer to HEAD, whose length may describe a body that is not
// sent.
void ExpectHostHeaders(const CReply& reply)
{
    ExpectHostSecurityHeaders(reply);
    EXPECT_FALSE(reply.Header("Date").empty());
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.body.size()));
}

TEST_F(ServeTest, GetReachesTheModuleWithTheRawQueryAndReturnsItsResponse)
{
    const CReply reply = Ask("GET", kEchoTarget);
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, kEchoAnswer);
    EXPECT_EQ(reply.Header("Content-Type"), "text/plain");
    EXPECT_EQ(reply.Header("X-Test-Module"), "yes");
    ExpectHostHeaders(reply);
}

TEST_F(ServeTest, HostHeadersWinOverTheModulesAndContentTypeDefaultsToHtml)
{
    // The first query gets the host's default content type. The second keeps the text/plain of its
    // own, while the headers that belong to the host must still come out as the host sets them.
    struct
    {
        const char* query;
        const char* contentType;
        const char* body;
    } const cases[] = {
        {"bare", "text/html; charset=UTF-8", "<p>bare</p>"},
        {"override", "text/plain", "override"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.query);
        const CReply reply = Ask("GET", std::string("/varnholt?") + c.query);
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.Header("Content-Type"), c.contentType);
        // With two lengths a client could not tell where the body ends, so the host's header has
        // to replace the module's and not stand beside it.
        EXPECT_EQ(reply.HeaderCount("Content-Length"), 1);
        ExpectHostHeaders(reply);
    }
}

TEST_F(ServeTest, ModuleStatusPassesThrough)
{
    const CReply reply = Ask("GET", "/varnholt?status");
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, 404);
    // The body tells this 404 from the one the host gives for an unknown path: the module ran, and
    // its page was kept.
    EXPECT_EQ(reply.body, "<p>missing</p>");
}

TEST_F(ServeTest, ModuleThatSendsNothingGets500)
{
    const CReply reply = Ask("POST", "/varnholt?nothing", "a=b");
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=UTF-8");
    // With nothing from the module to pass on, the host writes a page of its own, so the client
    // still gets a complete answer.
    EXPECT_NE(reply.body.find("500 Internal Server Error"), std::string::npos);
    ExpectHostHeaders(reply);
}

TEST_F(ServeTest, OtherMethodsAre405WithAllow)
{
    // Method names are case-sensitive in HTTP, so "get" is refused just as PUT is.
    for (const char* method : {"HEAD", "PUT", "DELETE", "OPTIONS", "PATCH", "get"})
    {
        SCOPED_TRACE(method);
        const CReply reply = Ask(method, "/varnholt?echo");
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, 405);
        EXPECT_EQ(reply.Header("Allow"), "GET, POST");
    }
}

TEST_F(ServeTest, RootRedirectsToTheMainMenuAndOtherPathsAre404)
{
    // The root matches with or without a query. The mount must match as a whole path and not as a
    // prefix: both "/varnholt/more" and "/varnholtx" begin with it and still get 404.
    struct
    {
        const char* target;
        int status;
    } const cases[] = {
        {"/", 302},
        {"/?x=1", 302},
        {"/other", 404},
        {"/varnholt/more", 404},
        {"/varnholtx?echo", 404},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        const CReply reply = Ask("GET", c.target);
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status);
        ExpectHostHeaders(reply);
        if (c.status == 302)
        {
            // The mount stands here twice: as the path, and in the query with its slash escaped as
            // %2F.
            EXPECT_EQ(reply.Header("Location"),
                      "/varnholt?MfcISAPICommand=Display&DllName=%2Fvarnholt");
        }
    }
}

TEST_F(ServeTest, PostBodyReachesTheModuleWholeThroughLpbDataAndReadClient)
{
    // ISAPI hands a module the first part of a body in lpbData and leaves the rest to ReadClient.
    // Each entry pairs a size with the division expected, and the body is compared too, so a gap
    // or a repeat where the parts meet would show.
    for (const auto& c : kBodySplits)
    {
        SCOPED_TRACE(c.size);
        const std::string body = PatternBody(c.size);
        ExpectBodySplit(Ask("POST", "/varnholt?body", body), body, c.split);
    }
}

// A chunked request declares no length, so the host learns the size only while reading. authLine
// must bring its own line end, as AuthLine() does, because the next header follows it directly.
std::string ChunkedPost(unsigned port, const std::string& authLine, const std::string& body)
{
    return "POST /varnholt?body HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           authLine + "Transfer-Encoding: chunked\r\n\r\n" + ChunkedBody(body, 10000);
}

TEST_F(ServeTest, ChunkedBodyWithinTheLimitReachesTheModule)
{
    const std::string body = PatternBody(kChunkedBodySplit.size);
    CConnection connection(Port());
    ASSERT_TRUE(connection.Send(ChunkedPost(Port(), AuthLine(), body)));
    ExpectBodySplit(connection.Read(), body, kChunkedBodySplit.split);
}

TEST_F(ServeTest, OversizeBodiesGet413AndTheServerStaysUp)
{
    {
        // Declared too large: refused from the head, before the body is sent.
        CConnection connection(Port());
        // 1048577 is one byte more than 1 MiB (1048576). The request carries no credentials
        // either, so a 413 instead of a 401 shows that the size is judged before the logon.
        ASSERT_TRUE(connection.Send("POST /varnholt?body HTTP/1.1\r\nHost: x\r\n"
                                    "Content-Length: 1048577\r\n\r\n"));
        const CReply reply = connection.Read();
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, 413);
        ExpectHostHeaders(reply);
    }
    {
        CConnection connection(Port());
        // This length is far beyond what 64 bits can hold (about 1.8e19). It must count as too
        // large and not wrap round to a small number that would pass.
        ASSERT_TRUE(connection.Send("POST /varnholt?body HTTP/1.1\r\nHost: x\r\n"
                                    "Content-Length: 99999999999999999999999\r\n\r\n"));
        EXPECT_EQ(connection.Read().status, 413);
    }
    {
        // Undeclared: refused once it has outgrown the limit.
        CConnection connection(Port());
        // The result of sending is not checked: the server may answer and close before the last
        // chunk has left, and a failed write is then part of the refusal.
        connection.Send(ChunkedPost(Port(), AuthLine(), PatternBody(1048577)));
        const CReply reply = connection.Read();
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, 413);
    }
    const CReply after = Ask("GET", "/varnholt?echo");
    EXPECT_EQ(after.status, 200);
}

TEST_F(ServeTest, OversizeHeadsAreRefusedAndTheServerStaysUp)
{
    // One row puts the 100000 extra bytes into the request line, the other into a single header
    // field, because the two can be refused with different statuses.
    struct
    {
        const char* name;
        std::string target;
        std::vector<std::string> headers;
    } const cases[] = {
        {"url", "/varnholt?echo&" + std::string(100000, 'x'), {}},
        {"header", "/varnholt?echo", {"X-Big: " + std::string(100000, 'y')}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CReply reply = Ask("GET", c.target, "", c.headers);
        // The library answers 414 or 431, or closes the connection outright.
        EXPECT_TRUE(!reply.complete || reply.status == 414 || reply.status == 431) << reply.status;
    }
    EXPECT_EQ(Ask("GET", "/varnholt?echo").status, 200);
}

TEST_F(ServeTest, KeepAliveCarriesSeveralRequests)
{
    // The host's own answers keep the connection open as the module's do.
    struct
    {
        const char* target;
        int status;
    } const cases[] = {
        {"/varnholt?echo&n=1", 200},
        {"/", 302},
        {"/other", 404},
        {"/varnholt?nothing", 500},
        {"/varnholt?status", 404},
        {"/varnholt?echo&n=2", 200},
    };
    // One connection serves all rows, so an answer that closed it, or whose length was wrong,
    // would make the row after it fail.
    CConnection connection(Port());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        ASSERT_TRUE(connection.Send(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: x\r\n" +
                                    AuthLine() + "\r\n"));
        const CReply reply = connection.Read();
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status);
        // In HTTP/1.1 a connection stays open unless "Connection: close" is sent, so the header
        // has to be absent.
        EXPECT_EQ(reply.Header("Connection"), "");
    }
}

TEST_F(ServeTest, ServerVariablesDescribeTheRequest)
{
    const CReply reply = Ask("POST", kVariablesTarget, kVariablesBody, kVariablesHeaders);
    ASSERT_TRUE(reply.complete);
    // The expected text contains the port, which is known only once the server runs, so it is
    // built here and not kept as a constant.
    EXPECT_EQ(reply.body, VariablesAnswer(Port()));
}

TEST_F(ServeTest, SeveralRequestsRunAtOnce)
{
    // Four threads: four slow requests overlap instead of queueing. They
    // arrive a little apart: the library's thread that accepts connections
    // arriving together takes a series of them, and a slow call then holds up
    // the others of its thread; a thread inside the module accepts none.
    const auto start = std::chrono::steady_clock::now();
    // The replies are collected only after all four requests have been started; waiting for each
    // inside the loop would run them one after another.
    std::vector<std::future<CReply>> replies;
    for (int i = 0; i < 4; ++i)
    {
        // Without std::launch::async the library may put the call off until get(), and the
        // requests would then not overlap.
        replies.push_back(
            std::async(std::launch::async, [] { return Ask("GET", "/varnholt?slow&ms=800"); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (auto& reply : replies)
        EXPECT_EQ(reply.get().body, "slept 800");
    // One after another, four calls of 800 ms need at least 3200 ms. Overlapping, the last starts
    // after about 300 ms and ends near 1100 ms, so the limit of 3000 ms tells the two apart and
    // leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
}

// Each test below runs a server of its own.

TEST(ServeShutdown, SignalLetsARunningRequestFinishThenTerminatesTheModule)
{
    for (const int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        const std::string marker = TemporaryPath("marker");
        // The environment variable gives the test module the file in which it notes its own calls;
        // the test reads that file after the exit.
        CServerProcess server({}, {"VARNHOLT_TEST_MODULE_MARKER=" + marker});
        ASSERT_TRUE(server.Started()) << server.FirstLine();
        const unsigned port = server.Port();

        const std::string auth = server.AdminAuthorization();
        auto slow =
            std::async(std::launch::async, [port, auth]
                       { return Request(port, "GET", "/varnholt?slow&ms=1500", "", {auth}); });
        // The pauses place the steps within the slow call of 1500 ms: the signal comes at about
        // 400 ms, when the call should be inside the module, and the new connection is tried at
        // about 700 ms, well before the call ends. Changing one duration means checking the
        // others.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        server.Signal(signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // No longer accepting, while the slow request is still running.
        EXPECT_FALSE(CConnection(port).Connected());

        const CReply reply = slow.get();
        EXPECT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "slept 1500");

        // The process has to be gone before the marker is read, since the module is terminated on
        // the way out.
        const CExit exit = server.WaitExit(kExitTimeoutMs);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, 0) << exit.err;
        // The whole text is compared, so a missing line fails the test as much as an additional
        // one.
        EXPECT_EQ(ReadWholeFile(marker), "version 1\nterminate flags=2 active=0\n");
        unlink(marker.c_str());
    }
}

// "[10/Oct/2000:13:55:36 -0700] "
bool IsLogTimestamp(const std::string& text)
{
    // A pattern, not a date: 0 stands for a digit, A and a for an upper-case and a lower-case
    // letter, + for either sign, and other characters for themselves. Only the form is checked, so
    // "[99/Xyz/9999:99:99:99 +9999] " passes. The space at the end belongs to it.
    const std::string shape = "[00/Aaa/0000:00:00:00 +0000] ";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
    {
        // std::isdigit and its relatives are defined only for the values of unsigned char and EOF;
        // a plain char above 0x7f may be negative.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool fits = shape[i] == '0'   ? std::isdigit(c)
                          : shape[i] == 'A' ? std::isupper(c)
                          : shape[i] == 'a' ? std::islower(c)
                          : shape[i] == '+' ? (c == '+' || c == '-')
                                            : c == shape[i];
        if (!fits)
            return false;
    }
    return true;
}

TEST(ServeAccessLog, OneCombinedLogLinePerRequestWithoutBodies)
{
    const std::string log = TemporaryPath("access.log");
    CServerProcess server({"--access-log", log});
    ASSERT_TRUE(server.Started());
    const unsigned port = server.Port();
    // A page of the server's own: one of another origin would be refused.
    const std::string referer = "http://127.0.0.1:" + std::to_string(port) + "/menu";
    struct
    {
        const char* method;
        const char* target;
        const char* body;
        std::vector<std::string> headers;
        const char* logged; // the request line and the status as the log has them
        bool logsOn;        // goes through logon, so the log names the account
    } const requests[] = {
        {"GET",
         "/varnholt?echo&x=\"q\"",
         "",
         {"Referer: " + referer, "User-Agent: test-agent/1.0"},
         "\"GET /varnholt?echo&x=\\\"q\\\" HTTP/1.1\" 200",
         true},
        {"GET", "/varnholt?status", "", {}, "\"GET /varnholt?status HTTP/1.1\" 404", true},
        {"POST",
         "/varnholt?vars",
         "Password1=secret-word",
         {},
         "\"POST /varnholt?vars HTTP/1.1\" 200",
         true},
        {"GET", "/missing", "", {}, "\"GET /missing HTTP/1.1\" 404", false},
        {"PUT", "/varnholt", "", {}, "\"PUT /varnholt HTTP/1.1\" 405", false},
        {"POST", "/varnholt?nothing", "", {}, "\"POST /varnholt?nothing HTTP/1.1\" 500", true},
        // Refused before the module could tell whether its query holds a
        // password: logged with the path alone.
        {"GET",
         "/varnholt?MfcISAPICommand=ChangePassword&Buffer=Url-Secret-1&Selection=Guest",
         "",
         {"Sec-Fetch-Site: cross-site", "Referer: " + referer, "User-Agent: test-agent/1.0"},
         "\"GET /varnholt HTTP/1.1\" 403",
         false},
    };
    std::vector<std::string> users;
    std::vector<std::string> expected;
    for (const auto& r : requests)
    {
        std::vector<std::string> headers = r.headers;
        headers.push_back(server.AdminAuthorization());
        const CReply reply = Request(port, r.method, r.target, r.body, headers);
        ASSERT_TRUE(reply.complete);
        // Credentials go with all the requests, but those answered before the logon must be logged
        // with "-" in place of the account.
        users.push_back(r.logsOn ? "Administrator" : "-");
        // One flag is enough because a row that has headers of its own has both the referer and
        // the user agent. A row with only one of them would need its expected text built
        // differently.
        const bool withHeaders = !r.headers.empty();
        expected.push_back(std::string(r.logged) + " " + std::to_string(reply.body.size()) +
                           (withHeaders ? " \"" + referer + "\" \"test-agent/1.0\""
                                        : std::string(" \"-\" \"-\"")));
    }
    // The exit is awaited before the log is read, so that no line is still to be written.
    server.Signal(SIGTERM);
    ASSERT_EQ(server.WaitExit(kExitTimeoutMs).status, 0);

    const std::string text = ReadWholeFile(log);
    unlink(log.c_str());
    // Three places a secret could come from: a posted body, a query, and the credentials sent with
    // each request.
    EXPECT_EQ(text.find("secret-word"), std::string::npos);
    EXPECT_EQ(text.find("Url-Secret-1"), std::string::npos);
    EXPECT_EQ(text.find(server.AdminPassword()), std::string::npos);

    // A line is written as its request completes, on the thread that served
    // it: one request's line may come before that of the request before it.
    const std::size_t stampLength = std::string("[00/Aaa/0000:00:00:00 +0000] ").size();
    std::vector<std::string> lines;
    std::istringstream logged(text);
    for (std::string line; std::getline(logged, line);)
        lines.push_back(line);
    // Equal counts, with each expected line found below, leave no room for an unexpected line.
    ASSERT_EQ(lines.size(), expected.size()) << text;
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const std::string prefix = "127.0.0.1 - " + users[i] + " ";
        const auto line =
            std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& candidate)
                         {
                             // The length is tested first, because substr() throws when it is
                             // asked to start beyond the end of a short line.
                             return candidate.size() > prefix.size() + stampLength &&
                                    candidate.starts_with(prefix) &&
                                    candidate.substr(prefix.size() + stampLength) == expected[i];
                         });
        ASSERT_NE(line, lines.end()) << prefix << "... " << expected[i] << "\n" << text;
        EXPECT_TRUE(IsLogTimestamp(line->substr(prefix.size(), stampLength))) << *line;
        // A line that was matched is used up, so two equal expectations would need two lines in
        // the log.
        lines.erase(line);
    }
}

// The lines of text that hold needle.
std::size_t LinesWithIn(const std::string& text, const std::string& needle)
{
    // Counts lines and not occurrences: a line that holds needle twice adds 1, since the
    // comparison yields a bool.
    std::istringstream lines(text);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find(needle) != std::string::npos;
    return count;
}

// Requests that the HTTP library refuses before the host reads them are in
// the log too, and what the library says of them on standard error comes
// escaped: a client's bytes there could forge lines or drive a terminal.
TEST(ServeAccessLog, TheLibrarysRefusalsAreLoggedAndItsMessagesEscaped)
{
    const std::string log = TemporaryPath("access.log");
    CServerProcess server({"--access-log", log});
    ASSERT_TRUE(server.Started());
    // What the library had not settled when it refused a request is logged as "-"; only the last
    // row gets as far as a target. The logged texts differ from row to row, by status or by
    // target, so each can be counted on its own below.
    struct
    {
        const char* name;
        std::string bytes;
        const char* logged; // the request line and the status as the log has them
    } const cases[] = {
        {"an unknown version", "GET /varnholt HTTP/2.0\r\nHost: x\r\n\r\n", "\"- - -\" 505"},
        {"a line without a version", "GET /varnholt\r\n\r\n", "\"- - -\" 400"},
        {"a target over the limit",
         "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "\"- - -\" 414"},
        {"a length that is no number, bytes of a terminal in the target",
         "GET /a\x1b[31m\xff HTTP/1.1\r\nHost: x\r\nContent-Length: x\r\n\r\n",
         "\"- /a\\x1b[31m\\xff -\" 400"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CConnection connection(server.Port());
        ASSERT_TRUE(connection.Connected());
        // Sending may fail halfway if the server refuses early, so only the answer is checked. Its
        // status is compared through the log.
        connection.Send(c.bytes);
        EXPECT_TRUE(connection.Read().complete);
    }
    server.Signal(SIGTERM);
    const CExit exit = server.WaitExit(kExitTimeoutMs);
    ASSERT_EQ(exit.status, 0) << "signal " << exit.signal << "\n" << exit.err;
    const std::string text = ReadWholeFile(log);
    unlink(log.c_str());
    for (const auto& c : cases)
        EXPECT_EQ(LinesWithIn(text, c.logged), 1u) << c.logged << "\n" << text;
    // Shows that the library's messages did reach standard error; without it the two searches for
    // raw bytes would also pass on empty output.
    EXPECT_NE(exit.err.find("varnholt: http: "), std::string::npos) << exit.err;
    EXPECT_EQ(exit.err.find('\x1b'), std::string::npos) << exit.err;
    EXPECT_EQ(exit.err.find('\xff'), std::string::npos) << exit.err;
}

// The lines of a log file that hold needle.
std::size_t LinesWith(const std::string& path, const std::string& needle)
{
    return LinesWithIn(ReadWholeFile(path), needle);
}

// Waits at most timeoutMs for the log to hold needle on one line: a line is
// written as its request completes, which may be after its client has read
// the answer.
bool LoggedWithin(const std::string& path, const std::string& needle, int timeoutMs)
{
    // The steady clock is not moved by changes of the system time. The file is searched before the
    // deadline is looked at, so even a timeout of 0 searches once. Each round reads the whole file
    // again, which suits the short logs made here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (LinesWith(path, needle) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits only for the name to exist. The file may still be empty, so a caller that needs a line in
// it has to wait for that line with LoggedWithin().
bool AppearsWithin(const std::string& path, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (access(path.c_str(), F_OK) != 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// logrotate without copytruncate: the file is moved away, SIGHUP tells the
// server, and the lines after it go to a new file of the same name. A line
// on a keep-alive connection opened before the move lands there too.
TEST(ServeAccessLog, SighupReopensAMovedLogAndTheServerServesOn)
{
    const std::string log = TemporaryPath("rotated.log");
    CServerProcess server({"--access-log", log});
    ASSERT_TRUE(server.Started());
    const std::string auth = server.AdminAuthorization();
    CConnection kept(server.Port());
    ASSERT_TRUE(kept.Connected());

    std::vector<std::string> rotated;
    // The second round shows that reopening works more than once, and that the kept connection,
    // which by then has carried a request, follows the log again.
    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE(round);
        const std::string before = "/varnholt?echo&before=" + std::to_string(round);
        ASSERT_EQ(Request(server.Port(), "GET", before, "", {auth}).status, 200);
        // The line must be in the file before the move. One written later could land in the new
        // file, and the counts below would be wrong.
        ASSERT_TRUE(LoggedWithin(log, before, 5000));
        const std::string moved = log + "." + std::to_string(round);
        // Renaming does not disturb an open file: a process that holds it goes on writing to it
        // under its new name. That is why the server needs a signal to start a new one.
        ASSERT_EQ(rename(log.c_str(), moved.c_str()), 0);
        rotated.push_back(moved);
        server.Signal(SIGHUP);
        // The signal is handled at some moment after it is sent. Waiting for the new file keeps
        // the next requests from being logged in the moved one.
        ASSERT_TRUE(AppearsWithin(log, 5000)) << "no new log after SIGHUP";

        const std::string after = "/varnholt?echo&after=" + std::to_string(round);
        EXPECT_EQ(Request(server.Port(), "GET", after, "", {auth}).status, 200);
        const std::string onKept = "/varnholt?echo&kept=" + std::to_string(round);
        ASSERT_TRUE(
            kept.Send("GET " + onKept + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n\r\n"));
        EXPECT_EQ(kept.Read().status, 200);
        EXPECT_TRUE(LoggedWithin(log, after, 5000));
        EXPECT_TRUE(LoggedWithin(log, onKept, 5000));

        // Counts of exactly 1 and 0 show that no line was lost, written twice or put into the
        // wrong file.
        EXPECT_EQ(LinesWith(moved, before), 1u) << ReadWholeFile(moved);
        EXPECT_EQ(LinesWith(moved, after), 0u);
        EXPECT_EQ(LinesWith(log, after), 1u) << ReadWholeFile(log);
        EXPECT_EQ(LinesWith(log, onKept), 1u) << ReadWholeFile(log);
        EXPECT_EQ(LinesWith(log, before), 0u);
    }
    server.Signal(SIGTERM);
    const CExit exit = server.WaitExit(kExitTimeoutMs);
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
    unlink(log.c_str());
    for (const std::string& path : rotated)
        unlink(path.c_str());
}

// Without an access log SIGHUP has nothing to reopen and stops nothing.
TEST(ServeAccessLog, SighupWithoutALogKeepsServing)
{
    CServerProcess server({});
    ASSERT_TRUE(server.Started());
    // The default action of SIGHUP is to end the process, so the server has to handle it even with
    // no log to reopen.
    for (int i = 0; i < 3; ++i)
        server.Signal(SIGHUP);
    EXPECT_EQ(
        Request(server.Port(), "GET", "/varnholt?echo", "", {server.AdminAuthorization()}).status,
        200);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitExit(kExitTimeoutMs).status, 0);
}

// A monitor asks without credentials and learns whether the account database
// answers, nothing more.
TEST(ServeHealth, AnswersWithoutLogonWhileTheDatabaseDoes)
{
    CServerProcess server({});
    ASSERT_TRUE(server.Started());
    // A null body marks a method that is refused; for those rows the Allow header is checked
    // instead of the text.
    struct
    {
        const char* method;
        int status;
        const char* body;
    } const cases[] = {
        {"GET", 200, "ok\n"},
        {"HEAD", 200, ""},
        {"POST", 405, nullptr},
        {"PUT", 405, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.method);
        CConnection connection(server.Port());
        ASSERT_TRUE(connection.Connected());
        connection.Send(std::string(c.method) +
                        " /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
        // An answer to HEAD can announce a length without sending a body, so the reader has to
        // know not to wait for one. The comparison goes through std::string because two const
        // char* would compare addresses.
        const CReply reply = connection.Read(std::string(c.method) == "HEAD");
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status);
        if (c.body)
            EXPECT_EQ(reply.body, c.body);
        else
            EXPECT_EQ(reply.Header("Allow"), "GET, HEAD");
        EXPECT_EQ(reply.Header("X-Frame-Options"), "DENY");
        EXPECT_EQ(reply.HeaderCount("WWW-Authenticate"), 0);
    }
    // The database gone: unavailable, within the second the answer is kept.
    const std::string away = server.StorePath() + ".away";
    // Moving the file takes the database from its path without harming it, so the same file can be
    // put back and health must return without a restart.
    ASSERT_EQ(rename(server.StorePath().c_str(), away.c_str()), 0);
    // 1100 ms is just over the second for which an answer is kept; asked sooner, the server could
    // still repeat "ok".
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const CReply gone = Request(server.Port(), "GET", "/healthz");
    EXPECT_EQ(gone.status, 503);
    EXPECT_EQ(gone.body, "unavailable\n");
    ASSERT_EQ(rename(away.c_str(), server.StorePath().c_str()), 0);
    // Waits again, because the "unavailable" answer may be kept for a second as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(Request(server.Port(), "GET", "/healthz").status, 200);
}

TEST(ServeIdleTimeout, AnIdleConnectionIsClosed)
{
    CServerProcess server({"--idle-timeout", "1"});
    ASSERT_TRUE(server.Started());
    CConnection connection(server.Port());
    ASSERT_TRUE(connection.Connected());
    // Nothing was sent on this connection, so the timeout has to cover one that has not begun a
    // request.
    EXPECT_TRUE(connection.ClosedWithin(5000));
}

TEST(ServeStart, RefusesWhatItCannotServe)
{
    const std::string store = TemporaryPath("unused.db");
    // Status 2 marks a command line that is refused, status 1 a module that cannot be loaded
    // although the arguments are well formed. Only that last row names a store, which is removed
    // at the end whether or not the program created it.
    struct
    {
        std::vector<std::string> args;
        int status;
        const char* message;
    } const cases[] = {
        {{"serve", "--listen", "0.0.0.0:0", "--module", VARNHOLT_TEST_MODULE}, 2, "loopback"},
        {{"serve", "--listen", "192.0.2.1:0", "--module", VARNHOLT_TEST_MODULE}, 2, "loopback"},
        {{"serve", "--listen", "[::]:0", "--module", VARNHOLT_TEST_MODULE}, 2, "loopback"},
        {{"serve", "--listen", "localhost:80"}, 2, "numeric ADDR:PORT"},
        {{"serve", "--bogus"}, 2, "unknown option"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"serve", "--listen", "127.0.0.1:0", "--module", "/nonexistent/varnholt.so", "--store",
          store},
         1,
         "cannot load /nonexistent/varnholt.so"},
    };
    for (const auto& c : cases)
    {
        // In rows of more than two words the third one tells them apart, such as the address to
        // listen on. The shorter rows have no index 2, so their first word is used.
        SCOPED_TRACE(c.args[c.args.size() > 2 ? 2 : 0]);
        const CExit exit = RunProgram(c.args, kExitTimeoutMs);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, c.status);
        EXPECT_NE(exit.err.find(c.message), std::string::npos) << exit.err;
        EXPECT_EQ(exit.out, "");
    }
    RemoveStore(store);
}

TEST(ServeStart, TellsItsVersion)
{
    for (const char* word : {"--version", "version"})
    {
        SCOPED_TRACE(word);
        const CExit exit = RunProgram({word}, kExitTimeoutMs);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, 0);
        // The whole output is compared, so the version stands alone on one line that a script can
        // read.
        EXPECT_EQ(exit.out, std::string("varnholt ") + VARNHOLT_VERSION + "\n");
        EXPECT_EQ(exit.err, "");
    }
}

TEST(ServeStart, PrintsTheUrlToOpen)
{
    CServerProcess server({"--mount", "/admin/"});
    ASSERT_TRUE(server.Started());
    // The printed address is the root and not the mount; the redirect checked next leads from
    // there to the main menu.
    EXPECT_EQ(server.FirstLine(),
              "Varnholt is serving at http://127.0.0.1:" + std::to_string(server.Port()) + "/");
    const CReply reply = Request(server.Port(), "GET", "/");
    // The mount was given as "/admin/", and its last slash is dropped both in the path and in the
    // escaped copy.
    EXPECT_EQ(reply.Header("Location"), "/admin?MfcISAPICommand=Display&DllName=%2Fadmin");
    EXPECT_EQ(
        Request(server.Port(), "GET", "/admin?echo", "", {server.AdminAuthorization()}).status,
        200);
}

TEST(ServeStart, TakesItsSettingsFromTheConfigurationFileUnderTheCommandLine)
{
    const std::string config = TemporaryPath("varnholt.conf");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a server reads it.
    std::ofstream(config) << "# the pages elsewhere\nmount = /fromfile\nthreads = 2\n";
    // The second row puts --mount before --config, so the command line wins by its rank and not by
    // coming last.
    const struct
    {
        std::vector<std::string> args;
        const char* mount;
    } cases[] = {
        {{"--config", config}, "/fromfile"},
        {{"--mount", "/fromline", "--config", config}, "/fromline"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mount);
        CServerProcess server(c.args);
        ASSERT_TRUE(server.Started());
        // c.mount + 1 skips the leading slash, which the query carries as %2F: "/fromfile" becomes
        // "%2Ffromfile".
        EXPECT_EQ(Request(server.Port(), "GET", "/").Header("Location"),
                  std::string(c.mount) + "?MfcISAPICommand=Display&DllName=%2F" + (c.mount + 1));
    }

    std::ofstream(config, std::ios::trunc) << "mount = /fromfile\n\nthreads = many\n";
    const CExit exit = RunProgram({"serve", "--config", config}, kExitTimeoutMs);
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.err.rfind("varnholt: " + config + ":3: --threads wants", 0), 0u) << exit.err;
    EXPECT_EQ(exit.out, "");
    std::remove(config.c_str());
}

} // namespace
} // namespace varnholt::host::test
