// The pieces of logon that need no server: Basic parsing of hostile header
// values, the decoding of typed text, and the logon cache's expiry and drop.
#include "host/BasicCredentials.h"
#include "host/LogonCache.h"
#include "host/LogonThrottle.h"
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

    // Each use keeps the entry for another lifetime; unused, it expires.
    cache.Remember("clerk", "pw", token);
    for (int i = 0; i < 3; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(cache.Find("clerk", "pw"), token) << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(cache.Find("clerk", "pw"), nullptr);

    // Full: room is made, and the newest entry is there.
    for (const char* name : {"a", "b", "c"})
        cache.Remember(name, "pw", token);
    EXPECT_EQ(cache.Find("c", "pw"), token);
}

using namespace std::chrono_literals;

// The delays that wrong passwords earn, on a clock of the test's own.
TEST(LogonThrottle, DelaysGrowWithTheFailuresPerAddressAndPerName)
{
    CLogonThrottleConfig config;
    config.freeFailures = 2;
    config.firstDelay = 1s;
    config.maxDelay = 8s;
    config.memory = 600s;
    CLogonThrottle throttle(config);
    auto now = CLogonThrottle::Clock::time_point{} + 1000s;
    // The free failures, then 1, 2, 4, 8, 8 s.
    const std::chrono::seconds expected[] = {0s, 0s, 1s, 2s, 4s, 8s, 8s};
    for (const auto delay : expected)
    {
        SCOPED_TRACE(delay.count());
        ASSERT_EQ(throttle.Wait("10.0.0.1", "Administrator", now),
                  CLogonThrottle::Clock::duration{});
        throttle.Failed("10.0.0.1", "Administrator", now);
        // (An attempt that may go ahead counts as one: only waits are probed.)
        if (delay == 0s)
            continue;
        EXPECT_EQ(throttle.Wait("10.0.0.1", "Administrator", now), delay);
        // The name waits from any address, in any case; the address waits
        // for any name.
        EXPECT_EQ(throttle.Wait("10.0.0.2", "ADMINISTRATOR", now), delay);
        EXPECT_EQ(throttle.Wait("10.0.0.1", "somebody", now), delay);
        now += delay;
    }
    // Another address and name are not held up.
    EXPECT_EQ(throttle.Wait("10.0.0.2", "somebody", now), CLogonThrottle::Clock::duration{});
    // The right password clears both counts.
    throttle.Succeeded("10.0.0.1", "administrator");
    EXPECT_EQ(throttle.Wait("10.0.0.1", "Administrator", now), CLogonThrottle::Clock::duration{});
}

TEST(LogonThrottle, AttemptsThatArriveTogetherAreCheckedOneDelayApart)
{
    CLogonThrottleConfig config;
    config.freeFailures = 1;
    CLogonThrottle throttle(config);
    auto now = CLogonThrottle::Clock::time_point{} + 1000s;
    throttle.Failed("10.0.0.1", "Administrator", now);
    // The first of two parallel attempts goes ahead; the second must wait
    // as if the first had failed.
    EXPECT_EQ(throttle.Wait("10.0.0.1", "Administrator", now), CLogonThrottle::Clock::duration{});
    EXPECT_EQ(throttle.Wait("10.0.0.3", "Administrator", now), 1s);
}

TEST(LogonThrottle, CountsAreForgottenAndTheTablesStayBounded)
{
    CLogonThrottleConfig config;
    config.freeFailures = 0;
    config.memory = 60s;
    config.capacity = 4;
    CLogonThrottle throttle(config);
    auto now = CLogonThrottle::Clock::time_point{} + 1000s;
    for (int i = 0; i < 3; ++i)
        throttle.Failed("10.0.0.1", "Administrator", now);
    // Many other names, one failure each, cannot push the Administrator's
    // count out.
    for (int i = 0; i < 100; ++i)
        throttle.Failed("10.0.1." + std::to_string(i), "name" + std::to_string(i), now);
    EXPECT_GT(throttle.Wait("10.9.9.9", "Administrator", now), CLogonThrottle::Clock::duration{});
    // A minute without failures forgets them.
    now += 61s;
    EXPECT_EQ(throttle.Wait("10.0.0.1", "Administrator", now), CLogonThrottle::Clock::duration{});
}

} // namespace
} // namespace varnholt::host
