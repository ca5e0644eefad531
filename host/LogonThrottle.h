// Slows down the guessing of passwords, above all the built-in
// Administrator's, which the account database never locks out: wrong
// passwords are counted per client address and per account name, and once
// either count passes the free allowance, no further logon with that
// address or name is checked until a delay has passed that doubles with
// every failure up to a cap. A refused attempt is answered at once (429 with
// Retry-After), so waiting never holds a worker thread, and an attempt that
// is refused is never checked, so parallel connections gain nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace varnholt::host
{

struct CLogonThrottleConfig
{
    unsigned freeFailures = 5; // wrong passwords before the first delay
    std::chrono::seconds firstDelay{1};
    std::chrono::seconds maxDelay{60};
    // A count is forgotten this long after its last failure.
    std::chrono::seconds memory{15 * 60};
    // Entries kept per table; the stalest go first when it is full.
    std::size_t capacity = 16384;
};

class CLogonThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    explicit CLogonThrottle(const CLogonThrottleConfig& config = {});

    // Zero when a logon of this name from this address may be checked now
    // (the check must then be reported to Failed or Succeeded); otherwise how
    // long the client must wait.
    Clock::duration Wait(const std::string& address, std::string_view userName,
                         Clock::time_point now = Clock::now());
    // A wrong name or password.
    void Failed(const std::string& address, std::string_view userName,
                Clock::time_point now = Clock::now());
    // The right password: both counts start again.
    void Succeeded(const std::string& address, std::string_view userName);

private:
    struct CEntry
    {
        unsigned failures = 0;
        Clock::time_point lastFailure;
        Clock::time_point notBefore;
    };
    using Table = std::unordered_map<std::string, CEntry>;

    Clock::duration WaitIn(Table& table, const std::string& key, Clock::time_point now);
    void FailIn(Table& table, const std::string& key, Clock::time_point now);
    void MakeRoom(Table& table, Clock::time_point now);
    void Reserve(Table& table, const std::string& key, Clock::time_point now);
    Clock::duration DelayAfter(unsigned failures) const;

    CLogonThrottleConfig m_config;
    std::mutex m_mutex;
    Table m_addresses;
    Table m_names;
};

// Account names are compared without regard to case: "ADMINISTRATOR" and
// "administrator" share one count.
std::string ThrottleNameKey(std::string_view userName);

} // namespace varnholt::host
