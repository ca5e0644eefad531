// Finding the command and binding its parameters, through HandleRequest.
#include "tests/support/FakeRequest.h"
#include "tests/support/ProbeServer.h"

#include <gtest/gtest.h>

namespace
{
using Values = std::vector<std::string>;

// One request and its outcome. Status is compared with the status code left in the control block,
// and Expected lists the values in the order of the command's parameter list, not in the order
// they were sent.
struct DispatchCase
{
    const char* Method;
    const char* Query;
    const char* Body;
    unsigned Status;
    const char* Command; // null: no handler runs
    // Not looked at when Command is null, so refused requests leave it empty.
    Values Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DispatchCase. A failing case is then shown as its request instead of as raw bytes.
void PrintTo(const DispatchCase& c, std::ostream* os)
{
    *os << c.Method << " ?" << c.Query << " body=" << c.Body;
}

// The defaults of the five on/off parameters that end the UserDetailOption list, from
// MustChangePass to LockedOut.
const Values kOptionDefaults = {"off", "off", "off", "off", "off"};

// Builds the ten values of UserDetailOption from five texts and five flags. Both arguments are
// taken by value because head is extended in place: {"b", "s", "", "", ""} without flags becomes
// those five followed by five times "off".
Values OptionValues(Values head, Values flags = kOptionDefaults)
{
    head.insert(head.end(), flags.begin(), flags.end());
    return head;
}

// Adds nothing to the base, but TEST_P and INSTANTIATE_TEST_SUITE_P need a class of this name that
// carries the parameter type.
class DispatchTest : public testing::TestWithParam<DispatchCase>
{
};

// Each case gets a new server and request, so Calls holds only what this one request caused.
TEST_P(DispatchTest, RunsTheNamedCommandWithItsValues)
{
    const DispatchCase& c = GetParam();
    ProbeServer server;
    FakeRequest request(c.Method, c.Query, c.Body);
    const DWORD completion = server.HandleRequest(request.Block());

    EXPECT_EQ(request.Block().dwHttpStatusCode, c.Status);
    // The completion code must agree with the HTTP status: only 200 goes with success, and each
    // refusal (400, 405, 501) with an error.
    EXPECT_EQ(completion, c.Status == 200 ? HSE_STATUS_SUCCESS : HSE_STATUS_ERROR);
    if (c.Command == nullptr)
    {
        // A refused request must not reach a handler at all, not even with part of its values.
        EXPECT_TRUE(server.Calls.empty());
        return;
    }
    // An assertion rather than an expectation, because the lines below index the first call.
    ASSERT_EQ(server.Calls.size(), 1u);
    EXPECT_EQ(server.Calls[0].Command, c.Command);
    EXPECT_EQ(server.Calls[0].Values, c.Expected);
}

// Some outcomes follow from counting. Bare values are numbered among themselves: in
// "UserSelection&Selection=s&b" the b is the first bare value and fills the first parameter,
// giving {"b", "s"}, while in "UserDetail&Buffer=x&y" the y also aims at the first parameter,
// which Buffer already filled, hence 400. A malformed escape turns into "?" and takes one
// following character with it, so "%zz" leaves "?z" and "%4" leaves "?". One "&" at the end is
// dropped, but a second one there leaves an empty pair too many.
INSTANTIATE_TEST_SUITE_P(
    Requests, DispatchTest,
    testing::Values(
        // Optional parameters take their defaults.
        DispatchCase{"GET", "MfcISAPICommand=UserSelection", "", 200, "UserSelection", {"", ""}},
        // A required parameter counts as given even when empty.
        DispatchCase{"GET", "MfcISAPICommand=Display", "", 400, nullptr, {}},
        DispatchCase{"GET", "MfcISAPICommand=Display&DllName=", "", 200, "Display", {""}},
        DispatchCase{"GET",
                     "MfcISAPICommand=Display&DllName=%2Fscripts%2Fusers",
                     "",
                     200,
                     "Display",
                     {"/scripts/users"}},
        // The key counts only as the first pair; unknown commands.
        DispatchCase{"GET", "", "", 501, nullptr, {}},
        DispatchCase{"GET", "Buffer=1&MfcISAPICommand=UserDetail", "", 501, nullptr, {}},
        DispatchCase{"GET", "MfcISAPICommand=Nothing", "", 501, nullptr, {}},
        DispatchCase{"GET", "MfcISAPICommand=", "", 501, nullptr, {}},
        DispatchCase{"GET", "MfcISAPICommand=Nothing&Display", "", 501, nullptr, {}},
        // Key, command and parameter names ignore case; values keep it.
        DispatchCase{"GET",
                     "mfcisapicommand=userdetail&buffer=x&selection=Y",
                     "",
                     200,
                     "UserDetail",
                     {"x", "Y"}},
        DispatchCase{"get",
                     "MfcISAPICommand=UserDetail&Buffer=a&Selection=b",
                     "",
                     200,
                     "UserDetail",
                     {"a", "b"}},
        // A command by its bare name, values by position.
        DispatchCase{"GET", "UserDetail&x&y", "", 200, "UserDetail", {"x", "y"}},
        DispatchCase{"GET", "UserDetail?x&y", "", 200, "UserDetail", {"x", "y"}},
        DispatchCase{"GET", "UserSelection?", "", 200, "UserSelection", {"", ""}},
        DispatchCase{"GET", "UserSelection", "", 200, "UserSelection", {"", ""}},
        DispatchCase{"GET", "UserDetail=x&y", "", 501, nullptr, {}},
        DispatchCase{"GET", "&UserDetail", "", 501, nullptr, {}},
        // Positional after named, named after positional.
        DispatchCase{"GET", "UserDetail&x&Selection=y", "", 200, "UserDetail", {"x", "y"}},
        DispatchCase{"GET", "UserDetail&Buffer=x&y", "", 400, nullptr, {}},
        DispatchCase{"GET", "UserDetail&x&Buffer=y", "", 400, nullptr, {}},
        DispatchCase{"GET", "UserSelection&Selection=s&b", "", 200, "UserSelection", {"b", "s"}},
        // Unchecked boxes take the default "off"; an empty value too.
        DispatchCase{
            "GET",
            "MfcISAPICommand=UserDetailOption&Buffer=UserDetail&Selection=save&MustChangePass=on",
            "", 200, "UserDetailOption",
            OptionValues({"UserDetail", "save", "", "", ""}, {"on", "off", "off", "off", "off"})},
        DispatchCase{"GET", "MfcISAPICommand=UserDetailOption&Buffer=b&Selection=s&MustChangePass=",
                     "", 200, "UserDetailOption", OptionValues({"b", "s", "", "", ""})},
        // Decoding.
        DispatchCase{"GET",
                     "MfcISAPICommand=UserDetail&Buffer=x%41y&Selection=a%2Bb+c%41%zz",
                     "",
                     200,
                     "UserDetail",
                     {"xAy", "a+b cA?z"}},
        // A value that decodes to a zero byte would read as a shorter one
        // further on: the request is refused, by name or by position.
        DispatchCase{
            "GET", "MfcISAPICommand=UserDetail&Buffer=x%00y&Selection=z", "", 400, nullptr, {}},
        DispatchCase{"GET", "UserDetail&x&%00", "", 400, nullptr, {}},
        DispatchCase{
            "POST", "", "MfcISAPICommand=Display&DllName=/varnholt%00/x", 400, nullptr, {}},
        DispatchCase{"GET",
                     "MfcISAPICommand=UserDetail&Buffer=%4&Selection=%",
                     "",
                     200,
                     "UserDetail",
                     {"?", "?"}},
        // Bad pairs and counts.
        DispatchCase{"GET", "MfcISAPICommand=UserDetail&Buffer=1&Buffer=2", "", 400, nullptr, {}},
        DispatchCase{
            "GET", "MfcISAPICommand=UserDetail&Buffer=1&Bogus=2&Selection=x", "", 400, nullptr, {}},
        DispatchCase{"GET",
                     "MfcISAPICommand=UserDetail&Buffer=1&Selection=2&",
                     "",
                     200,
                     "UserDetail",
                     {"1", "2"}},
        DispatchCase{
            "GET", "MfcISAPICommand=UserDetail&Buffer=1&Selection=2&&", "", 400, nullptr, {}},
        DispatchCase{"GET",
                     "MfcISAPICommand=UserDetail&Buffer=1&&Selection=2",
                     "",
                     200,
                     "UserDetail",
                     {"1", "2"}},
        DispatchCase{
            "GET", "MfcISAPICommand=UserDetail&Buffer=1&Selection=2&x", "", 400, nullptr, {}},
        DispatchCase{"GET", "MfcISAPICommand=UserDetail&Buffer=1", "", 400, nullptr, {}},
        // A bare value for a required parameter named "=" is a named pair.
        DispatchCase{"GET", "MfcISAPICommand=UserDetail&=1&Selection=2", "", 400, nullptr, {}},
        // Trailing blanks and line breaks of the query text go, tabs stay.
        DispatchCase{"GET",
                     "MfcISAPICommand=UserDetail&Buffer=1&Selection=2 \r\n",
                     "",
                     200,
                     "UserDetail",
                     {"1", "2"}},
        DispatchCase{"GET",
                     "MfcISAPICommand=UserDetail&Buffer=1&Selection=2\t",
                     "",
                     200,
                     "UserDetail",
                     {"1", "2\t"}},
        // POST: the body carries the command whatever the URL holds...
        DispatchCase{"POST",
                     "Ignored",
                     "MfcISAPICommand=CheckPassword&Destination=ChangePassword&Selection=bob&"
                     "Password1=a%26b&Password2=a%26b\r\n",
                     200,
                     "CheckPassword",
                     {"ChangePassword", "bob", "a&b", "a&b"}},
        // ...or the URL names it and the whole body is the parameter text.
        DispatchCase{"POST",
                     "ChangePassword",
                     "Buffer=secret&Selection=bob",
                     200,
                     "ChangePassword",
                     {"secret", "bob"}},
        DispatchCase{"POST", "ChangePassword", "", 400, nullptr, {}},
        // The commands that carry a password are never taken from a URL.
        DispatchCase{"GET",
                     "MfcISAPICommand=ChangePassword&Buffer=secret&Selection=bob",
                     "",
                     405,
                     nullptr,
                     {}},
        DispatchCase{"GET", "CheckPassword&D&bob&a&a", "", 405, nullptr, {}},
        DispatchCase{"get",
                     "mfcisapicommand=checkpassword&Destination=D&Selection=bob&"
                     "Password1=a&Password2=a",
                     "",
                     405,
                     nullptr,
                     {}},
        DispatchCase{"POST", "", "Buffer=secret&Selection=bob", 501, nullptr, {}},
        DispatchCase{"POST", "Nothing", "Buffer=secret&Selection=bob", 501, nullptr, {}}));

// A body is read by its length: a zero byte inside it, which a reader that
// stops at the first one would not see, refuses the request.
TEST(DispatchFailure, AZeroByteInTheBodyRefusesTheRequest)
{
    using namespace std::string_literals;
    // The s suffix makes strings that know their full length, so the embedded zeros survive; a
    // plain literal converted to std::string would end at the first one. The zero is placed within
    // a value, at the end of a bare value and at the end of a named pair.
    for (const std::string& body :
         {"MfcISAPICommand=Display&DllName=/a\0b"s, "/\\127.0.0.2/varnholt\0="s,
          "MfcISAPICommand=UserDetail&Buffer=x&Selection=y\0"s})
    {
        ProbeServer server;
        // The URL names Display in all three rounds, so a reader that stopped at the zero could
        // take the second body, a single bare value, as a complete DllName and run the command.
        FakeRequest request("POST", "Display", body);
        EXPECT_EQ(server.HandleRequest(request.Block()), HSE_STATUS_ERROR);
        EXPECT_EQ(request.Block().dwHttpStatusCode, 400u);
        EXPECT_TRUE(server.Calls.empty());
    }
}

// Complements the 405 rows of the table above, which check only the status code and that no
// handler ran, by looking at what is sent to the client.
TEST(DispatchFailure, APasswordCommandByGetIsAnsweredWithAllowPost)
{
    ProbeServer server;
    FakeRequest request("GET", "MfcISAPICommand=ChangePassword&Buffer=secret&Selection=bob");
    EXPECT_EQ(server.HandleRequest(request.Block()), HSE_STATUS_ERROR);
    EXPECT_EQ(request.StatusLine, "405 Method Not Allowed");
    // The whole header text is compared, so the order of the two lines matters as well as their
    // content. HTTP requires a 405 answer to carry an Allow header.
    EXPECT_EQ(request.HeaderText, "Allow: POST\r\nContent-Type: text/html\r\n");
    // The refusal never repeats the query, which holds the password.
    EXPECT_EQ(request.Body().find("secret"), std::string::npos);
    // Shows that a page really was sent; without this the search for the password would also
    // succeed on an empty body.
    EXPECT_NE(request.Body().find("METHOD NOT ALLOWED"), std::string::npos);
}

TEST(DispatchFailure, OtherMethodsRunNothingAndSendNothing)
{
    // "GETS" would pass a comparison that looked only at the first three letters, and "" one that
    // compared no letters at all. Lower-case "get" is accepted, as the table above shows.
    for (const char* method : {"PUT", "HEAD", "DELETE", "GETS", ""})
    {
        ProbeServer server;
        FakeRequest request(method, "MfcISAPICommand=UserSelection");
        EXPECT_EQ(server.HandleRequest(request.Block()), HSE_STATUS_ERROR) << method;
        // The status field stays 0 and no header goes out, unlike the 400, 405 and 501 refusals,
        // which do set a status.
        EXPECT_EQ(request.Block().dwHttpStatusCode, 0u) << method;
        EXPECT_EQ(request.HeaderCalls, 0) << method;
        EXPECT_TRUE(server.Calls.empty()) << method;
    }
}

TEST(DispatchFailure, BodyThatCannotBeReadRunsNothing)
{
    ProbeServer server;
    // Only the first 3 bytes of the body come with the request block. The rest has to be fetched
    // from the client, and that fetch is made to fail.
    FakeRequest request("POST", "", "MfcISAPICommand=UserSelection", 3);
    request.FailRead = true;
    EXPECT_EQ(server.HandleRequest(request.Block()), HSE_STATUS_ERROR);
    // A failed read is not answered as a bad request: the status stays 0, no page is sent, and the
    // 3 bytes already present are not parsed as a command.
    EXPECT_EQ(request.Block().dwHttpStatusCode, 0u);
    EXPECT_EQ(request.HeaderCalls, 0);
    EXPECT_TRUE(server.Calls.empty());
}

TEST(DispatchBody, ReadsTheBodyAcrossManyReadClientCalls)
{
    // With the 46 characters in front of it the body is 10046 bytes long. Of these 0, 5 or 9999
    // arrive with the block: nothing, a cut in the middle of the key "MfcISAPICommand", or all but
    // the last 47 bytes. The remainder comes in pieces of at most 1000 bytes.
    const std::string selection(10000, 'x');
    for (std::size_t available : {std::size_t{0}, std::size_t{5}, std::size_t{9999}})
    {
        ProbeServer server;
        FakeRequest request("POST", "",
                            "MfcISAPICommand=UserDetail&Buffer=b&Selection=" + selection, available,
                            1000);
        EXPECT_EQ(server.HandleRequest(request.Block()), HSE_STATUS_SUCCESS);
        ASSERT_EQ(server.Calls.size(), 1u);
        // Comparing all 10000 characters catches a piece that was lost, doubled or stored at the
        // wrong offset.
        EXPECT_EQ(server.Calls[0].Values, (Values{"b", selection}));
    }
}

// Differs from a failed read: here the client simply stops sending, and the request is still
// carried out.
TEST(DispatchBody, ABodyThatEndsEarlyIsTakenAsFarAsItCame)
{
    ProbeServer server;
    FakeRequest request("POST", "", "MfcISAPICommand=UserDetail&Buffer=b&Selection=s", 10);
    // Has to happen before HandleRequest, which goes by this count when it collects the body.
    request.Block().cbTotalBytes += 100; // the client promised more than it sent
    EXPECT_EQ(server.HandleRequest(request.Block()), HSE_STATUS_SUCCESS);
    ASSERT_EQ(server.Calls.size(), 1u);
    // The last value must end at the last byte received, with nothing appended for the 100 bytes
    // that never came.
    EXPECT_EQ(server.Calls[0].Values, (Values{"b", "s"}));
}

// Stands in for the platform's lead byte test so that the outcome doesn't depend on the code page
// of the machine. Only 0x81 opens a two-byte character here.
bool SecondHalfOfPairIsLead(unsigned char byte)
{
    return byte == 0x81;
}

TEST(DispatchDoubleByte, TheSecondByteOfACharacterIsNoSeparator)
{
    ProbeServer server;
    // Must be set before the request is handled, since the splitting at "&" consults it.
    server.SetLeadBytePredicate(&SecondHalfOfPairIsLead);
    // 0x81 0x26 is one character whose second byte is "&".
    FakeRequest request("GET", "MfcISAPICommand=UserDetail&Buffer=a\x81&b&Selection=c");
    // Were the "&" taken as a separator, Buffer would be "a\x81" and the bare "b" would aim at the
    // first parameter again, so the request would be refused and no call recorded.
    server.HandleRequest(request.Block());
    ASSERT_EQ(server.Calls.size(), 1u);
    EXPECT_EQ(server.Calls[0].Values, (Values{"a\x81&b", "c"}));
}

// The exception must not leave HandleRequest, because the web server calls it through a C
// interface. It is turned into a 500 answer instead.
TEST(DispatchException, AHandlerExceptionLeavesOnlyTheServerErrorPage)
{
    ProbeServer server;
    FakeRequest request("GET", "MfcISAPICommand=Throw");
    EXPECT_EQ(server.HandleRequest(request.Block()), HSE_STATUS_ERROR);
    EXPECT_EQ(request.Block().dwHttpStatusCode, 500u);
    EXPECT_EQ(request.StatusLine, "500 Internal Server Error");
    EXPECT_EQ(request.HeaderText, "Content-Type: text/html\r\n");
    // The body is compared as a whole, not searched, so any page text left over from the handler
    // would fail here.
    EXPECT_EQ(request.Body(),
              "<HEAD><TITLE>HTTP Error 500</TITLE></HEAD><BODY><H1>SERVER ERROR</H1>The server "
              "encountered an internal error or misconfiguration and was unable to complete your "
              "request.</BODY>\r\n</body></html>");
}
} // namespace
