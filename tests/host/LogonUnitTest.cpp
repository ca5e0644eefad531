// The pieces of logon that need no server: Basic parsing of hostile header
// values, the decoding of typed text, and the logon cache's expiry and drop.
#include "host/BasicCredentials.h"
#include "host/LogonCache.h"
#include "platform/netapi/Identity.h"

#include <gtest/gtest.h>

#include <thread>

namespace varnholt::host
{
namespace
{

TEST(BasicCredentials, ParsesOnlyWellFormedValues)
{
    struct
    {
        std::string value;
        bool ok;
        const char* name;
        const char* password;
    } const cases[] = {
        {"Basic QWRtaW46c2VjcmV0", true, "Admin", "secret"},
        {"basic QWRtaW46c2VjcmV0", true, "Admin", "secret"},
        {"Basic   QWRtaW46c2VjcmV0  ", true, "Admin", "secret"},
        {"Basic QWRtaW46", true, "Admin", ""},
        {"Basic QWRtaW46YTpi", true, "Admin", "a:b"}, // the first colon splits
        {"Basic QWRtaW4=", false, "", ""},            // no colon
        {"Basic OnNlY3JldA==", false, "", ""},        // empty name
        {"Basic", false, "", ""},
        {"Basic ", false, "", ""},
        {"BasicQWRtaW46c2VjcmV0", false, "", ""},
        {"Digest QWRtaW46c2VjcmV0", false, "", ""},
        {"Basic QWRtaW46c2VjcmV0=", false, "", ""}, // not whole quads
        {"Basic QWRt=W46", false, "", ""},          // padding inside
        {"Basic QR==", false, "", ""},              // stray bits
        {"Basic QWRt aW46", false, "", ""},
        {"Basic AUFkbWluOng=", false, "", ""}, // control character in the name
        {"Basic QWRtaW46YQBi", false, "", ""}, // NUL in the password
        {"Basic " + std::string(kMaxAuthorizationLength, 'A'), false, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value.substr(0, 40));
        const auto credentials = ParseBasicAuthorization(c.value);
        ASSERT_EQ(credentials.has_value(), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(credentials->userName, c.name);
            EXPECT_EQ(credentials->password, c.password);
        }
    }
}

TEST(BasicCredentials, TextIsUtf8WhenItCanBeAndIso88591Otherwise)
{
    struct
    {
        std::string bytes;
        std::u16string units;
    } const cases[] = {
        {"plain", u"plain"},
        {"J\xC3\xBCrgen", u"J\u00FCrgen"},
        {"J\xFCrgen", u"J\u00FCrgen"},           // ISO-8859-1
        {"\xE2\x82\xAC", u"\u20AC"},             // three bytes
        {"\xF0\x9F\x94\x91", u"\U0001F511"},     // a surrogate pair
        {"\xC0\xAF", u"\u00C0\u00AF"},           // overlong: not UTF-8
        {"\xED\xA0\x80", u"\u00ED\u00A0\u0080"}, // a surrogate: not UTF-8
        {"\xE2\x82", u"\u00E2\u0082"},           // cut short
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeCredentialText(c.bytes), c.units);
}

TEST(LogonCache, FindsOnlyTheSameCredentialsWhileCurrentAndFresh)
{
    bool current = true;
    CLogonCache cache(std::chrono::milliseconds(300), 2,
                      [&current](const CAccountToken&) { return current; });
    auto token = std::make_shared<const CAccountToken>(u"clerk", CSecret(u"pw"), false, 1);
    cache.Remember("clerk", "pw", token);
    EXPECT_EQ(cache.Find("clerk", "pw"), token);
    EXPECT_EQ(cache.Find("clerk", "PW"), nullptr);
    EXPECT_EQ(cache.Find("clerkp", "w"), nullptr); // the same bytes run together
    EXPECT_EQ(cache.Find("Clerk", "pw"), nullptr);

    current = false;
    EXPECT_EQ(cache.Find("clerk", "pw"), nullptr);
    current = true;
    EXPECT_EQ(cache.Find("clerk", "pw"), nullptr) << "a stale entry is dropped, not kept";

    cache.Remember("clerk", "pw", token);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(cache.Find("clerk", "pw"), nullptr);

    // Full: room is made, and the newest entry is there.
    for (const char* name : {"a", "b", "c"})
        cache.Remember(name, "pw", token);
    EXPECT_EQ(cache.Find("c", "pw"), token);
}

} // namespace
} // namespace varnholt::host
