// Hostile input through the real program and the real module, logged on as
// the Administrator: every case gets its expected answer, and afterwards the
// server still answers and no account has changed. Values with markup and
// script stored through the module come back escaped on every page that
// shows them.
#include "tests/host/ExtensionPathAttacks.h"
#include "tests/host/FramingAttacks.h"
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/StoreAccess.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <string_view>
#include <thread>

namespace varnholt::host::test
{
namespace
{

// Must stay above the size of kLongValue plus the rest of a form: a long-value request carries
// 102,400 filler bytes and is expected to pass the limit of 204,800. The same number goes to the
// server as --max-body, and the over-limit cases are built from it, so a change here moves both
// sides together.
constexpr unsigned kMaxBody = 200 * 1024; // room for the 100 KB values
// Handed to the server as --idle-timeout. The slow-client tests derive their waiting bounds from
// it, for example (2 + 10) * 1000 = 12000 ms, so a larger value lengthens their worst case.
constexpr int kIdleTimeoutSeconds = 2;
const std::string kLongValue(100 * 1024, 'x');
// Already carries a query, so tests lengthen it by appending "&Name=value". The slash in DllName
// is written %2F and reaches the module as the mount path.
const std::string kMenuTarget = "/varnholt?MfcISAPICommand=Display&DllName=%2Fvarnholt";

// One server process and one store serve the whole suite, so whatever a test writes is still there
// for the tests after it. That is why tests that compare accounts take their own Snapshot at the
// right moment instead of relying on a fixed starting state. Requests go out either through Ask
// and Get, which build a proper request with the Administrator's credentials, or as hand-made
// bytes through Raw or a CConnection when the defect lies in the bytes themselves.
class HostileInputTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new CServerProcess({"--module", VARNHOLT_MODULE, "--threads", "4", "--max-body",
                                     std::to_string(kMaxBody), "--idle-timeout",
                                     std::to_string(kIdleTimeoutSeconds)});
        // The store needs the path and the password of a running server. If the start failed,
        // store stays null and SetUp stops each test before its body could use it.
        if (server->Started())
            store = new CStoreAccess(server->StorePath(), server->AdminPassword());
    }
    static void TearDownTestSuite()
    {
        // Taken down in the reverse order of creation: the store was opened on the server's own
        // path. After a failed start store is null, and deleting null does nothing.
        delete store;
        delete server;
        store = nullptr;
        server = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use server and
    // store without checking them. The server's first line of output is printed as the reason.
    void SetUp() override { ASSERT_TRUE(server->Started()) << server->FirstLine(); }

    // The headers come in by value because the credentials are added to them here; a caller can
    // reuse its own list for the next request.
    static CReply Ask(const std::string& method, const std::string& target,
                      const std::string& body = "", std::vector<std::string> headers = {})
    {
        headers.push_back(server->AdminAuthorization());
        return Request(server->Port(), method, target, body, headers);
    }
    // The query goes into the target as it stands. Values that need escaping must be encoded by
    // the caller, and defective escapes reach the server unchanged.
    static CReply Get(const std::string& query) { return Ask("GET", "/varnholt?" + query); }

    // Sends exactly these bytes on a connection of its own and reads one answer.
    static CReply Raw(const std::string& bytes)
    {
        CConnection connection(server->Port());
        if (!connection.Connected())
            return {};
        connection.Send(bytes);
        return connection.Read();
    }
    // Ends after the Authorization line and leaves out the blank line, so a caller can add
    // headers. A further "\r\n" alone completes the request, while used as it is the head stays
    // unfinished, which the slow-client test relies on. Connection: close is asked for so that a
    // test can expect the connection to end after one answer.
    static std::string Head(const std::string& method, const std::string& target)
    {
        return method + " " + target +
               " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->Port()) +
               "\r\nConnection: close\r\n" + server->AdminAuthorization() + "\r\n";
    }

    static void ExpectStillServing()
    {
        const CReply menu = Ask("GET", kMenuTarget);
        EXPECT_EQ(menu.status, 200);
        // The status alone would accept any page; this text shows that the module itself produced
        // the menu.
        EXPECT_NE(menu.body.find("NT Varnholt main selection"), std::string::npos);
    }

    // Static because GoogleTest makes a new fixture object for each test, while these two have to
    // outlive them. SetUpTestSuite creates them and TearDownTestSuite deletes them.
    static CServerProcess* server;
    static CStoreAccess* store;
};

CServerProcess* HostileInputTest::server = nullptr;
CStoreAccess* HostileInputTest::store = nullptr;

// Used on refusals such as 400, 401, 403, 413 and 431 as well as on pages, so an error path that
// builds its own answer has to send these headers too.
void ExpectFramingHeaders(const CReply& reply)
{
    EXPECT_EQ(reply.Header("X-Frame-Options"), "DENY");
    EXPECT_EQ(reply.Header("Content-Security-Policy"), "frame-ancestors 'none'");
    EXPECT_EQ(reply.Header("Referrer-Policy"), "same-origin");
}

// The last chunk is not shortened, so the body is total rounded up to a multiple of chunk. For
// kMaxBody + 4096 = 208,896 and chunks of 4096 that is 51 chunks, each led by the size line
// "1000", and the limit is passed with the last one.
std::string Chunked(std::size_t total, std::size_t chunk)
{
    std::string body;
    char size[32];
    // chunk must not be zero, or sent never reaches total.
    for (std::size_t sent = 0; sent < total; sent += chunk)
    {
        std::snprintf(size, sizeof size, "%zx\r\n", chunk);
        body += size + std::string(chunk, 'a') + "\r\n";
    }
    // The chunk of size zero and the empty line after it end the body; without them the server
    // would go on waiting for more.
    return body + "0\r\n\r\n";
}

// Unlike kMaxBody this is not passed on the command line, so it has to equal the limit the server
// applies by itself. The cases one byte apart fail if the two drift.
constexpr std::size_t kHeadLimit = 16 * 1024;

// head (lines ending in CRLF) filled up with one more header and the blank
// line to exactly size bytes.
std::string HeadOfSize(const std::string& head, std::size_t size)
{
    const std::string name = "X-Fill: ";
    // The 4 counts the line end of the fill header and the blank line. With a head of 300 bytes
    // and a size of 16,384, fixed is 300 + 8 + 4 = 312, which leaves 16,072 fill characters.
    const std::size_t fixed = head.size() + name.size() + 4;
    // The sizes are unsigned, so a plain subtraction would wrap to a huge count when the head is
    // already too long. In that case the fill is empty and the result is longer than size.
    return head + name + std::string(size > fixed ? size - fixed : 0, 'f') + "\r\n\r\n";
}

// The number in the name keeps the headers distinct. The 2000 headers asked for below come to
// 112,890 bytes, far over the head limit, though no single line is long.
std::string ManyHeaders(int count)
{
    std::string headers;
    for (int i = 0; i < count; ++i)
        headers += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'h') + "\r\n";
    return headers;
}

// The head and body limits, malformed framing, NUL bytes, unknown methods.
TEST_F(HostileInputTest, MalformedAndOversizedRequestsGetTheirAnswer)
{
    const std::string before = store->Snapshot();
    // 43 bytes long, and two cases depend on it: the chunk size "2b" is 43 in hexadecimal, and
    // Content-Length 46 is these 43 bytes, one zero byte and "xy". Changing the text means
    // changing both numbers.
    const std::string menuBody = "MfcISAPICommand=Display&DllName=%2Fvarnholt";
    struct
    {
        const char* name;
        // A std::string and not a char pointer, because some cases contain zero bytes. A literal
        // with a zero inside must also be given its length, as the 22-byte body is, or the copy
        // would stop at the zero.
        std::string bytes;
        int status;
    } const cases[] = {
        {"declared body over the limit",
         Head("POST", "/varnholt") + "Content-Length: " + std::to_string(kMaxBody + 1) + "\r\n\r\n",
         413},
        {"declared body far over the limit",
         Head("POST", "/varnholt") + "Content-Length: 99999999999999999999999\r\n\r\n",
         413}, // the library's own answer
        {"chunked body over the limit",
         Head("POST", "/varnholt") + "Transfer-Encoding: chunked\r\n\r\n" +
             Chunked(kMaxBody + 4096, 4096),
         413},
        {"chunked body within the limit",
         Head("POST", "/varnholt") + "Transfer-Encoding: chunked\r\n\r\n" + "2b\r\n" + menuBody +
             "\r\n0\r\n\r\n",
         200},
        {"malformed content length", Head("POST", "/varnholt") + "Content-Length: 12abc\r\n\r\n",
         400},
        {"negative content length", Head("POST", "/varnholt") + "Content-Length: -1\r\n\r\n", 400},
        {"URL over its limit", Head("GET", "/varnholt?" + std::string(70 * 1024, 'u')) + "\r\n",
         414},
        {"header over its limit",
         Head("GET", kMenuTarget) + "X-Big: " + std::string(70 * 1024, 'h') + "\r\n\r\n", 431},
        {"too many headers", Head("GET", kMenuTarget) + ManyHeaders(2000) + "\r\n", 431},
        // The head limit, 16 KiB with the blank line, at its edge.
        {"head at the limit", HeadOfSize(Head("GET", kMenuTarget), kHeadLimit), 200},
        {"head one byte over the limit", HeadOfSize(Head("GET", kMenuTarget), kHeadLimit + 1), 431},
        {"request line over the limit",
         Head("GET", kMenuTarget + "&Filler=" + std::string(kHeadLimit, 'u')) + "\r\n", 414},
        // Cookies take no room of their own to be read: the library once
        // answered these 431 with its head written twice.
        {"cookies that fill most of the head",
         HeadOfSize(Head("GET", kMenuTarget) + "Cookie: " + std::string(kHeadLimit - 2048, 'c') +
                        "\r\n",
                    kHeadLimit),
         200},
        {"cookies over the limit",
         Head("GET", kMenuTarget) + "Cookie: " + std::string(20000, 'c') + "\r\n\r\n", 431},
        {"cookies past the connection's room",
         Head("GET", kMenuTarget) + "Cookie: " + std::string(30000, 'c') +
             "\r\nX-Fill: " + std::string(25000, 'f') + "\r\n\r\n",
         431},
        // A zero byte anywhere: a reader that stops at it would see less.
        {"NUL byte in the request line",
         Head("GET", kMenuTarget + std::string(1, '\0') + "&Selection=x") + "\r\n", 400},
        {"NUL byte in a header",
         Head("GET", kMenuTarget) + "X-Nul: a" + std::string(1, '\0') + "b\r\n\r\n", 400},
        {"NUL byte in the body",
         Head("POST", "/varnholt") + "Content-Length: 46\r\n\r\n" + menuBody +
             std::string(1, '\0') + "xy",
         400},
        {"NUL byte in a body that names no mount",
         Head("POST", "/varnholt?Display") + "Content-Length: 22\r\n\r\n" +
             std::string("/\\127.0.0.2/varnholt\0=", 22),
         400},
        {"unknown method", Head("FROB", kMenuTarget) + "\r\n", 405},
        {"PUT", Head("PUT", kMenuTarget) + "Content-Length: 0\r\n\r\n", 405},
        {"DELETE", Head("DELETE", kMenuTarget) + "\r\n", 405},
        {"OPTIONS", Head("OPTIONS", kMenuTarget) + "\r\n", 405},
        {"lower-case get", Head("get", kMenuTarget) + "\r\n", 405},
        {"no Host header",
         "GET " + kMenuTarget + " HTTP/1.1\r\nConnection: close\r\n" +
             server->AdminAuthorization() + "\r\n\r\n",
         400},
        {"two Host headers", Head("GET", kMenuTarget) + "Host: evil.example\r\n\r\n", 400},
        {"garbage request line", "\x01\x02\x03 \xff\xfe HTTP/9.9\r\n\r\n", 505},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A connection for each case, so that bytes left over from a malformed request cannot
        // become the start of the next one.
        CConnection connection(server->Port());
        ASSERT_TRUE(connection.Connected());
        // The result is not checked: the server may refuse an oversized request and close before
        // it has been sent in full. What counts is the answer read next.
        connection.Send(c.bytes);
        const CReply reply = connection.Read();
        // An assertion here ends the whole test, since without a complete reply the checks after
        // it mean nothing. A wrong status is only recorded and the remaining cases still run.
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 300);
        ExpectFramingHeaders(reply);
        // One response: nothing follows it, the close does.
        EXPECT_TRUE(connection.ClosedWithin(5000));
    }
    // Taken once after the whole table, so it shows that some case changed an account but not
    // which one.
    EXPECT_EQ(store->Snapshot(), before);
    ExpectStillServing();
}

TEST_F(HostileInputTest, MalformedAndOversizedCredentialsAreChallenged)
{
    const std::string good = server->AdminAuthorization(); // "Authorization: Basic <token>"
    // 6 is the length of "Basic ", which leaves only the encoded credentials. The cases then
    // damage the token or put it behind a wrong scheme, so a reader that is too lenient would let
    // the real Administrator in.
    const std::string token = good.substr(good.find("Basic ") + 6);
    const std::string cases[] = {
        "Authorization: Basic",
        "Authorization: Basic ",
        "Authorization: Basic !!!!",
        "Authorization: Basic " + token.substr(1),
        "Authorization: Basic " + token + "=",
        "Authorization: Basic =" + token,
        "Authorization: Bearer " + token,
        "Authorization: " + token,
        "Authorization: Basic " + std::string(5000, ' ') + token, // over the limit
        "Authorization: Basic " + std::string(8000, 'A'),
        BasicAuthorization("Administrator", ""),
        BasicAuthorization("", server->AdminPassword()),
        BasicAuthorization("Admin\x01istrator", server->AdminPassword()),
        BasicAuthorization(std::string(300, 'a'), "x"),
        BasicAuthorization("x", std::string(2000, 'p')),
        "Authorization: Basic " + std::string(1, '\x7f') + token,
    };
    for (const auto& header : cases)
    {
        // Some of these headers run to thousands of characters; the first 60 are enough to tell
        // the cases apart.
        SCOPED_TRACE(header.substr(0, 60));
        // Written out instead of using Head, which would add the right credentials beside the
        // wrong ones. The 401 would then come from the doubled header and not from the case being
        // tried.
        const CReply reply =
            Raw("GET " + kMenuTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                header + "\r\n\r\n");
        ASSERT_TRUE(reply.complete);
        // Defective credentials get the same challenge as wrong ones, not a 400.
        EXPECT_EQ(reply.status, 401);
        EXPECT_EQ(reply.Header("WWW-Authenticate"), "Basic realm=\"Varnholt\"");
        ExpectFramingHeaders(reply);
    }
    // Two Authorization headers, one of them right: whose request is it?
    const CReply twice =
        Raw("GET " + kMenuTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + good +
            "\r\n" + BasicAuthorization("Guest", "x") + "\r\n\r\n");
    // Refused although the right credentials come first: taking either header would mean choosing
    // a user on the client's behalf.
    EXPECT_EQ(twice.status, 401);
    ExpectStillServing();
}

// A client that stops sending is cut off after the idle timeout, and holds
// nobody else up meanwhile.
TEST_F(HostileInputTest, ASlowClientIsCutOffAfterTheIdleTimeout)
{
    struct
    {
        const char* name;
        std::string partial;
    } const cases[] = {
        {"nothing sent", ""},
        {"half a request line", "GET /varnh"},
        {"head without its end", Head("GET", kMenuTarget)},
        {"body short of its length", Head("POST", "/varnholt") + "Content-Length: 100\r\n\r\nabc"},
    };
    // Keeps the connections open side by side and in the order of cases, so the index in the later
    // loop finds the right name for each.
    std::vector<std::unique_ptr<CConnection>> slow;
    for (const auto& c : cases)
    {
        slow.push_back(std::make_unique<CConnection>(server->Port()));
        ASSERT_TRUE(slow.back()->Connected()) << c.name;
        if (!c.partial.empty())
        {
            ASSERT_TRUE(slow.back()->Send(c.partial)) << c.name;
        }
    }
    // Asked while four clients are stalled, as many as the --threads 4 the server was started
    // with. An answer here shows that a waiting client does not tie up the server.
    ExpectStillServing();
    // The waits follow one another, but the idle time of all four connections began before the
    // first wait. The later ones therefore normally need little or no further time.
    for (std::size_t i = 0; i < slow.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        // Bounded: the timeout and a generous margin.
        EXPECT_TRUE(slow[i]->ClosedWithin((kIdleTimeoutSeconds + 10) * 1000));
    }
    ExpectStillServing();
}

struct CParameter
{
    const char* name;
    const char* value;
    // Says what leaving the parameter out leads to: 400 when it is required, otherwise the command
    // runs without it and answers 200.
    bool required;
};

// The order of the parameters is the order in which Query writes them, and the test picks the one
// to change by its index.
struct CCommand
{
    const char* name;
    std::vector<CParameter> parameters;
};

// Each command with values that touch no account: the accounts they name do
// not exist.
const CCommand kCommands[] = {
    {"Display", {{"DllName", "/varnholt", true}}},
    {"UserSelection", {{"Buffer", "", false}, {"Selection", "", false}}},
    {"GroupSelection", {{"Buffer", "", false}, {"Selection", "", false}}},
    {"UserDetail", {{"Buffer", "UserSelection", true}, {"Selection", "no-such-user", true}}},
    {"GroupDetail", {{"Buffer", "Global", true}, {"Selection", "Domain Users", true}}},
    {"UserDetailOption",
     {{"Buffer", "UserSelection", true},
      {"Selection", "save", true},
      {"Username", "no-such-user", false},
      {"Fullname", "Nobody", false},
      {"Description", "Nothing", false},
      {"MustChangePass", "on", false},
      {"CannotChangePass", "on", false},
      {"NeverExpires", "on", false},
      {"Disabled", "on", false},
      {"LockedOut", "on", false}}},
    {"DeleteUser", {{"Buffer", "UserSelection", true}, {"Selection", "no-such-user", true}}},
    {"ChangePassword", {{"Buffer", "UserSelection", true}, {"Selection", "no-such-user", true}}},
    {"CheckPassword",
     {{"Destination", "UserSelection", true},
      {"Selection", "no-such-user", true},
      {"Password1", "Abcdefgh-1", true},
      {"Password2", "Abcdefgh-1", true}}},
    {"MakeDialog",
     {{"Title", "T", true},
      {"Text", "x", true},
      {"Selection", "s", true},
      {"Destination", "BACK", true}}},
    {"MakeConfirm",
     {{"Title", "T", true},
      {"Text", "x", true},
      {"Selection", "s", true},
      {"Destination", "UserSelection", true}}},
    {"MakePassword",
     {{"Title", "T", true},
      {"Text", "x", true},
      {"Selection", "s", true},
      {"Destination", "UserSelection", true}}},
};

// What is done to a single parameter while the others of the command keep their usual values, so
// that a wrong answer points to one cause.
enum class EVariant
{
    Missing,
    Twice,
    // Expected to be refused just like Twice: names that differ only in case count as the same
    // parameter.
    TwiceOtherCase,
    // Sent as a POST body, unlike the other variants, which are sent as a URL.
    Long,
};

// Writes the command first and then its parameters, with the variant applied to the one at index
// changed. For DeleteUser with index 1, Missing gives
// "MfcISAPICommand=DeleteUser&Buffer=UserSelection", and Twice gives that followed by
// "&Selection=no-such-user" two times.
std::string Query(const CCommand& command, std::size_t changed, EVariant variant)
{
    std::string query = "MfcISAPICommand=" + std::string(command.name);
    for (std::size_t i = 0; i < command.parameters.size(); ++i)
    {
        const CParameter& p = command.parameters[i];
        if (i != changed)
        {
            // Appended piece by piece: GCC 12 at -O3 takes "&" +
            // std::string&& for an overlapping copy (a false -Wrestrict).
            query.append("&").append(p.name).append("=").append(p.value);
            continue;
        }
        switch (variant)
        {
        case EVariant::Missing:
            break;
        case EVariant::Twice:
            for (int twice = 0; twice < 2; ++twice)
                query.append("&").append(p.name).append("=").append(p.value);
            break;
        case EVariant::TwiceOtherCase:
        {
            std::string lower = p.name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            query.append("&").append(p.name).append("=").append(p.value);
            query.append("&").append(lower).append("=").append(p.value);
            break;
        }
        case EVariant::Long:
            // The filler follows the usual value, so the parameter is present and begins as
            // expected but matches nothing known. The command still has to answer 200.
            query.append("&").append(p.name).append("=").append(p.value).append(kLongValue);
            break;
        }
    }
    return query;
}

// Tries each parameter of each command in the four variants: 39 parameters make 156 requests.
TEST_F(HostileInputTest, EveryParameterMissingTwiceOrHugeIsHandled)
{
    const std::string before = store->Snapshot();
    struct
    {
        EVariant variant;
        const char* name;
    } const variants[] = {
        {EVariant::Missing, "missing"},
        {EVariant::Twice, "twice"},
        {EVariant::TwiceOtherCase, "twice, other case"},
        {EVariant::Long, "100 KB long"},
    };
    for (const CCommand& command : kCommands)
    {
        for (std::size_t i = 0; i < command.parameters.size(); ++i)
        {
            for (const auto& v : variants)
            {
                const CParameter& p = command.parameters[i];
                SCOPED_TRACE(std::string(command.name) + " " + p.name + " " + v.name);
                const std::string query = Query(command, i, v.variant);
                // The rules are applied in turn and a later one overrides an earlier one.
                // UserDetailOption without Fullname stays at 200 and without Selection becomes
                // 400. CheckPassword with Selection twice is first set to 400 and then to 405,
                // because the method is refused whatever the parameters look like.
                int expected = 200;
                if (v.variant == EVariant::Twice || v.variant == EVariant::TwiceOtherCase ||
                    (v.variant == EVariant::Missing && p.required))
                    expected = 400;
                // A password is never taken from a URL, whatever else is wrong.
                const std::string name = command.name;
                if (v.variant != EVariant::Long &&
                    (name == "ChangePassword" || name == "CheckPassword"))
                    expected = 405;
                // The long values go in a body: a URL of that length is over
                // the head limit.
                const CReply reply =
                    v.variant == EVariant::Long ? Ask("POST", "/varnholt", query) : Get(query);
                ASSERT_TRUE(reply.complete);
                EXPECT_EQ(reply.status, expected) << reply.body.substr(0, 300);
                // Refusals must explain themselves too: an empty body fails even when the status
                // is right.
                EXPECT_FALSE(reply.body.empty());
                ExpectFramingHeaders(reply);
            }
        }
    }
    EXPECT_EQ(store->Snapshot(), before);
    ExpectStillServing();
}

TEST_F(HostileInputTest, PercentEncodingDefectsAreDecodedSafely)
{
    const std::string before = store->Snapshot();
    struct
    {
        // A char pointer is enough here, since zero bytes appear only in their escaped form, %00.
        const char* query;
        // A broken escape is no reason for refusal, so those values answer 200, and so do bytes
        // that are not valid UTF-8. A value that decodes to a zero byte gets 400. A query without
        // a known command gets 501, which is why "%00" on its own is 501 and not 400.
        int status;
    } const cases[] = {
        {"MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=%", 200},
        {"MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=%4", 200},
        {"MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=%zz", 200},
        {"MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=%4z", 200},
        {"MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=%%%", 200},
        // A value that decodes to a zero byte would read as another value
        // further on.
        {"MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=%00", 400},
        {"MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=Admin%00istrator", 400},
        {"MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=%ff%fe%80", 200},
        {"MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=%c0%af%e2%80%ae", 200},
        {"MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=%0d%0aX-Injected:%20y", 200},
        {"MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=%3cscript%3e", 200},
        {"MfcISAPICommand=UserDetail&Buffer=%&Selection=%", 200},
        {"MfcISAPICommand=UserDetail&Buff%65r=x&Selection=y", 400}, // names are not decoded
        {"MfcISAPICommand=User%44etail&Buffer=x&Selection=y", 501}, // nor commands
        {"MfcISAPICommand%3dDisplay&DllName=x", 501},
        // The menu, with the path kept before: no other path is kept.
        {"MfcISAPICommand=Display&DllName=%2", 200},
        {"MfcISAPICommand=Display&DllName=%3cscript%3ealert(1)%3c%2fscript%3e", 200},
        {"MfcISAPICommand=MakeDialog&Title=%3c%2fTITLE%3e&Text=%3cBR%3e%3cbr%3e%3cimg%3e&"
         "Selection=%27&Destination=%22",
         200},
        {"%", 501},
        {"%00", 501},
        {"=&=&=", 501},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.query);
        const CReply reply = Get(c.query);
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 300);
        // The value with %0d%0a decodes to a line break followed by a header line. If it were
        // copied unescaped into the head of the answer, this header would appear.
        EXPECT_EQ(reply.Header("X-Injected"), "");
        // Nothing the request carried turns into markup.
        EXPECT_EQ(reply.body.find("<script>alert"), std::string::npos) << reply.body;
        EXPECT_EQ(reply.body.find("<img>"), std::string::npos) << reply.body;
        ExpectFramingHeaders(reply);
    }
    EXPECT_EQ(store->Snapshot(), before);
    ExpectStillServing();
}

// A body sent a byte at a time is never idle; it still has to be in within
// the head's limit (10 s) and the idle timeout together.
TEST_F(HostileInputTest, ABodySentAByteAtATimeIsCutOff)
{
    CConnection slow(server->Port(), 2000);
    ASSERT_TRUE(slow.Connected());
    ASSERT_TRUE(slow.Send(Head("POST", "/varnholt") + "Content-Length: 100000\r\n\r\n"));
    const auto start = std::chrono::steady_clock::now();
    // 10 + 2 + 5 = 17 seconds: the 12 the server may allow and 5 to spare. At about one byte a
    // second the 100,000 announced bytes cannot arrive in that time, so the request never
    // completes by itself.
    const auto bound = std::chrono::seconds(10 + kIdleTimeoutSeconds + 5);
    bool open = true;
    while (open && std::chrono::steady_clock::now() - start < bound)
    {
        // ClosedWithin also serves as the pause between bytes. Its one second must stay below the
        // idle timeout of two, or the idle rule would end the connection and the overall limit
        // would go untested.
        open = slow.Send("a") && !slow.ClosedWithin(1000);
    }
    EXPECT_FALSE(open);
    // The lower bound tells the two rules apart: an end before 10 seconds would mean that the idle
    // timeout or something else cut the client off.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ExpectStillServing();
}

// The module keeps the DllName of a main-menu request as every later page's
// form action, for every user: only the mount may get there, whoever sends
// what.
TEST_F(HostileInputTest, NoRequestPointsThePagesFormsElsewhere)
{
    // A second account beside the Administrator, needed because the kept path is shared between
    // users. It stays in the store after this test.
    ASSERT_EQ(store->AddUser("pathclerk", "Clerk-Pass-1"), NERR_Success);
    // The attacks and their checks live in the shared helper, which only knows account numbers;
    // the callback turns 0 into the Administrator and any other number into pathclerk.
    ExpectNoAttackMovesThePages(
        [](int account, const std::string& method, const std::string& target,
           const std::string& body)
        {
            const std::string credentials = account == 0
                                                ? server->AdminAuthorization()
                                                : BasicAuthorization("pathclerk", "Clerk-Pass-1");
            return Request(server->Port(), method, target, body, {credentials});
        });
    ExpectStillServing();
}

// One framing per request, answered at once; what hides behind an ambiguous
// one never runs.
TEST_F(HostileInputTest, AmbiguousFramingIsRefusedAndNothingHiddenRuns)
{
    // Includes the port, as a client would send it, so the attacks are not turned away merely for
    // naming another host.
    const std::string host = "127.0.0.1:" + std::to_string(server->Port());
    for (const CFramingAttack& attack : FramingAttacks(host, server->AdminAuthorization()))
    {
        SCOPED_TRACE(attack.name);
        CConnection connection(server->Port(), 3000);
        ASSERT_TRUE(connection.Connected());
        connection.Send(attack.bytes);
        const CReply reply = connection.Read();
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, attack.status);
        ExpectFramingHeaders(reply);
        // Not every attack in the list has to end the connection, so the close is checked only
        // where the entry asks for it.
        if (attack.closes)
        {
            EXPECT_TRUE(connection.ClosedWithin(3000));
        }
    }
    // An account of this name would be the trace of a hidden request that was carried out; the
    // status of the first answer alone would not show that.
    EXPECT_FALSE(store->Exists("smuggled"));
    ExpectStillServing();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces sanitizers through these macros and Clang through __has_feature. The __has_feature
// test is nested because a preprocessor that lacks it could not parse the call, even after a
// failed defined() in the same condition.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Reads the resident size from Linux's /proc. From a line such as "VmRSS:    5120 kB" the first
// six characters are cut, and stol skips the blanks and stops before the unit, giving 5120.
// Returns -1 if the file cannot be read or has no such line.
long ResidentKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
    {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

// The library closes a connection whose target hides a zero byte before its
// query of many "&" without reporting its request completed: the connection's
// end must end the request, or every such request would stay in memory and
// hold up the server's shutdown for its whole drain time.
TEST(HostileConnections, RequestsTheLibraryDropsAreEndedWithTheirConnection)
{
    // A server of its own, outside the suite's fixture: its memory is measured from a fresh start
    // and it is shut down at the end, which the shared one must not be.
    CServerProcess server({"--module", VARNHOLT_MODULE});
    ASSERT_TRUE(server.Started()) << server.FirstLine();
    // The zero byte is added as a one-character string, because inside a literal it would end the
    // text there.
    const std::string request = "GET /" + std::string(20000, 'A') + std::string(1, '\0') + "?" +
                                std::string(30000, '&') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    const long before = ResidentKilobytes(server.Pid());
    for (int i = 0; i < 600; ++i)
    {
        CConnection connection(server.Port(), 5000);
        ASSERT_TRUE(connection.Connected());
        connection.Send(request);
        // Waits for the server's side to finish before the next connection, so that the requests
        // come one after another. The result is not checked here; the memory and the shutdown
        // below decide.
        connection.ClosedWithin(5000);
    }
    // Each dropped request held about 20 KB. A sanitizer keeps freed memory
    // aside, so there only the shutdown below tells (and its leak check).
    if (!kSanitized)
    {
        // If the requests stayed in memory, 600 of them at about 20 KB would add some 12,000 KB,
        // three times the growth allowed here.
        EXPECT_LT(ResidentKilobytes(server.Pid()) - before, 4000);
    }
    EXPECT_EQ(Request(server.Port(), "GET", "/").status, 302);
    const auto stopping = std::chrono::steady_clock::now();
    server.Signal(SIGTERM);
    // Waits far longer than the 5 seconds allowed below, so a slow shutdown still yields its exit
    // status and shows up as a failed time check.
    EXPECT_EQ(server.WaitExit(20000).status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
}

std::string FormEncode(const std::string& value);

// Writes from the pages of another site are refused before logon and change
// nothing, whichever way they come.
TEST_F(HostileInputTest, CrossSiteWritesAreRefusedAndChangeNothing)
{
    // The account has to exist, or the forged save, deletion and password change would have
    // nothing to hit. The snapshot is taken afterwards, so it includes the account.
    ASSERT_EQ(store->AddUser("target", "Correct-Horse-7"), NERR_Success);
    const std::string before = store->Snapshot();
    // One of each kind of write: changing an account, creating one, deleting one and setting a
    // password.
    const std::string writes[] = {
        "MfcISAPICommand=UserDetailOption&Buffer=UserDetail&Selection=save&Username=target&"
        "Fullname=Forged&Disabled=on",
        "MfcISAPICommand=UserDetailOption&Buffer=UserSelection&Selection=saveuser&Username=forged",
        "MfcISAPICommand=DeleteUser&Buffer=UserSelection&Selection=target",
        "MfcISAPICommand=CheckPassword&Destination=UserSelection&Selection=target&"
        "Password1=Forged-Pass-1&Password2=Forged-Pass-1",
    };
    // Sec-Fetch-Site and Origin are tried separately, so each must be enough for a refusal. The
    // second entry is a plain navigation to a link, and "Origin: null" is what browsers send for
    // an opaque origin such as a sandboxed frame.
    const std::vector<std::string> origins[] = {
        {"Sec-Fetch-Site: cross-site"},
        {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"},
        {"Origin: http://evil.example"},
        {"Origin: null"},
    };
    for (const auto& query : writes)
    {
        for (const auto& headers : origins)
        {
            SCOPED_TRACE(query + " / " + headers.front());
            for (const bool post : {false, true})
            {
                // Ask adds valid Administrator credentials, as a browser that has logged on would
                // do by itself. The 403 therefore comes from where the request originates and not
                // from a failed logon.
                const CReply reply = post ? Ask("POST", "/varnholt", query, headers)
                                          : Ask("GET", "/varnholt?" + query, "", headers);
                EXPECT_EQ(reply.status, 403);
                ExpectFramingHeaders(reply);
            }
        }
    }
    EXPECT_EQ(store->Snapshot(), before);
    EXPECT_TRUE(store->Exists("target"));
    EXPECT_FALSE(store->Exists("forged"));
    // The password is still the old one.
    EXPECT_EQ(Request(server->Port(), "GET", kMenuTarget, "",
                      {BasicAuthorization("target", "Correct-Horse-7")})
                  .status,
              200);
}

// Escapes whatever is not a letter or digit, so a value cannot end its parameter or start another:
// "o'brien&co" becomes "o%27brien%26co".
std::string FormEncode(const std::string& value)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a byte from 0x80 up could otherwise be negative, which would index hex out
    // of range and is not allowed for isalnum.
    for (const unsigned char c : value)
    {
        if (std::isalnum(c))
            out += static_cast<char>(c);
        else
            out += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    return out;
}

// The pop-up page that a launch script opens.
std::string PopupTarget(const std::string& script)
{
    const auto start = script.find("this.open('");
    if (start == std::string::npos)
        return "";
    const auto end = script.find("','confirmdialog'", start);
    // 11 is the length of "this.open('", so the result starts just after the opening quote and
    // ends before the closing one.
    return script.substr(start + 11, end - start - 11);
}

// Markup and script in names, full names and descriptions, stored through
// the module's create and save, never come back as markup.
TEST_F(HostileInputTest, StoredMarkupIsShownEscapedOnEveryPage)
{
    ExpectStillServing(); // the main menu sets the path the pop-ups open
    // The apostrophe matters inside script strings and the ampersand inside HTML, so this one name
    // tests both kinds of escaping.
    const std::string name = "o'brien&co";
    // Each row is one round: full name first, then description. Between them they use tags in both
    // cases, both kinds of quote and backslashes, to try to break out of HTML text, an attribute
    // or a script string.
    const std::string values[][2] = {
        {"<script>alert('f')</script>\\\"", "</SCRIPT><b onmouseover=\"x\">'\\"},
        {"\"><SCRIPT>alert(2)</SCRIPT>", "';alert(3);//</script>"},
    };
    const std::string raw[] = {values[0][0], values[0][1], values[1][0], values[1][1]};
    // Looks for the whole values and then for fragments of them. A page that escaped only part of
    // a value would no longer contain it whole, yet could still contain a working tag.
    auto expectEscaped = [&](const std::string& what, const CReply& reply)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(reply.status, 200);
        for (const auto& value : raw)
            EXPECT_EQ(reply.body.find(value), std::string::npos) << reply.body;
        EXPECT_EQ(reply.body.find("<b onmouseover"), std::string::npos) << reply.body;
        EXPECT_EQ(reply.body.find("alert(2)</"), std::string::npos) << reply.body;
        EXPECT_EQ(reply.body.find("<script>alert"), std::string::npos) << reply.body;
        EXPECT_EQ(reply.body.find("<SCRIPT>alert"), std::string::npos) << reply.body;
    };
    // Checks two answers: the script that opens the pop-up, where the text may sit inside a
    // string, and then the page at the path taken from that script. The ASSERT leaves only this
    // lambda, so the caller goes on with its next page.
    auto expectPopup = [&](const std::string& what, const CReply& script)
    {
        expectEscaped(what + " launch script", script);
        const std::string target = PopupTarget(script.body);
        ASSERT_FALSE(target.empty()) << script.body;
        expectEscaped(what + " pop-up", Ask("GET", target));
    };
    // Round 0 creates the account with saveuser and round 1 overwrites the same account with save,
    // so both ways of storing are covered and the pages show the second row of values as well.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        const std::string selection = round == 0 ? "saveuser" : "save";
        const CReply stored =
            Get("MfcISAPICommand=UserDetailOption&Buffer=UserSelection&Selection=" + selection +
                "&Username=" + FormEncode(name) + "&Fullname=" + FormEncode(values[round][0]) +
                "&Description=" + FormEncode(values[round][1]));
        expectPopup(selection, stored);
        const CReply list = Get("MfcISAPICommand=UserSelection");
        expectEscaped("user list", list);
        // The other checks look for what must be absent and would also pass on an empty page. This
        // one shows that the name is really listed, in its escaped form.
        EXPECT_NE(list.body.find("o&#39;brien&amp;co"), std::string::npos) << list.body;
        const CReply detail =
            Get("MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=" + FormEncode(name));
        expectEscaped("detail page", detail);
        EXPECT_NE(detail.body.find("&lt;"), std::string::npos) << detail.body;
    }
    // The pop-ups that show the name.
    for (const char* action : {"delete", "password"})
        expectPopup(action, Get("MfcISAPICommand=UserDetailOption&Buffer=UserDetail&Selection=" +
                                std::string(action) + "&Username=" + FormEncode(name)));
    // Here the markup is in the user name itself. It is not among the raw values, so the
    // "<script>alert" fragment is what catches it if it comes back unescaped.
    expectPopup("refused name", Get("MfcISAPICommand=UserDetailOption&Buffer=UserSelection&"
                                    "Selection=saveuser&Username=" +
                                    FormEncode("<script>alert(4)</script>")));
    expectEscaped("group list", Get("MfcISAPICommand=GroupSelection"));
    ExpectStillServing();
}

} // namespace
} // namespace varnholt::host::test
