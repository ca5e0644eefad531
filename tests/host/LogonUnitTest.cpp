// The pieces of logon that need no server: Basic parsing of hostile header
// values, the decoding of typed text, and the logon cache's expiry and drop.
#include "logon/BasicCredentials.h"
#include "logon/LogonCache.h"
#include "logon/LogonThrottle.h"
#include "platform/netapi/Identity.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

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
    CLogonCache cache(std::chrono::milliseconds(300), std::chrono::milliseconds(300), 2,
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

TEST(LogonCache, CredentialsThatWereRightAreKnownLongAfterTheirTokenWent)
{
    bool current = true;
    CLogonCache cache(std::chrono::milliseconds(100), std::chrono::seconds(30), 4,
                      [&current](const CAccountToken&) { return current; });
    auto token = std::make_shared<const CAccountToken>(u"clerk", CSecret(u"pw"), false, 1);
    EXPECT_FALSE(cache.SucceededBefore("clerk", "pw"));
    cache.Remember("clerk", "pw", token);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(cache.Find("clerk", "pw"), nullptr) << "the token expired";
    EXPECT_TRUE(cache.SucceededBefore("clerk", "pw"));
    EXPECT_FALSE(cache.SucceededBefore("clerk", "PW"));
    EXPECT_FALSE(cache.SucceededBefore("Clerk", "pw"));
    // A changed account drops the token, not the knowledge.
    cache.Remember("clerk", "pw", token);
    current = false;
    EXPECT_EQ(cache.Find("clerk", "pw"), nullptr);
    EXPECT_TRUE(cache.SucceededBefore("clerk", "pw"));
    // Found wrong: forgotten.
    cache.Forget("clerk", "pw");
    EXPECT_FALSE(cache.SucceededBefore("clerk", "pw"));
    // Full: the credentials used longest ago go first.
    for (const char* name : {"a", "b", "c", "d", "e"})
        cache.Remember(name, "pw", token);
    EXPECT_FALSE(cache.SucceededBefore("a", "pw"));
    EXPECT_TRUE(cache.SucceededBefore("e", "pw"));
    EXPECT_TRUE(cache.SucceededBefore("b", "pw"));
}

using namespace std::chrono_literals;
using Clock = CLogonThrottle::Clock;

constexpr Clock::duration kNoWait{};

// A throttle whose checks the test reports one by one.
class ThrottleProbe
{
public:
    explicit ThrottleProbe(const CLogonThrottleConfig& config) : throttle(config) {}

    // Attempts and fails at once; false when the attempt had to wait.
    bool Fail(const std::string& address, const std::string& name)
    {
        CLogonThrottle::CVerdict verdict = throttle.Admit(address, name, now);
        if (verdict.wait != kNoWait)
            return false;
        verdict.check.Failed(now);
        return true;
    }
    Clock::duration Wait(const std::string& address, const std::string& name)
    {
        // An attempt that may go ahead and is then dropped unreported counts
        // nothing.
        return throttle.Admit(address, name, now).wait;
    }

    CLogonThrottle throttle;
    Clock::time_point now = Clock::time_point{} + 1000s;
};

// The delays that wrong passwords earn, on a clock of the test's own.
TEST(LogonThrottle, DelaysGrowWithTheFailuresOfAnAddress)
{
    CLogonThrottleConfig config;
    config.freeFailures = 2;
    config.firstDelay = 1s;
    config.maxDelay = 8s;
    config.memory = 600s;
    ThrottleProbe probe(config);
    // The free failures, then 1, 2, 4, 8, 8 s.
    const std::chrono::seconds expected[] = {0s, 0s, 1s, 2s, 4s, 8s, 8s};
    for (const auto delay : expected)
    {
        SCOPED_TRACE(delay.count());
        ASSERT_TRUE(probe.Fail("10.0.0.1", "Administrator"));
        if (delay == 0s)
            continue;
        // The address waits for any name, in any case.
        EXPECT_EQ(probe.Wait("10.0.0.1", "Administrator"), delay);
        EXPECT_EQ(probe.Wait("10.0.0.1", "ADMINISTRATOR"), delay);
        EXPECT_EQ(probe.Wait("10.0.0.1", "somebody"), delay);
        probe.now += delay;
    }
}

// Each caller reads the clock before it takes the throttle's lock, so the
// second of two logons arriving together may come in with the earlier time:
// within the allowance it must not wait for the sliver between them.
TEST(LogonThrottle, LogonsWithinTheAllowanceNeverWaitWhateverOrderTheirClocksCameIn)
{
    CLogonThrottle throttle;
    const Clock::time_point later = Clock::time_point{} + 1000s;
    const Clock::time_point earlier = later - 1us;
    CLogonThrottle::CVerdict first = throttle.Admit("127.0.0.1", "Administrator", later);
    EXPECT_EQ(first.wait, Clock::duration::zero());
    CLogonThrottle::CVerdict second = throttle.Admit("127.0.0.1", "clerk", earlier);
    EXPECT_EQ(second.wait, Clock::duration::zero());
    second.check.Failed(earlier);
    CLogonThrottle::CVerdict third = throttle.Admit("127.0.0.1", "deputy", earlier - 1us);
    EXPECT_EQ(third.wait, Clock::duration::zero());
}

// Who waits after one client's wrong passwords: nobody but that client.
TEST(LogonThrottle, AClientThatHasNotFailedIsNeverHeldUp)
{
    CLogonThrottleConfig config;
    config.freeFailures = 1;
    ThrottleProbe probe(config);
    for (int i = 0; i < 4; ++i)
        probe.Fail("10.0.0.1", "Administrator");
    probe.Fail("2001:db8:1:2:aaaa::1", "Administrator");
    probe.Fail("2001:db8:1:2:aaaa::1", "Administrator");
    struct
    {
        const char* address;
        const char* name;
        bool waits;
    } const cases[] = {
        {"10.0.0.1", "Administrator", true},      {"10.0.0.1", "clerk", true}, // the same address
        {"::ffff:10.0.0.1", "clerk", true},       // the same address on an IPv6 socket
        {"10.0.0.2", "Administrator", false},     // the name from elsewhere
        {"10.0.0.2", "administrator", false},     //
        {"127.0.0.1", "Administrator", false},    //
        {"2001:db8:1:2:bbbb::7", "clerk", true},  // the same /64
        {"2001:db8:1:3:aaaa::1", "clerk", false}, // another /64
        {"10.0.0.10", "Administrator", false},    // no prefix of the address
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.address) + " " + c.name);
        EXPECT_EQ(probe.Wait(c.address, c.name) != kNoWait, c.waits);
    }
}

// Attempts that arrive together, none reported yet: how many go ahead.
TEST(LogonThrottle, ChecksInProgressCountBeforeTheyEnd)
{
    struct
    {
        unsigned freeFailures;
        unsigned checksPerAddress;
        int admitted;
    } const cases[] = {
        {5, 4, 4},   // the checks that may run at once
        {2, 10, 3},  // the free ones and the one that earns the first delay
        {0, 10, 1},  //
        {5, 100, 6}, //
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.freeFailures * 1000 + c.checksPerAddress);
        CLogonThrottleConfig config;
        config.freeFailures = c.freeFailures;
        config.checksPerAddress = c.checksPerAddress;
        CLogonThrottle throttle(config);
        const auto now = Clock::time_point{} + 1000s;
        std::vector<CLogonThrottle::CCheck> running;
        for (int i = 0; i < 200; ++i)
        {
            CLogonThrottle::CVerdict verdict =
                throttle.Admit("10.0.0.1", "name" + std::to_string(i % 3), now);
            if (verdict.wait == kNoWait)
                running.push_back(std::move(verdict.check));
            else
                EXPECT_GE(verdict.wait, 1s);
        }
        EXPECT_EQ(static_cast<int>(running.size()), c.admitted);
        // Another address is not held up meanwhile.
        EXPECT_EQ(throttle.Admit("10.0.0.2", "name0", now).wait, kNoWait);
    }
}

TEST(LogonThrottle, TheRightPasswordClearsOnlyItsOwnNameAndAddress)
{
    CLogonThrottleConfig config;
    config.freeFailures = 1;
    config.checksPerAddress = 100;
    ThrottleProbe probe(config);
    // One wrong password of each of two names, then a right one of the
    // first after the delay.
    ASSERT_TRUE(probe.Fail("10.0.0.1", "clerk"));
    ASSERT_TRUE(probe.Fail("10.0.0.1", "Administrator"));
    probe.now += 1s;
    CLogonThrottle::CVerdict right = probe.throttle.Admit("10.0.0.1", "clerk", probe.now);
    ASSERT_EQ(right.wait, kNoWait);
    right.check.Succeeded();
    // The address keeps its two failures: an account of the guesser's own
    // buys no more guesses at other names, the next failure earns 2 s.
    ASSERT_TRUE(probe.Fail("10.0.0.1", "Administrator"));
    EXPECT_EQ(probe.Wait("10.0.0.1", "Administrator"), 2s);
    EXPECT_EQ(probe.Wait("10.0.0.1", "clerk"), 2s);
    // Another address is held up by none of it.
    EXPECT_EQ(probe.Wait("10.0.0.2", "Administrator"), kNoWait);
}

TEST(LogonThrottle, ACheckThatNeverRanIsGivenBack)
{
    CLogonThrottleConfig config;
    config.freeFailures = 0;
    config.checksPerAddress = 1;
    ThrottleProbe probe(config);
    for (int i = 0; i < 10; ++i)
    {
        // Admitted and dropped (a full queue refused it): nothing counts.
        CLogonThrottle::CVerdict verdict = probe.throttle.Admit("10.0.0.1", "clerk", probe.now);
        ASSERT_EQ(verdict.wait, kNoWait) << i;
        CLogonThrottle::CCheck moved = std::move(verdict.check);
    }
    ASSERT_TRUE(probe.Fail("10.0.0.1", "clerk"));
    EXPECT_EQ(probe.Wait("10.0.0.1", "clerk"), 1s);
}

TEST(LogonThrottle, CountsAreForgottenAndTheTablesStayBounded)
{
    CLogonThrottleConfig config;
    config.freeFailures = 0;
    config.memory = 60s;
    config.capacity = 4;
    config.checksPerAddress = 100;
    ThrottleProbe probe(config);
    // Three failures, each after the delay of the one before: 4 s to wait.
    for (const auto delay : {1s, 2s, 0s})
    {
        ASSERT_TRUE(probe.Fail("10.0.0.1", "Administrator"));
        probe.now += delay;
    }
    // Many other addresses, one failure each, cannot push that count out.
    for (int i = 0; i < 100; ++i)
        probe.Fail("10.0.1." + std::to_string(i), "name" + std::to_string(i));
    EXPECT_EQ(probe.Wait("10.0.0.1", "somebody"), 4s);
    // A minute without attempts forgets them.
    probe.now += 61s;
    EXPECT_EQ(probe.Wait("10.0.0.1", "Administrator"), kNoWait);
}

} // namespace
} // namespace varnholt::host
