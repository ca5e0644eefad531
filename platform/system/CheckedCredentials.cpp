/*
 * Keeps keyed digests of accepted names and passwords and answers a repeated check from them. The
 * constructor draws a key and hashes it into m_keyed; DigestOf copies that state for each digest,
 * so Remember and Find get the same digest for the same input. Find gives the stored answer back
 * only while digest, generation and age all fit. Nothing here takes a lock, so overlapping calls
 * on one object need one outside.
 */
#include "platform/system/CheckedCredentials.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <stdexcept>
#include <sys/random.h>

namespace
{

void FillRandom(unsigned char* data, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size)
    {
        // May be interrupted or deliver fewer bytes than asked, so the loop goes on from filled.
        const ssize_t n = ::getrandom(data + filled, size - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
        filled += static_cast<std::size_t>(n);
    }
}

void Update(hmac_sha256_ctx& context, std::u16string_view text)
{
    hmac_sha256_update(&context, text.size() * sizeof(char16_t),
                       reinterpret_cast<const std::uint8_t*>(text.data()));
}

} // namespace

CCheckedCredentials::CCheckedCredentials(std::size_t capacity, Clock::duration lifetime)
    : m_capacity(capacity), m_lifetime(lifetime), m_keyed(std::make_unique<hmac_sha256_ctx>())
{
    std::array<std::uint8_t, 32> key;
    FillRandom(key.data(), key.size());
    hmac_sha256_set_key(m_keyed.get(), key.size(), key.data());
    explicit_bzero(key.data(), key.size());
}

// Defined here because the header only declares hmac_sha256_ctx, and both the wipe and the
// unique_ptr need the whole type.
CCheckedCredentials::~CCheckedCredentials()
{
    explicit_bzero(m_keyed.get(), sizeof *m_keyed);
}

CCheckedCredentials::Digest CCheckedCredentials::DigestOf(std::u16string_view name,
                                                          std::u16string_view password) const
{
    hmac_sha256_ctx context = *m_keyed;
    // The name's length first, so that no other name and password run
    // together into the same bytes.
    const auto length = static_cast<std::uint32_t>(name.size());
    // Without it, ab with c and a with bc would both hash as abc; now 2 and 1 come first.
    hmac_sha256_update(&context, sizeof length, reinterpret_cast<const std::uint8_t*>(&length));
    Update(context, name);
    Update(context, password);
    Digest digest{};
    hmac_sha256_digest(&context, digest.size(), digest.data());
    // The state held the password's last units.
    explicit_bzero(&context, sizeof context);
    return digest;
}

std::optional<CCheckedCredentials::CChecked> CCheckedCredentials::Find(std::u16string_view name,
                                                                       std::u16string_view password,
                                                                       std::uint64_t generation,
                                                                       Clock::time_point now) const
{
    const auto found = m_entries.find(name);
    if (found == m_entries.end())
        return std::nullopt;
    const CEntry& entry = found->second;
    const Digest digest = DigestOf(name, password);
    // With a lifetime of 60 s a hit is possible at 59 s but not at 60, and a hit does not renew
    // checkedAt.
    if (!nettle_memeql_sec(digest.data(), entry.digest.data(), digest.size()) ||
        entry.checked.generation != generation || now - entry.checkedAt >= m_lifetime)
        return std::nullopt;
    return entry.checked;
}

void CCheckedCredentials::Remember(std::u16string_view name, std::u16string_view password,
                                   const CChecked& checked, Clock::time_point now)
{
    // A known name is replaced in place even when the map is full.
    if (m_entries.size() >= m_capacity && m_entries.find(name) == m_entries.end())
        m_entries.clear();
    m_entries.insert_or_assign(std::u16string(name),
                               CEntry{DigestOf(name, password), checked, now});
}
