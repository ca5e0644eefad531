// Successful logons, remembered for a short while so that a browser, which
// sends its credentials with every request, is not checked against the slow
// password hash each time; and, for much longer and without the account's
// token, the fact that these credentials were right once, so that the
// throttle of wrong passwords lets their owner through.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class CAccountToken;
struct hmac_sha256_ctx;

namespace varnholt::host
{

class CLogonCache
{
public:
    using Clock = std::chrono::steady_clock;
    using Token = std::shared_ptr<const CAccountToken>;
    // Tells whether a cached token still stands for its account as it is.
    using CurrentCheck = std::function<bool(const CAccountToken&)>;

    // A token lives for lifetime after its last use, the mark that its
    // credentials were right for memory (at least lifetime) after their last
    // success; at most capacity credentials are kept. The key of the keyed
    // hash is drawn at random here and never leaves memory.
    CLogonCache(Clock::duration lifetime, Clock::duration memory, std::size_t capacity,
                CurrentCheck isCurrent);
    ~CLogonCache();
    CLogonCache(const CLogonCache&) = delete;
    CLogonCache& operator=(const CLogonCache&) = delete;

    // The token of an earlier logon with exactly these credentials, or null
    // when there is none, it expired, or the account has changed since (the
    // token is then dropped).
    Token Find(std::string_view userName, std::string_view password);
    // Whether exactly these credentials logged on within memory. Only their
    // owner, or whoever they gave them to, can present them.
    bool SucceededBefore(std::string_view userName, std::string_view password);
    void Remember(std::string_view userName, std::string_view password, Token token);
    // These credentials were found wrong: nothing of them is kept.
    void Forget(std::string_view userName, std::string_view password);

private:
    using Key = std::array<unsigned char, 32>;
    struct CKeyHash
    {
        std::size_t operator()(const Key& key) const;
    };
    struct CEntry
    {
        Token token; // null once expired or stale
        Clock::time_point expires;
        Clock::time_point remembered; // until then the credentials count as right
    };

    // The entries are found by this, so a memory dump of the cache holds no
    // password and nothing to test guesses against without the key.
    Key KeyOf(std::string_view userName, std::string_view password) const;
    void MakeRoom(Clock::time_point now);

    Clock::duration m_lifetime;
    Clock::duration m_memory;
    std::size_t m_capacity;
    CurrentCheck m_isCurrent;
    // HMAC-SHA256 with the key already hashed in; wiped at the end.
    std::unique_ptr<hmac_sha256_ctx> m_keyed;
    std::mutex m_mutex;
    std::unordered_map<Key, CEntry, CKeyHash> m_entries;
};

} // namespace varnholt::host
