// What reaches the web server: status line, header part, body, and the
// error pages of a failed dispatch.
#include "extension/StatusLines.h"
#include "tests/support/FakeRequest.h"
#include "tests/support/ProbeServer.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace
{
// Both page constants hold the complete body that a failed dispatch sends, down to the closing
// line break and tags. The "%s" marks where the request text belongs. With has to fill it before a
// comparison, because the bodies are compared whole.
const std::string kNotImplemented =
    "<HEAD><TITLE>HTTP Error 501</TITLE></HEAD><BODY><H1>NOT IMPLEMENTED</H1>The server is "
    "unable to perform the method <b>%s</b> at this time.</BODY>\r\n</body></html>";
const std::string kBadRequest =
    "<HEAD><TITLE>HTTP Error 400</TITLE></HEAD><BODY><H1>BAD REQUEST</H1><P>Your client sent a "
    "request that this server didn't understand.<br>Request: %s\r\n</body></html>";

// Works on a copy, so the shared constants keep their placeholder. Only the first "%s" is
// replaced, and request goes in unchanged, so callers pass it already escaped. A page without a
// placeholder would make find return npos and replace throw std::out_of_range.
std::string With(std::string page, const std::string& request)
{
    return page.replace(page.find("%s"), 2, request);
}

// The header text is given but empty, and the blank line that ends the header part travels as a
// write of its own, ahead of the body. That makes two writes for one short page.
TEST(Response, AHandlerWithoutHeaderLinesSendsEmptyHeaderTextAndItsBody)
{
    ProbeServer server;
    FakeRequest request("GET", "MfcISAPICommand=UserSelection");
    EXPECT_EQ(server.HandleRequest(request.Block()), HSE_STATUS_SUCCESS);
    EXPECT_EQ(request.StatusLine, "200 OK");
    EXPECT_TRUE(request.HeaderTextGiven);
    EXPECT_EQ(request.HeaderText, "");
    // ASSERT ends the test on a wrong count, because the next lines index into Writes.
    ASSERT_EQ(request.Writes.size(), 2u);
    EXPECT_EQ(request.Writes[0], "\r\n");
    EXPECT_EQ(request.Writes[1], "ran");
}

// With nothing to name a command, dispatch ends in 501. The page then has an empty request text
// between its bold tags, and unlike a plain handler's page it carries a content type.
TEST(Response, EmptyQueryGivesTheNotImplementedPage)
{
    ProbeServer server;
    FakeRequest request("GET", "");
    EXPECT_EQ(server.HandleRequest(request.Block()), HSE_STATUS_ERROR);
    EXPECT_EQ(request.StatusLine, "501 Not Implemented");
    EXPECT_EQ(request.HeaderText, "Content-Type: text/html\r\n");
    EXPECT_EQ(request.Body(), With(kNotImplemented, ""));
}

// The first case names an unknown command and gets the 501 page. The second names a known command
// with a parameter it does not take and gets the 400 page. Angle brackets, ampersands and both
// kinds of quote must come back as references, the double quote in capitals.
TEST(Response, ErrorPagesShowTheQueryStringEscapedAndWhole)
{
    // A cut anywhere within these 5000 characters would make the body differ from the expected
    // page.
    const std::string longTail(5000, 'z');
    struct Case
    {
        std::string Query;
        std::string Page;
    } cases[] = {
        {"MfcISAPICommand=No<b>&x='1'",
         With(kNotImplemented, "MfcISAPICommand=No&lt;b&gt;&amp;x=&#39;1&#39;")},
        {"MfcISAPICommand=Display&Bogus=\"" + longTail,
         With(kBadRequest, "MfcISAPICommand=Display&amp;Bogus=&QUOT;" + longTail)},
    };
    for (const Case& c : cases)
    {
        ProbeServer server;
        FakeRequest request("GET", c.Query);
        server.HandleRequest(request.Block());
        EXPECT_EQ(request.Body(), c.Page);
    }
}

// The command stands in the URL and the form value in the body. The page may repeat only
// "ChangePassword", so what a user typed into a form is not echoed back.
TEST(Response, ErrorPageOfAPostShowsTheUrlNotTheBody)
{
    ProbeServer server;
    FakeRequest request("POST", "ChangePassword", "Buffer=secret");
    server.HandleRequest(request.Block());
    EXPECT_EQ(request.Block().dwHttpStatusCode, 400u);
    EXPECT_EQ(request.Body(), With(kBadRequest, "ChangePassword"));
}

// The path info replaces a missing query string on the 400 page only. The GET names no command and
// gets the 501 page with an empty request text, although a path is set.
TEST(Response, WithoutAQueryStringThePathInfoStandsInForTheBadRequest)
{
    ProbeServer server;
    FakeRequest bad("GET", "");
    bad.DropQueryString();
    bad.SetPathInfo("/varnholt/<x>");
    server.HandleRequest(bad.Block());
    EXPECT_EQ(bad.Body(), With(kNotImplemented, ""));

    // Here the command name comes from the posted body, so the request gets as far as a 400. The
    // page shows the path, with its angle brackets escaped, and nothing of the body.
    FakeRequest posted("POST", "", "MfcISAPICommand=Display");
    posted.DropQueryString();
    posted.SetPathInfo("/varnholt/<x>");
    server.HandleRequest(posted.Block());
    EXPECT_EQ(posted.Body(), With(kBadRequest, "/varnholt/&lt;x&gt;"));
}

// WSAECONNRESET from the header call counts as the client having left. The handler's body is still
// written and the request still reports success.
TEST(Response, AHeaderFailureForAClosedConnectionIsIgnored)
{
    ProbeServer server;
    FakeRequest request("GET", "MfcISAPICommand=UserSelection");
    request.FailHeader = true;
    request.HeaderFailureError = WSAECONNRESET;
    EXPECT_EQ(server.HandleRequest(request.Block()), HSE_STATUS_SUCCESS);
    EXPECT_EQ(request.Body(), "ran");
}

// A failed send stops all later ones. The page needs two writes, the blank line and "ran": a
// failed header leaves 0 tried, a failure of write 0 leaves 1, and a failure of write 1 leaves 2,
// as the failing write is counted too.
TEST(Response, OtherSendFailuresEndTheResponseWith500)
{
    struct Case
    {
        bool FailHeader;
        // Counted from 0; -1 lets every write succeed.
        int FailWrite;
        std::size_t WritesTried;
    } cases[] = {{true, -1, 0}, {false, 0, 1}, {false, 1, 2}};
    for (const Case& c : cases)
    {
        ProbeServer server;
        FakeRequest request("GET", "MfcISAPICommand=UserSelection");
        request.FailHeader = c.FailHeader;
        // Differs from WSAECONNRESET, so the header failure is not ignored. It matters only in the
        // case that sets FailHeader.
        request.HeaderFailureError = 6;
        request.FailWriteNumber = c.FailWrite;
        EXPECT_EQ(server.HandleRequest(request.Block()), HSE_STATUS_ERROR);
        EXPECT_EQ(request.Block().dwHttpStatusCode, 500u);
        EXPECT_EQ(request.Writes.size(), c.WritesTried);
    }
}

class NoMemoryServer : public ProbeServer
{
public:
    std::unique_ptr<CPageStream> CreatePageStream() override { throw std::bad_alloc(); }
};

// The std::bad_alloc must not leave HandleRequest. It becomes a bare status line, with no header
// text and no body, and the handler is not run because the stream is needed first.
TEST(Response, NoMemoryForThePageStreamGives500WithoutContent)
{
    NoMemoryServer server;
    FakeRequest request("GET", "MfcISAPICommand=UserSelection");
    EXPECT_EQ(server.HandleRequest(request.Block()), HSE_STATUS_ERROR);
    EXPECT_EQ(request.StatusLine, "500 Internal Server Error");
    EXPECT_FALSE(request.HeaderTextGiven);
    EXPECT_TRUE(request.Writes.empty());
    EXPECT_TRUE(server.Calls.empty());
}

class SilentServer : public ProbeServer
{
public:
    CommandTable& GetCommandTable() override
    {
        // The function returns a reference, so the table has to outlive the call. It is built on
        // the first call and shared by all objects of this class. "Selection=" gives the parameter
        // an empty default, which lets a request of just "Quiet" reach the handler.
        static constexpr std::array rows = {
            MakeCommand<&SilentServer::Quiet>("Quiet", "Selection=")};
        static CommandTable table(rows);
        return table;
    }
    void Quiet(CRequestContext&, std::string_view) {}
};

// Unlike a page with a body, this one gets no header text and no blank line. The single header
// call shows that the status line is not sent a second time when the request ends.
TEST(Response, APageThatWroteNothingSendsTheStatusLineAlone)
{
    SilentServer server;
    FakeRequest request("GET", "Quiet");
    EXPECT_EQ(server.HandleRequest(request.Block()), HSE_STATUS_SUCCESS);
    EXPECT_EQ(request.HeaderCalls, 1);
    EXPECT_EQ(request.StatusLine, "200 OK");
    EXPECT_FALSE(request.HeaderTextGiven);
    EXPECT_TRUE(request.Writes.empty());
}

// The last two rows, 0 and 418, have no text of their own and take that of 200.
TEST(StatusLines, KnownStatusesHaveTheirTextAndOthersFallBackTo200)
{
    const std::pair<unsigned, const char*> cases[] = {
        {200, "200 OK"},
        {201, "201 Created"},
        {202, "202 Accepted"},
        {204, "204 No Content"},
        {301, "301 Moved Permanently"},
        {302, "302 Moved Temporarily"},
        {304, "304 Not Modified"},
        {400, "400 Bad Request"},
        {401, "401 Unauthorized"},
        {403, "403 Forbidden"},
        {404, "404 Not Found"},
        {500, "500 Internal Server Error"},
        {501, "501 Not Implemented"},
        {502, "502 Bad Gateway"},
        {503, "503 Service Unavailable"},
        {0, "200 OK"},
        {418, "200 OK"},
    };
    for (const auto& [status, line] : cases)
        EXPECT_EQ(MakeStatusLine(status), line);
}

// A table whose parameter-list texts are faulty.
class FaultyServer : public CServerBase
{
public:
    FaultyServer() : CServerBase('&') {}
    CommandTable& GetCommandTable() override
    {
        // Each of the first six rows breaks the list in its own way: TooFewCodes names two
        // parameters for one code, and RequiredLast puts a parameter without a default after one
        // that has one. They share the handler Never. Only QuotedDefault is well formed.
        static constexpr std::array rows = {
            CCommandRow{"Empty", &Never, "\5", ""},
            CCommandRow{"Quoted", &Never, "\5", "'A"},
            CCommandRow{"Unbalanced", &Never, "\5", "A='x"},
            CCommandRow{"EqualsFirst", &Never, "\5\5", "A =B"},
            CCommandRow{"TooFewCodes", &Never, "\5", "A B"},
            CCommandRow{"RequiredLast", &Never, "\5\5", "A= B"},
            CCommandRow{"QuotedDefault", &Echo, "\5\5", "A='x y' B=%41"},
        };
        static CommandTable table(rows);
        return table;
    }
    static void Never(CServerBase&, CRequestContext&, const std::string_view*)
    {
        ADD_FAILURE() << "a faulty list must not reach its handler";
    }
    // The bar between the values shows where the first ends, so a blank inside it cannot be
    // mistaken for a split.
    static void Echo(CServerBase&, CRequestContext& ctxt, const std::string_view* values)
    {
        ctxt.Write(values[0]).Write("|").Write(values[1]);
    }
};

// Malformed texts answer 500, the other two 400. Each command is sent twice to one server, since
// the table is static and a fault found by the first request must still be reported to the second.
TEST(ParameterListFaults, EachFaultFailsEveryRequestForItsCommand)
{
    const std::pair<const char*, unsigned> cases[] = {
        {"Empty", 500},       {"Quoted", 500},      {"Unbalanced", 500},
        {"EqualsFirst", 500}, {"TooFewCodes", 400}, {"RequiredLast", 400},
    };
    FaultyServer server;
    for (const auto& [command, status] : cases)
    {
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            FakeRequest request("GET", command);
            server.HandleRequest(request.Block());
            EXPECT_EQ(request.Block().dwHttpStatusCode, status) << command;
        }
    }
}

// The blank inside the quotes does not end the parameter, the quotes themselves are dropped, and
// %41 is decoded to "A".
TEST(ParameterListFaults, QuotedDefaultsKeepTheirBlanksAndAreDecoded)
{
    FaultyServer server;
    FakeRequest request("GET", "QuotedDefault");
    server.HandleRequest(request.Block());
    EXPECT_EQ(request.Body(), "x y|A");
}
} // namespace
