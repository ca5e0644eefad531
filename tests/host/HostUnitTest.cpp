// The host's request path without a network: the command line, the request
// block, the response collector, the router with its gate, the access log.
#include "host/CreationRecord.h"
#include "host/CrossSiteGuard.h"
#include "host/HostResponses.h"
#include "host/RequestBlock.h"
#include "host/RequestRouter.h"
#include "host/RequestShape.h"
#include "host/ResponseCollector.h"
#include "platform/isapi/LastError.h"
#include "serve/AccessLog.h"
#include "serve/CommandLine.h"
#include "tests/support/CodePageScope.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnholt::host
{
namespace
{

// ParseCommandLine returns a variant with one alternative per kind of outcome, so get_if doubles
// as the check of which command came out. Its pointer is null for any other alternative, which is
// why an ASSERT stands before the first dereference here and in the tests below.
TEST(CommandLine, DefaultsAndEveryOption)
{
    // The result is kept in a named variable because options points into it; the pointer is good
    // only as long as this variant lives.
    const auto defaults = ParseCommandLine({"serve"});
    const auto* options = std::get_if<CServeOptions>(&defaults);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->listen.Url(), "http://127.0.0.1:8080/");
    EXPECT_EQ(options->mount, "/varnholt");
    EXPECT_EQ(options->maxBody, 1048576u);
    // The thread count has only a lower bound here and the module path only an ending, so the test
    // holds whatever exact number or directory the defaults work out to.
    EXPECT_GE(options->threads, 1u);
    EXPECT_EQ(options->accessLog, "");
    EXPECT_TRUE(options->modulePath.ends_with("/varnholt.so"));
    EXPECT_EQ(options->maxConnectionsPerAddress, 64u);

    // Both spellings of an option are mixed on purpose, "--mount=/admin/" as one word and
    // "--threads" "3" as two. The mount loses its trailing slash on the way, so "/admin/" comes
    // out as "/admin", and port 0 is accepted as a listen address.
    const auto given =
        ParseCommandLine({"serve", "--listen", "[::1]:0", "--mount=/admin/", "--module", "/m.so",
                          "--threads", "3", "--access-log", "-", "--max-body", "10",
                          "--idle-timeout", "5", "--max-connections-per-address", "7"});
    // From here on the same pointer looks into the second result; it must be tested for null
    // again, since the earlier ASSERT said nothing about this variant.
    options = std::get_if<CServeOptions>(&given);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->listen.Url(), "http://[::1]:0/");
    EXPECT_EQ(options->mount, "/admin");
    EXPECT_EQ(options->modulePath, "/m.so");
    EXPECT_EQ(options->threads, 3u);
    EXPECT_EQ(options->accessLog, "-");
    EXPECT_EQ(options->maxBody, 10u);
    EXPECT_EQ(options->idleTimeoutSeconds, 5u);
    EXPECT_EQ(options->maxConnectionsPerAddress, 7u);
}

TEST(CommandLine, ASambaDomainInsteadOfTheEmbeddedStore)
{
    // The Samba settings land in the same store options that hold the database path, and the
    // workgroup is given in its "=" form to show that these options take both spellings too.
    const auto given =
        ParseCommandLine({"serve", "--samba", "127.0.0.1", "--samba-workgroup=VARNHOLT",
                          "--samba-realm", "VARNHOLT.TEST"});
    const auto* options = std::get_if<CServeOptions>(&given);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->store.sambaServer, "127.0.0.1");
    EXPECT_EQ(options->store.sambaWorkgroup, "VARNHOLT");
    EXPECT_EQ(options->store.sambaRealm, "VARNHOLT.TEST");

    // A password cannot be set through this command in a Samba domain. The error has to name the
    // tool that does it and carry the user's name over from the command line, so that the text can
    // be used as it stands.
    const auto passwd = ParseCommandLine({"passwd", "bob", "--samba", "dc.example"});
    const auto* error = std::get_if<CCommandLineError>(&passwd);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->message.find("samba-tool user setpassword bob"), std::string::npos)
        << error->message;
}

TEST(CommandLine, ThePolicyCommandAndThePolicyOfANewDatabase)
{
    // 14 is the largest minimum length these tests accept; the list of wrong words further down
    // holds 15 as the first refused value.
    const auto serve = ParseCommandLine({"serve", "--min-password-length", "14"});
    const auto* options = std::get_if<CServeOptions>(&serve);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->store.minPasswordLength, 14u);
    // Not given: the database's defaults, lock-out off.
    EXPECT_FALSE(options->store.lockoutThreshold.has_value());

    // A threshold of 0 is a value that was given, which differs from no value at all. An empty
    // optional never equals 0u, so the comparison below fails if the parser treats "=0" as absent.
    const auto set =
        ParseCommandLine({"policy", "set", "--lockout-threshold=0", "--store", "x.db"});
    const auto* policy = std::get_if<CPolicyOptions>(&set);
    ASSERT_NE(policy, nullptr);
    EXPECT_TRUE(policy->set);
    EXPECT_EQ(policy->store.lockoutThreshold, 0u);
    EXPECT_EQ(policy->store.path, "x.db");
    EXPECT_FALSE(policy->store.minPasswordLength.has_value());

    // Showing and setting share one result type and differ in the flag alone; code that receives
    // CPolicyOptions has to look at set before it changes anything.
    const auto show = ParseCommandLine({"policy", "show"});
    ASSERT_NE(std::get_if<CPolicyOptions>(&show), nullptr);
    EXPECT_FALSE(std::get_if<CPolicyOptions>(&show)->set);
}

TEST(CommandLine, TheBackupCommandNamesItsCopy)
{
    // The destination is the one word that belongs to no option, and it may stand before or after
    // "--store". Without that option the path is "./varnholt.db", as the first case shows.
    const struct
    {
        std::vector<std::string> args;
        const char* destination;
        const char* store;
    } cases[] = {
        {{"backup", "copy.db"}, "copy.db", "./varnholt.db"},
        {{"backup", "--store", "x.db", "/srv/copy.db"}, "/srv/copy.db", "x.db"},
        {{"backup", "copy.db", "--store=x.db"}, "copy.db", "x.db"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto parsed = ParseCommandLine(c.args);
        const auto* backup = std::get_if<CBackupOptions>(&parsed);
        ASSERT_NE(backup, nullptr);
        EXPECT_EQ(backup->destination, c.destination);
        EXPECT_EQ(backup->store.path, c.store);
    }
}

TEST(CommandLine, WrongWordsAreErrors)
{
    // Several entries sit just past a limit: port 65536 is one above the highest, 4294967296 is
    // 2^32 and so one more than 32 bits hold, and the workgroup has 16 characters where a NetBIOS
    // name has room for 15. Others are valid words in a wrong company, such as a Samba workgroup
    // without a server, a store path or password policy beside a Samba server, or a listen address
    // for a backup.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"start"},
        {"serve", "--listen"},
        {"serve", "--listen", "127.0.0.1"},
        {"serve", "--listen", "127.0.0.1:65536"},
        {"serve", "--listen", "host.example:80"},
        {"serve", "--listen", "::1:80"},
        {"serve", "--mount", "/"},
        {"serve", "--mount", "varnholt"},
        {"serve", "--mount", "/a\"b"},
        {"serve", "--mount", "/a?b"},
        {"serve", "--mount", "/healthz"},
        {"serve", "--threads", "0"},
        {"serve", "--threads", "x"},
        {"serve", "--max-body", "4294967296"},
        {"serve", "--max-body", "-1"},
        {"serve", "--idle-timeout", "0"},
        {"serve", "--max-connections-per-address", "0"},
        {"serve", "--max-connections-per-address", "100001"},
        {"serve", "--max-connections-per-address", "many"},
        {"serve", "--access-log", ""},
        {"serve", "--verbose"},
        {"serve", "--samba", ""},
        {"serve", "--samba", "//dc/share"},
        {"serve", "--samba", "dc example"},
        {"serve", "--samba-workgroup", "VARNHOLT"},
        {"serve", "--samba-realm", "VARNHOLT.TEST"},
        {"serve", "--samba", "dc", "--samba-workgroup", "A-NAME-OF-16-CHR"},
        {"serve", "--samba", "dc", "--store", "x.db"},
        {"serve", "--min-password-length", "4", "--samba", "dc"},
        {"passwd", "bob", "--samba", "dc"},
        {"serve", "--min-password-length", "0"},
        {"serve", "--min-password-length", "15"},
        {"passwd", "bob", "--lockout-minutes", "0"},
        {"policy"},
        {"policy", "show", "set"},
        {"policy", "set"},
        {"policy", "show", "--min-password-length", "9"},
        {"policy", "set", "--samba", "dc", "--lockout-threshold", "3"},
        {"backup"},
        {"backup", "a.db", "b.db"},
        {"backup", "a.db", "--samba", "dc"},
        {"backup", "a.db", "--lockout-threshold", "3"},
        {"backup", "a.db", "--listen", "127.0.0.1:0"},
        {"version", "serve"},
        {"--version", "--help"},
        {"-v"},
    };
    for (const auto& args : cases)
    {
        // The whole argument list goes into the trace, because the same expectation runs for each
        // entry and a failure would otherwise not tell which one it was.
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_TRUE(std::holds_alternative<CCommandLineError>(ParseCommandLine(args)));
    }
    // A request for help after a command is no error and wins over running the command, whereas
    // "--version" followed by "--help" is among the wrong words above.
    EXPECT_TRUE(std::holds_alternative<CHelpRequest>(ParseCommandLine({"serve", "--help"})));
}

TEST(CommandLine, TheVersionIsAskedForWithAFlagOrACommand)
{
    // The flag and the command must end in the same alternative; the usage text is checked for the
    // flag form as well, so that the two do not drift apart.
    for (const char* word : {"--version", "version"})
    {
        SCOPED_TRACE(word);
        EXPECT_TRUE(std::holds_alternative<CVersionRequest>(ParseCommandLine({word})));
    }
    EXPECT_NE(UsageText().find("varnholt --version"), std::string::npos);
}

TEST(ListenAddress, LoopbackIsTheMachineItself)
{
    struct
    {
        const char* text;
        bool loopback;
    } const cases[] = {
        {"127.0.0.1:1", true},          {"127.255.3.4:1", true}, {"[::1]:1", true},
        {"[::ffff:127.0.0.1]:1", true}, {"0.0.0.0:1", false},    {"10.0.0.1:1", false},
        {"128.0.0.1:1", false},         {"[::]:1", false},       {"[fe80::1]:1", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto address = CListenAddress::Parse(c.text);
        ASSERT_TRUE(address);
        EXPECT_EQ(address->IsLoopback(), c.loopback);
    }
}

TEST(ResponseCollector, SplitsAtTheFirstBlankLine)
{
    // Each case gives what a module sends and what must come out. The header text and the writes
    // are read as one stream: with "A: 1\r\n" and the writes "\r", "\nbo", "dy\r\n\r\n", the blank
    // line is complete only in the second write, the body starts at "bo", and the later blank line
    // stays in the body.
    struct
    {
        const char* name;
        const char* statusLine; // null: no header sent
        const char* headerText;
        // The pieces are kept apart because where one write ends and the next begins must not
        // change the result.
        std::vector<std::string> writes;
        unsigned status;
        const char* reason;
        // Lines without a colon, with a blank in the name or with no name are dropped without
        // spoiling their neighbours, and blanks around a value are trimmed, so "B:2  " becomes B
        // with "2".
        HeaderList headers;
        std::string body;
    } const cases[] = {
        {"page",
         "200 OK",
         "Content-Type: text/html\r\n",
         {"\r\n", "<html>\r\n\r\nx"},
         200,
         "OK",
         {{"Content-Type", "text/html"}},
         "<html>\r\n\r\nx"},
        {"script", "200 OK", "", {"\r\n", "<script>"}, 200, "OK", {}, "<script>"},
        {"null header text",
         "501 Not Implemented",
         nullptr,
         {"\r\n", "b"},
         501,
         "Not Implemented",
         {},
         "b"},
        {"status line only",
         "500 Internal Server Error",
         nullptr,
         {},
         500,
         "Internal Server Error",
         {},
         ""},
        {"headers only",
         "302 Moved Temporarily",
         "Location: /x\r\n",
         {},
         302,
         "Moved Temporarily",
         {{"Location", "/x"}},
         ""},
        {"bare line feeds",
         "200 OK",
         "A: 1\nB:2  \n",
         {"\n", "body"},
         200,
         "OK",
         {{"A", "1"}, {"B", "2"}},
         "body"},
        {"malformed lines dropped",
         "200 OK",
         "no colon\r\nBad Name: x\r\n: empty\r\nOk: y\r\n",
         {"\r\n"},
         200,
         "OK",
         {{"Ok", "y"}},
         ""},
        {"writes without header",
         nullptr,
         nullptr,
         {"X: 1\r\n\r\n", "raw"},
         404,
         "",
         {{"X", "1"}},
         "raw"},
        {"status text of its own", "404 Whatever", "", {"\r\n"}, 404, "Whatever", {}, ""},
        {"no status text", "204", "", {"\r\n"}, 204, "", {}, ""},
        {"line break in the status text", "200 OK\r\nX-Injected: 1", "", {"\r\n"}, 200, "", {}, ""},
        {"blank line across writes",
         "200 OK",
         "A: 1\r\n",
         {"\r", "\nbo", "dy\r\n\r\n"},
         200,
         "OK",
         {{"A", "1"}},
         "body\r\n\r\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CResponseCollector collector;
        // A null status line means that SendHeader is not called at all, which is different from
        // calling it with null header text. In the first situation the headers must be found in
        // the written bytes alone.
        if (c.statusLine)
        {
            EXPECT_TRUE(collector.SendHeader(c.statusLine, c.headerText));
        }
        for (const auto& write : c.writes)
            collector.Write(write.data(), write.size());
        // The argument is the status to use when no header was sent. 404 differs from the 200,
        // 204, 302, 500 and 501 of other cases, so a collector that preferred it over a sent
        // status line would be caught.
        const auto response = collector.Finish(404);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        // A status text with a line break comes out empty instead of being cut at the break: "200
        // OK\r\nX-Injected: 1" keeps its 200, and nothing of the rest reaches the headers.
        EXPECT_EQ(response->reason, c.reason);
        EXPECT_EQ(response->headers, c.headers);
        EXPECT_EQ(response->body, c.body);
    }
}

// The header text goes in front of what was written before it. Here that text brings its own blank
// line, so the early "X: 0\r\n" falls behind the end of the headers and is body, although it looks
// like a header line.
TEST(ResponseCollector, HeaderTextSentLateStillComesFirst)
{
    CResponseCollector collector;
    const std::string early = "X: 0\r\n";
    collector.Write(early.data(), early.size());
    EXPECT_TRUE(collector.SendHeader("200 OK", "A: 1\r\n\r\n"));
    const std::string body = "late";
    collector.Write(body.data(), body.size());
    const auto response = collector.Finish(200);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->headers, (HeaderList{{"A", "1"}}));
    EXPECT_EQ(response->body, "X: 0\r\nlate");
}

TEST(ResponseCollector, NothingOrAnUnusableStatusLineGivesNoResponse)
{
    EXPECT_FALSE(CResponseCollector().Finish(200));
    // A usable status line starts with exactly three digits in a sensible range. "20" and "2000"
    // have the wrong length, 999 and 099 lie outside the range, and for each of them Finish must
    // give nothing, even though it was handed a valid 200.
    for (const char* line : {"", "OK", "20 OK", "2000 OK", "999 Odd", "099 Low"})
    {
        SCOPED_TRACE(line);
        CResponseCollector collector;
        collector.SendHeader(line, "");
        EXPECT_FALSE(collector.Finish(200));
    }
    // The first header wins: a second call is refused through its return value, so a caller can
    // learn that its status was not taken.
    CResponseCollector twice;
    EXPECT_TRUE(twice.SendHeader("200 OK", ""));
    EXPECT_FALSE(twice.SendHeader("500 Internal Server Error", ""));
}

TEST(HostResponses, FinishResponseEnforcesTheHostsHeaders)
{
    // The module's length and connection headers must go, whatever the case of their names, since
    // they describe a message the host frames itself. Its X-Frame-Options gives way to the host's,
    // while a header the host has no opinion on, the cookie, passes through.
    CHttpResponse response;
    response.headers = {{"content-length", "5"},
                        {"X-Frame-Options", "SAMEORIGIN"},
                        {"Set-Cookie", "a=b"},
                        {"Connection", "keep-alive"}};
    FinishResponse(response);
    // The lists are compared in order, so this also fixes where the host's headers go: behind
    // those kept from the module. The type filled in at the end brings no cache headers with it,
    // which means the caching decision rests on the type the module itself named.
    const HeaderList expected = {{"Set-Cookie", "a=b"},
                                 {"X-Frame-Options", "DENY"},
                                 {"Content-Security-Policy", "frame-ancestors 'none'"},
                                 {"Referrer-Policy", "same-origin"},
                                 {"Content-Type", "text/html; charset=UTF-8"}};
    EXPECT_EQ(response.headers, expected);

    // With a type of the module's own nothing is filled in, and the two cache headers appear. They
    // do so for text/plain too; what counts is that a type was named, not which one.
    CHttpResponse typed;
    typed.headers = {{"Content-Type", "text/plain"}};
    FinishResponse(typed);
    const HeaderList typedExpected = {{"Content-Type", "text/plain"},
                                      {"X-Frame-Options", "DENY"},
                                      {"Content-Security-Policy", "frame-ancestors 'none'"},
                                      {"Referrer-Policy", "same-origin"},
                                      {"Cache-Control", "no-store"},
                                      {"Clear-Site-Data", "\"cache\""}};
    EXPECT_EQ(typed.headers, typedExpected);
}

// A full page of the module names its type and must be loaded anew when the
// browser goes back to it; a launch script names nothing and goes out as the
// module wrote it. Whatever the module says of caching, the host decides.
TEST(HostResponses, FullPagesAreLoadedAnewFromTheHistoryLaunchScriptsAreLeftAlone)
{
    const HeaderList loadAnew = {{"Cache-Control", "no-store"}, {"Clear-Site-Data", "\"cache\""}};
    struct
    {
        const char* name;
        HeaderList moduleHeaders;
        HeaderList cacheHeaders;
    } const cases[] = {
        {"full page", {{"Content-Type", "text/html"}}, loadAnew},
        {"full page, type in small letters", {{"content-type", "text/html"}}, loadAnew},
        {"full page with caching of its own",
         {{"Content-Type", "text/html"}, {"Cache-Control", "max-age=600"}},
         loadAnew},
        {"launch script", {}, {}},
        {"no type, caching of its own", {{"Cache-Control", "max-age=600"}}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The rule is checked twice, once as the bare function and once through FinishResponse,
        // because a correct rule is of no use if the finished response still carries the module's
        // own Cache-Control.
        EXPECT_EQ(PageCacheHeaders(c.moduleHeaders), c.cacheHeaders);
        CHttpResponse response;
        response.headers = c.moduleHeaders;
        FinishResponse(response);
        // Collecting all headers of the two names, instead of looking up one, makes a leftover
        // visible: a surviving "max-age=600" beside "no-store" would give three entries where two
        // are expected.
        HeaderList finished;
        for (const auto& header : response.headers)
        {
            if (strcasecmp(header.first.c_str(), "Cache-Control") == 0 ||
                strcasecmp(header.first.c_str(), "Clear-Site-Data") == 0)
                finished.push_back(header);
        }
        EXPECT_EQ(finished, c.cacheHeaders);
    }
}

// The module writes its pages in the ANSI code page; a page that does not say
// so is decoded by the browser's guess, which takes a short pop-up page with
// "\xEB" for a Baltic code page and shows a user name wrongly.
TEST(HostResponses, HtmlIsDeclaredInTheAnsiCodePage)
{
    // A charset is added only to text/html that names none, and the given text is kept letter for
    // letter in front of it. The type is compared without regard to case and as a whole word, so
    // "TEXT/HTML" is extended but "text/htmlx" is not, and an existing charset stays even if it
    // differs from the code page.
    struct
    {
        EAnsiCodePage codePage;
        const char* given; // null: no Content-Type
        const char* sent;
    } const cases[] = {
        {EAnsiCodePage::Utf8, nullptr, "text/html; charset=UTF-8"},
        {EAnsiCodePage::Utf8, "text/html", "text/html; charset=UTF-8"},
        {EAnsiCodePage::Utf8, "TEXT/HTML", "TEXT/HTML; charset=UTF-8"},
        {EAnsiCodePage::Utf8, " text/html ; level=1", " text/html ; level=1; charset=UTF-8"},
        {EAnsiCodePage::Utf8, "text/html; charset=UTF-8", "text/html; charset=UTF-8"},
        {EAnsiCodePage::Utf8, "text/html;CHARSET=\"utf-8\"", "text/html;CHARSET=\"utf-8\""},
        {EAnsiCodePage::Utf8, "text/plain", "text/plain"},
        {EAnsiCodePage::Utf8, "text/htmlx", "text/htmlx"},
        // Browsers read the label ISO-8859-1 as windows-1252 anyway: the
        // label says what the bytes are.
        {EAnsiCodePage::Windows1252, nullptr, "text/html; charset=windows-1252"},
        {EAnsiCodePage::Windows1252, "text/html", "text/html; charset=windows-1252"},
        {EAnsiCodePage::Windows1252, "text/html; charset=UTF-8", "text/html; charset=UTF-8"},
        {EAnsiCodePage::Windows1252, "text/plain", "text/plain"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given ? c.given : "(none)");
        // This has to come before FinishResponse, which takes the charset from the current code
        // page, and it has a name so that it lasts until the end of this pass through the loop.
        CCodePageScope codePage(c.codePage);
        CHttpResponse response;
        if (c.given)
            response.headers.emplace_back("Content-Type", c.given);
        FinishResponse(response);
        // The lookup returns a pointer that is null for a missing header; the ASSERT keeps the
        // next line from reading through it.
        ASSERT_NE(FindHeader(response.headers, "Content-Type"), nullptr);
        EXPECT_EQ(*FindHeader(response.headers, "Content-Type"), c.sent);
    }
}

TEST(HostResponses, PagesOfTheHost)
{
    for (unsigned status : {400u, 404u, 405u, 413u, 500u, 503u})
    {
        SCOPED_TRACE(status);
        const CHttpResponse response = HostErrorResponse(status);
        EXPECT_EQ(response.status, status);
        EXPECT_TRUE(response.body.starts_with("<html><head><title>" + std::to_string(status)));
        // HTTP requires an Allow header on a 405, and none of the other pages may carry one; the
        // comparison of two truth values checks both directions in one line.
        EXPECT_EQ(FindHeader(response.headers, "Allow") != nullptr, status == 405);
    }
    // A status the host has no page for becomes a plain 500, so the response's own status may
    // differ from the argument.
    EXPECT_EQ(HostErrorResponse(418).status, 500u);
}

// The body is ten bytes longer than the part handed over at once, so that one request exercises
// both the data in the block and the later reads. The forwarded address differs from the remote
// address, which shows whether one is ever mistaken for the other.
CHttpRequest SampleRequest()
{
    CHttpRequest request;
    request.method = "POST";
    request.path = "/varnholt";
    request.rawTarget = "/varnholt?CheckPassword";
    request.queryString = "CheckPassword";
    request.protocol = "HTTP/1.1";
    request.headers = {{"Host", "[::1]:8443"},
                       {"Content-Type", "application/x-www-form-urlencoded"},
                       {"User-Agent", "agent"},
                       {"X-Forwarded-For", "9.9.9.9"}};
    request.body = std::string(kBodyReadAhead + 10, 'b');
    request.remoteAddress = "::1";
    request.serverAddress = "::1";
    request.serverPort = 8443;
    return request;
}

TEST(RequestBlock, FieldsPointIntoTheRequest)
{
    // Request and collector are declared before the block and so are destroyed after it; the block
    // works with both of them during its life.
    CHttpRequest request = SampleRequest();
    CResponseCollector collector;
    CRequestBlock block(request, "alice", "/varnholt", collector);
    EXTENSION_CONTROL_BLOCK* ecb = block.Block();
    EXPECT_EQ(ecb->cbSize, sizeof *ecb);
    EXPECT_STREQ(ecb->lpszMethod, "POST");
    EXPECT_STREQ(ecb->lpszQueryString, "CheckPassword");
    EXPECT_STREQ(ecb->lpszPathInfo, "/varnholt");
    EXPECT_STREQ(ecb->lpszContentType, "application/x-www-form-urlencoded");
    // The total counts the whole body, the available part stops at the read-ahead limit. A module
    // sees from the difference, here 10, that it must call ReadClient for the rest.
    EXPECT_EQ(ecb->cbTotalBytes, kBodyReadAhead + 10);
    EXPECT_EQ(ecb->cbAvailable, kBodyReadAhead);
    EXPECT_EQ(ecb->dwHttpStatusCode, 0u);

    // ReadClient serves what lpbData did not hold, then reports the end.
    char rest[64];
    // The size goes both ways: room in the buffer on entry, bytes delivered on return. It is set
    // anew before the second call, which would otherwise offer only the 10 bytes the first one
    // reported.
    DWORD size = sizeof rest;
    EXPECT_TRUE(ecb->ReadClient(ecb->ConnID, rest, &size));
    EXPECT_EQ(size, 10u);
    size = sizeof rest;
    // Reading past the end succeeds with a size of 0; a module that loops on the return value
    // alone would not stop.
    EXPECT_TRUE(ecb->ReadClient(ecb->ConnID, rest, &size));
    EXPECT_EQ(size, 0u);
}

TEST(RequestBlock, ServerVariables)
{
    CHttpRequest request = SampleRequest();
    CResponseCollector collector;
    const CRequestBlock block(request, "alice", "/varnholt", collector);
    // Names are matched without regard to case, as "remote_addr" shows, and an HTTP_ name finds
    // the header whose dashes are written as underscores. SERVER_NAME keeps the brackets of an
    // IPv6 host but not the port. The length 49162 is the read-ahead of 49152 plus the ten extra
    // bytes of the sample, so it fails if that constant changes.
    struct
    {
        const char* name;
        const char* value; // null: unknown
    } const cases[] = {
        {"AUTH_USER", "alice"},
        {"REMOTE_USER", "alice"},
        {"remote_addr", "::1"},
        {"SERVER_NAME", "[::1]"},
        {"SERVER_PORT", "8443"},
        {"HTTPS", "off"},
        {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
        {"CONTENT_LENGTH", "49162"},
        {"HTTP_USER_AGENT", "agent"},
        {"HTTP_X_FORWARDED_FOR", "9.9.9.9"},
        {"HTTP_HOST", "[::1]:8443"},
        {"HTTP_", nullptr},
        {"HTTP_REFERER", nullptr},
        {"ALL_RAW", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto value = block.ServerVariable(c.name);
        EXPECT_EQ(value.has_value(), c.value != nullptr);
        // A mismatch between known and unknown has already been recorded above; this condition
        // only keeps the comparison from reading an empty optional or a null pointer.
        if (value && c.value)
        {
            EXPECT_EQ(*value, c.value);
        }
    }
}

TEST(RequestBlock, GetServerVariableBufferProtocol)
{
    CHttpRequest request = SampleRequest();
    CResponseCollector collector;
    CRequestBlock block(request, "alice", "/varnholt", collector);
    EXTENSION_CONTROL_BLOCK* ecb = block.Block();

    char buffer[16];
    DWORD size = 5; // "alice" needs 6 with its zero
    // The last error is cleared first, so that the code checked below can only come from this call
    // and not from something earlier in the thread.
    SetLastError(0);
    EXPECT_FALSE(
        ecb->GetServerVariable(ecb->ConnID, const_cast<char*>("AUTH_USER"), buffer, &size));
    EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
    EXPECT_EQ(size, 6u);
    // The size is not set again: the failed call left 6 in it, the five letters and the closing
    // zero, and that is the very value a module passes on its second try.
    EXPECT_TRUE(ecb->GetServerVariable(ecb->ConnID, const_cast<char*>("AUTH_USER"), buffer, &size));
    EXPECT_EQ(size, 6u);
    EXPECT_STREQ(buffer, "alice");

    // The full buffer size is offered so that lack of room cannot be the reason for failing; the
    // two errors tell a module whether a larger buffer would help.
    size = sizeof buffer;
    EXPECT_FALSE(ecb->GetServerVariable(ecb->ConnID, const_cast<char*>("NOPE"), buffer, &size));
    EXPECT_EQ(GetLastError(), kErrorInvalidIndex);
}

// A gate that lets the test see where its scope begins and ends.
class CRecordingGate final : public IRequestGate
{
public:
    struct CScope final : CCallScope
    {
        // The scope counts itself in here and out in its destructor, through a reference into the
        // gate, so the gate must outlive every scope it has given out.
        explicit CScope(int& open) : open(open) { ++open; }
        ~CScope() override { --open; }
        int& open;
    };

    CAdmission Admit(const CHttpRequest& request) override
    {
        CAdmission admission;
        // The request itself decides the outcome: a test adds this header to be refused. The
        // refusal returns before a user name is set, so an admission carries one or the other.
        if (FindHeader(request.headers, "X-Refuse"))
        {
            admission.refusal = CHttpResponse{401, {}, "no", ""};
            return admission;
        }
        admission.userName = "alice";
        return admission;
    }
    std::unique_ptr<CCallScope> Enter(const CAdmission&) override
    {
        // Ownership goes to the caller, and the count stays raised until the caller lets go of the
        // pointer.
        return std::make_unique<CScope>(openScopes);
    }

    int openScopes = 0;
};

// Path and query are separate fields, so a query does not belong in path; tests that need one set
// queryString on the result.
CHttpRequest Head(const std::string& method, const std::string& path, HeaderList headers = {})
{
    CHttpRequest request;
    request.method = method;
    request.path = path;
    request.headers = std::move(headers);
    return request;
}

TEST(RequestRouter, HeadDecisions)
{
    CRecordingGate gate;
    const CRequestRouter router("/varnholt", 100, gate,
                                [](EXTENSION_CONTROL_BLOCK*) { return 1u; });
    // A length of exactly 100 passes and 101 does not. A number too long for an integer is still a
    // number and therefore too large (413), whereas "12x" is malformed (400). A chunked body has
    // no length yet and passes at this stage. PUT on "/" gives 405 where GET gives 302, so the
    // method is judged before the path's redirect.
    struct
    {
        CHttpRequest head;
        unsigned status; // 0: on to the module
    } const cases[] = {
        {Head("GET", "/varnholt"), 0},
        {Head("POST", "/varnholt", {{"Content-Length", "100"}}), 0},
        {Head("POST", "/varnholt", {{"Transfer-Encoding", "chunked"}}), 0},
        {Head("POST", "/varnholt", {{"Content-Length", "101"}}), 413},
        {Head("POST", "/varnholt", {{"Content-Length", "99999999999999999999999999"}}), 413},
        {Head("POST", "/varnholt", {{"Content-Length", "12x"}}), 400},
        {Head("HEAD", "/varnholt"), 405},
        {Head("PUT", "/"), 405},
        {Head("GET", "/"), 302},
        {Head("GET", "/other"), 404},
        {Head("GET", "/varnholt", {{"X-Refuse", "1"}}), 401},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.head.method + " " + c.head.path);
        const CHeadDecision decision = router.Route(c.head);
        EXPECT_EQ(decision.response ? decision.response->status : 0u, c.status);
        // The admission matters only when there is no response; it is what the caller hands on to
        // Dispatch.
        if (!decision.response)
        {
            EXPECT_EQ(decision.admission.userName, "alice");
        }
    }
}

TEST(RequestRouter, DispatchCallsTheModuleInsideTheGatesScope)
{
    CRecordingGate gate;
    // Starting at -1 separates a module that was not called from one called outside the scope,
    // which would leave 0.
    int scopesDuringCall = -1;
    std::string userDuringCall;
    const CRequestRouter router(
        "/varnholt", 100, gate,
        [&](EXTENSION_CONTROL_BLOCK* ecb)
        {
            scopesDuringCall = gate.openScopes;
            char name[32];
            DWORD size = sizeof name;
            // The user name makes the whole trip here: from the gate's admission through Dispatch
            // into the request block, and to the module as a server variable.
            ecb->GetServerVariable(ecb->ConnID, const_cast<char*>("REMOTE_USER"), name, &size);
            userDuringCall = name;
            ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                                       const_cast<char*>("200 OK"), nullptr, nullptr);
            DWORD bytes = 4;
            // The four bytes are the blank line that ends the headers and the two letters of the
            // body, which is why the body expected below is just "ok".
            ecb->WriteClient(ecb->ConnID, const_cast<char*>("\r\nok"), &bytes, HSE_IO_SYNC);
            ecb->dwHttpStatusCode = 200;
            return HSE_STATUS_SUCCESS;
        });
    CHttpRequest request = Head("GET", "/varnholt");
    const CHeadDecision decision = router.Route(request);
    const CModuleAnswer answer = router.Dispatch(request, decision.admission);
    // One scope open during the call and none after it shows that Dispatch enters the gate itself
    // and leaves again before it returns.
    EXPECT_EQ(scopesDuringCall, 1);
    EXPECT_EQ(gate.openScopes, 0);
    EXPECT_EQ(userDuringCall, "alice");
    EXPECT_EQ(answer.response.status, 200u);
    EXPECT_EQ(answer.response.body, "ok");
    EXPECT_EQ(answer.loggedStatus, 200u);
    EXPECT_EQ(*FindHeader(answer.response.headers, "X-Frame-Options"), "DENY");
}

TEST(RequestRouter, ModuleThatSendsNothingGetsTheHostsPage)
{
    COpenGate gate;
    // A module that fails without output may leave its status at 0, which must not reach the log
    // as it is: both 0 and 500 are logged as 500, in step with the page that is sent.
    struct
    {
        DWORD statusLeft;
        unsigned logged;
    } const cases[] = {{0, 500}, {500, 500}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.statusLeft);
        const CRequestRouter router("/varnholt", 100, gate,
                                    [&](EXTENSION_CONTROL_BLOCK* ecb)
                                    {
                                        ecb->dwHttpStatusCode = c.statusLeft;
                                        return HSE_STATUS_ERROR;
                                    });
        CHttpRequest request = Head("POST", "/varnholt");
        // Dispatch is called directly with an empty admission, without Route; it relies on its
        // caller for the check of the head.
        const CModuleAnswer answer = router.Dispatch(request, CAdmission{});
        EXPECT_EQ(answer.response.status, 500u);
        EXPECT_EQ(answer.loggedStatus, c.logged);
        EXPECT_EQ(*FindHeader(answer.response.headers, "Content-Type"), "text/html; charset=UTF-8");
    }
}

// Only the server's own pages may cause a request; a plain navigation to the
// main menu may come from anywhere.
TEST(CrossSiteGuard, OnlyTheServersOwnPagesMayCauseARequest)
{
    const COwnOrigin own{"", "/varnholt"};
    const std::string menu = "MfcISAPICommand=Display&DllName=%2Fvarnholt";
    const HeaderList navigation = {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}};
    struct
    {
        const char* what;
        const char* method;
        std::string query;
        HeaderList headers;
        bool refused;
    } const cases[] = {
        // Fetch Metadata.
        {"same-origin",
         "GET",
         "MfcISAPICommand=DeleteUser&Buffer=x&Selection=bob",
         {{"Sec-Fetch-Site", "same-origin"}},
         false},
        {"typed or bookmarked",
         "GET",
         "MfcISAPICommand=UserSelection",
         {{"Sec-Fetch-Site", "none"}},
         false},
        {"another port of this host",
         "GET",
         "MfcISAPICommand=DeleteUser&Buffer=x&Selection=bob",
         {{"Sec-Fetch-Site", "same-site"}},
         true},
        {"another site", "POST", "", {{"Sec-Fetch-Site", "cross-site"}}, true},
        {"a value nobody knows", "GET", "", {{"Sec-Fetch-Site", "sideways"}}, true},
        {"same-site, own Origin",
         "POST",
         "",
         {{"Sec-Fetch-Site", "same-site"}, {"Origin", "http://127.0.0.1:8080"}},
         true},
        // Without Fetch Metadata: Origin, then Referer.
        {"nothing said", "GET", "MfcISAPICommand=UserSelection", {}, false},
        {"own Origin", "POST", "", {{"Origin", "http://127.0.0.1:8080"}}, false},
        {"own Origin, other case", "POST", "", {{"Origin", "HTTP://127.0.0.1:8080"}}, false},
        {"Origin of another port", "POST", "", {{"Origin", "http://127.0.0.1:8081"}}, true},
        {"Origin of the other scheme", "POST", "", {{"Origin", "https://127.0.0.1:8080"}}, true},
        {"null Origin", "POST", "", {{"Origin", "null"}}, true},
        {"own Referer",
         "GET",
         "MfcISAPICommand=UserSelection",
         {{"Referer", "http://127.0.0.1:8080/varnholt?MfcISAPICommand=Display"}},
         false},
        {"Referer of another port",
         "GET",
         "MfcISAPICommand=DeleteUser&Buffer=x&Selection=bob",
         {{"Referer", "http://127.0.0.1:8081/page.html"}},
         true},
        {"Referer that only starts like ours",
         "GET",
         "MfcISAPICommand=UserSelection",
         {{"Referer", "http://127.0.0.1:8080.evil.example/"}},
         true},
        {"Referer without an origin",
         "GET",
         "MfcISAPICommand=UserSelection",
         {{"Referer", "about:blank"}},
         true},
        // The main menu's own address, by navigation, from anywhere.
        {"menu from another site",
         "GET",
         menu,
         {{"Sec-Fetch-Site", "cross-site"}, navigation[0], navigation[1]},
         false},
        {"menu, raw path",
         "GET",
         "MfcISAPICommand=Display&DllName=/varnholt",
         {{"Sec-Fetch-Site", "cross-site"}},
         false},
        {"menu by an old browser", "GET", menu, {{"Referer", "http://evil.example/"}}, false},
        {"menu in an image",
         "GET",
         menu,
         {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "image"}},
         true},
        {"menu by a script",
         "GET",
         menu,
         {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "cors"}},
         true},
        {"menu posted", "POST", menu, {{"Sec-Fetch-Site", "cross-site"}}, true},
        {"menu of another path",
         "GET",
         "MfcISAPICommand=Display&DllName=%2Fother",
         {{"Sec-Fetch-Site", "cross-site"}},
         true},
        {"menu with more", "GET", menu + "&", {{"Sec-Fetch-Site", "cross-site"}}, true},
        {"menu, command by its bare name",
         "GET",
         "Display&/varnholt",
         {{"Sec-Fetch-Site", "cross-site"}},
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CHttpRequest head = Head(c.method, "/varnholt", c.headers);
        // Host is added here for every case, because without it there would be nothing to compare
        // an Origin or Referer with.
        head.headers.emplace_back("Host", "127.0.0.1:8080");
        head.queryString = c.query;
        EXPECT_EQ(IsRefusedCrossSite(head, own), c.refused);
    }
}

TEST(CrossSiteGuard, APublicOriginReplacesTheServersOwn)
{
    const COwnOrigin own{"https://admin.example.org", "/varnholt"};
    CHttpRequest head = Head("POST", "/varnholt", {{"Host", "127.0.0.1:8080"}});
    head.headers.emplace_back("Origin", "https://admin.example.org");
    EXPECT_FALSE(IsRefusedCrossSite(head, own));
    // Origin was appended last, so back() is that header. The address that matches Host is now
    // foreign: a configured origin takes the place of the derived one and is not an addition to
    // it.
    head.headers.back().second = "http://127.0.0.1:8080";
    EXPECT_TRUE(IsRefusedCrossSite(head, own));

    for (const char* good :
         {"https://admin.example.org", "http://127.0.0.1:8080", "https://[::1]:8443"})
        EXPECT_TRUE(IsOriginText(good)) << good;
    for (const char* bad : {"", "admin.example.org", "https://", "https://a/", "ftp://a",
                            "https://a?b", "https://a b", "https://user@a"})
        EXPECT_FALSE(IsOriginText(bad)) << bad;
}

// Shapes on which two parsers of one request can disagree.
TEST(RequestShape, ZeroBytesAndTwoFramingsAreRefused)
{
    using namespace std::string_literals;
    // The array is not const because its first entry gets a query further down. Strings with a
    // zero byte carry the s suffix, since without it the text would end at that byte and the case
    // would test nothing. Two equal lengths are harmless, but "chunked" given twice is ambiguous,
    // and a zero in a header's name counts under both headings.
    struct
    {
        const char* what;
        CHttpRequest head;
        bool zero;
        bool ambiguous;
    } cases[] = {
        {"plain", Head("POST", "/varnholt", {{"Content-Length", "5"}}), false, false},
        {"chunked", Head("POST", "/varnholt", {{"Transfer-Encoding", "chunked"}}), false, false},
        {"length and chunked",
         Head("POST", "/varnholt", {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}}),
         false, true},
        {"two lengths",
         Head("POST", "/varnholt", {{"Content-Length", "5"}, {"content-length", "6"}}), false,
         true},
        {"one length twice",
         Head("POST", "/varnholt", {{"Content-Length", "5"}, {"Content-Length", "5"}}), false,
         false},
        {"merged lengths", Head("POST", "/varnholt", {{"Content-Length", "5, 6"}}), false, true},
        {"zero in a header value", Head("GET", "/varnholt", {{"X-A", "b\0c"s}}), true, false},
        {"zero in a header name", Head("GET", "/varnholt", {{"X\0A"s, "b"}}), true, true},
        {"another transfer coding", Head("POST", "/varnholt", {{"Transfer-Encoding", "gzip"}}),
         false, true},
        {"a list of codings", Head("POST", "/varnholt", {{"Transfer-Encoding", "gzip, chunked"}}),
         false, true},
        {"chunked in capitals", Head("POST", "/varnholt", {{"Transfer-Encoding", "Chunked"}}),
         false, false},
        {"two transfer codings",
         Head("POST", "/varnholt",
              {{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}),
         false, true},
        {"a blank before the colon", Head("POST", "/varnholt", {{"Transfer-Encoding ", "chunked"}}),
         false, true},
        {"zero in the path", Head("GET", "/varn\0holt"s), true, false},
    };
    // The plain case gets an ordinary query, so that it also shows that a normal query raises
    // neither alarm.
    cases[0].head.queryString = "MfcISAPICommand=UserSelection";
    CHttpRequest query = Head("GET", "/varnholt");
    query.queryString = "MfcISAPICommand=Display&DllName=/x\0y"s;
    CHttpRequest hidden = Head("GET", "/varnholt");
    hidden.hiddenBytes = true;
    CHttpRequest encoded = Head("GET", "/varnholt");
    // Here the path field holds no zero at all; only the raw target shows the encoded one, so the
    // check has to look at both.
    encoded.rawTarget = "/varnholt%00.css?MfcISAPICommand=Display";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HoldsZeroByte(c.head), c.zero);
        EXPECT_EQ(HasAmbiguousFraming(c.head), c.ambiguous);
    }
    EXPECT_TRUE(HoldsZeroByte(query));
    EXPECT_TRUE(HoldsZeroByte(hidden));
    EXPECT_TRUE(HoldsZeroByte(encoded));
    encoded.rawTarget = "/varnholt?Selection=%00"; // the module's to refuse
    EXPECT_FALSE(HoldsZeroByte(encoded));
}

// A repeat of a creation: the same account, the same name, a request that
// began after the creation had finished, within the window, once.
TEST(CreationRecord, OnlyTheCreatorsOwnRepeatWithinTheWindowOnce)
{
    using namespace std::chrono_literals;
    using Clock = CCreationRecord::Clock;
    const Clock::time_point made = Clock::now();
    const Clock::time_point after = made + 1s;
    // The cases share one record and their order is part of the test: the first four claims must
    // fail without using it up, the fifth then succeeds despite the other case of its names, and
    // the sixth, with the right names and times, fails only because the fifth has spent it.
    struct
    {
        const char* what;
        const char* actor;
        const char* account;
        // Two times are needed: the start is held against the moment the creation finished, the
        // current time against the window. A request begun 1 ms before that moment is refused even
        // though it is handled a second after it.
        Clock::time_point requestStart;
        Clock::time_point now;
        bool repeat;
    } const cases[] = {
        {"another account", "clerk", "bob", after, after, false},
        {"another name", "Administrator", "carol", after, after, false},
        {"begun before the creation finished", "Administrator", "bob", made - 1ms, after, false},
        {"after the window", "Administrator", "bob", after, made + CCreationRecord::kWindow + 1ms,
         false},
        {"the repeat, in other case", "ADMINISTRATOR", "BOB", after, after, true},
        {"a second repeat", "Administrator", "bob", after, after, false},
    };
    CCreationRecord record;
    record.Remember("Administrator", "bob", made);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(record.ClaimRepeat(c.actor, c.account, c.requestStart, c.now), c.repeat);
    }
    // Names the record cannot hold are never a repeat.
    const std::string huge(300, 'x');
    record.Remember(huge, "dave", made);
    EXPECT_FALSE(record.ClaimRepeat(huge, "dave", after, after));
}

// Every process of a server shares the record: a child made after it sees
// what another child remembered.
TEST(CreationRecord, SharedWithTheProcessesForkedAfterIt)
{
    // The record must exist before the fork, because only what was already shared at that point is
    // seen by both processes.
    CCreationRecord record;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        record.Remember("Administrator", "bob", CCreationRecord::Clock::now());
        // The child leaves with _exit, so it runs no exit handlers and does not go on with the
        // remaining tests as a second copy of the test program.
        _exit(0);
    }
    int status = 0;
    // Waiting comes before the clock is read below: the child's creation has then surely finished,
    // and the repeat counts as begun after it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const auto now = CCreationRecord::Clock::now();
    EXPECT_TRUE(record.ClaimRepeat("Administrator", "bob", now, now));
}

TEST(AccessLog, CombinedLogFormat)
{
    // The log line shows local time, so the zone is pinned to get "+0000" on any machine; tzset
    // makes the C library take up the changed variable. The setting holds for the rest of the
    // process.
    setenv("TZ", "UTC", 1);
    tzset();
    // The second time is 45 days and 3661 seconds after the epoch: 31 days of January and 14 of
    // February lead to the 15th, and the rest is 01:01:01. An empty user, referrer or agent is
    // written as "-", and so is a size of 0. Quotes and backslashes get a backslash and other
    // unprintable bytes become \x with two digits, so a request cannot break out of its field or
    // start a new line.
    struct
    {
        CAccessRecord record;
        const char* line;
    } const cases[] = {
        {{"127.0.0.1", "", 0, "GET", "/varnholt?MfcISAPICommand=Display", "HTTP/1.1", 200, 2326,
          "http://127.0.0.1:8080/", "Mozilla/5.0"},
         "127.0.0.1 - - [01/Jan/1970:00:00:00 +0000] \"GET /varnholt?MfcISAPICommand=Display "
         "HTTP/1.1\" 200 2326 \"http://127.0.0.1:8080/\" \"Mozilla/5.0\""},
        {{"::1", "alice", 86400 * 45 + 3661, "POST", "/varnholt", "HTTP/1.0", 500, 0, "", ""},
         "::1 - alice [15/Feb/1970:01:01:01 +0000] \"POST /varnholt HTTP/1.0\" 500 - \"-\" \"-\""},
        {{"127.0.0.1", "", 0, "GET", "/a\"b\\c\x01\xff", "HTTP/1.1", 404, 5, "", "x\"y\n"},
         "127.0.0.1 - - [01/Jan/1970:00:00:00 +0000] \"GET /a\\\"b\\\\c\\x01\\xff HTTP/1.1\" 404 5 "
         "\"-\" \"x\\\"y\\x0a\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCombinedLogLine(c.record), c.line);
}

} // namespace
} // namespace varnholt::host
