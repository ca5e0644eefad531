// Slows down the guessing of passwords, above all the built-in
// Administrator's, which the account database never locks out, without
// letting a guesser keep anybody else out. Attempts are counted per client
// address and per client address and account name, never per name alone: a
// client that has not failed is never held up by the failures of another.
// Every check counts as a wrong password from the moment it begins until it
// is known to have succeeded, so attempts that arrive together gain nothing;
// once a count passes the free allowance, no further attempt of that address
// (or of that address and name) is checked until a delay has passed that
// doubles with every failure up to a cap, and at most a few checks of one
// address run at the same time. A refused attempt is answered at once (429
// with Retry-After), so waiting never holds a worker thread.
#pragma once

#include "logon/ThrottleStore.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace varnholt::host
{

struct CLogonThrottleConfig
{
    unsigned freeFailures = 5; // wrong passwords before the first delay
    std::chrono::seconds firstDelay{1};
    std::chrono::seconds maxDelay{60};
    // A count is forgotten this long after its last attempt.
    std::chrono::seconds memory{15 * 60};
    // Entries kept per table; the stalest go first when it is full.
    std::size_t capacity = 16384;
    // Password checks of one client address that may run at the same time.
    unsigned checksPerAddress = 4;
    // Where the counts are kept: a store that every process of the server
    // shares (made before a web server forks its children), or null for one
    // of the throttle's own, of capacity entries per table.
    std::shared_ptr<CThrottleStore> store;
};

class CLogonThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    // One password check that the throttle let through, counted as a wrong
    // password until it is reported. Moves, never copies; one that goes
    // without a report (the check never ran) is taken back as if it had
    // never been attempted. The throttle must outlive it.
    class CCheck
    {
    public:
        CCheck() = default; // counts nothing: a check the throttle does not see
        ~CCheck();
        CCheck(CCheck&& other) noexcept;
        CCheck& operator=(CCheck&& other) noexcept;
        CCheck(const CCheck&) = delete;
        CCheck& operator=(const CCheck&) = delete;

        // A wrong name or password: the count stays.
        void Failed(Clock::time_point now = Clock::now());
        // The right password: the address and name count starts again; the
        // address keeps the failures it had.
        void Succeeded();

    private:
        friend class CLogonThrottle;
        CCheck(CLogonThrottle& throttle, std::uint64_t address, std::uint64_t pair);
        void Release(bool wrong, bool right, Clock::time_point now);

        CLogonThrottle* m_throttle = nullptr;
        std::uint64_t m_address = 0;
        std::uint64_t m_pair = 0;
    };

    struct CVerdict
    {
        // Zero when the check may go ahead (check then counts it); otherwise
        // how long the client must wait.
        Clock::duration wait{};
        CCheck check;
    };

    explicit CLogonThrottle(const CLogonThrottleConfig& config = {});

    CVerdict Admit(const std::string& address, std::string_view userName,
                   Clock::time_point now = Clock::now());

private:
    using CEntry = CThrottleEntry;
    using ETable = CThrottleStore::ETable;

    // All with the store's lock held.
    CEntry* Find(ETable table, std::uint64_t key, Clock::time_point now);
    CEntry* Count(ETable table, std::uint64_t key, Clock::time_point now);
    void Postpone(CEntry& entry, Clock::time_point now) const;
    void Report(ETable table, std::uint64_t key, bool wrong, bool clear, Clock::time_point now);
    Clock::duration DelayAfter(unsigned failures) const;
    Clock::duration WaitOf(const CEntry* entry, Clock::time_point now) const;

    CLogonThrottleConfig m_config;
    std::shared_ptr<CThrottleStore> m_store;
};

// Account names are compared without regard to case: "ADMINISTRATOR" and
// "administrator" share one count.
std::string ThrottleNameKey(std::string_view userName);

// What one client is counted by: an IPv4 address as it is, an IPv6 address
// by its /64 network (one subscriber is usually given a whole /64, and
// would otherwise count as 2^64 clients); text that is no address as it is.
std::string ThrottleAddressKey(const std::string& address);

} // namespace varnholt::host
