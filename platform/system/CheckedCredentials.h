// The names and passwords a session of the account helper has seen PAM
// accept, kept for a short while so that a browser's every request is not
// checked through PAM again. Kept as the host's logon cache keeps its
// entries: by a keyed hash (HMAC-SHA256 under a key drawn at random for
// each object, never written anywhere), so that the helper's memory holds
// no password and nothing to test guesses against without the key; a
// password is compared by its hash, in constant time.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct hmac_sha256_ctx;

class CCheckedCredentials
{
public:
    using Clock = std::chrono::steady_clock;

    struct CChecked
    {
        std::uint64_t generation = 0;
        bool isAdministrator = false;
    };

    // At most capacity names are kept (all are forgotten when one more
    // comes); each for lifetime after PAM accepted it. Throws
    // std::runtime_error when no random key can be drawn.
    CCheckedCredentials(std::size_t capacity, Clock::duration lifetime);
    ~CCheckedCredentials();
    CCheckedCredentials(const CCheckedCredentials&) = delete;
    CCheckedCredentials& operator=(const CCheckedCredentials&) = delete;

    // What PAM said of exactly this name and password within the lifetime,
    // while the account's generation is still this one; nothing otherwise.
    std::optional<CChecked> Find(std::u16string_view name, std::u16string_view password,
                                 std::uint64_t generation, Clock::time_point now) const;
    // PAM accepted this name and password now; replaces what was kept of
    // the name.
    void Remember(std::u16string_view name, std::u16string_view password, const CChecked& checked,
                  Clock::time_point now);

private:
    using Digest = std::array<unsigned char, 32>;
    struct CEntry
    {
        Digest digest;
        CChecked checked;
        Clock::time_point checkedAt;
    };

    Digest DigestOf(std::u16string_view name, std::u16string_view password) const;

    std::size_t m_capacity;
    Clock::duration m_lifetime;
    // HMAC-SHA256 with the key already hashed in; wiped at the end.
    std::unique_ptr<hmac_sha256_ctx> m_keyed;
    std::map<std::u16string, CEntry, std::less<>> m_entries;
};
