#include "logon/LogonCache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nettle/hmac.h>
#include <stdexcept>
#include <sys/random.h>

namespace varnholt::host
{

namespace
{

void FillRandom(unsigned char* data, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size)
    {
        const ssize_t n = getrandom(data + filled, size - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
        filled += static_cast<std::size_t>(n);
    }
}

void Update(hmac_sha256_ctx& context, std::string_view bytes)
{
    hmac_sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

} // namespace

std::size_t CLogonCache::CKeyHash::operator()(const Key& key) const
{
    // The key is already a keyed hash; its first bytes are as good as any.
    std::size_t value = 0;
    std::memcpy(&value, key.data(), sizeof value);
    return value;
}

CLogonCache::CLogonCache(Clock::duration lifetime, Clock::duration memory, std::size_t capacity,
                         CurrentCheck isCurrent)
    : m_lifetime(lifetime), m_memory(std::max(memory, lifetime)), m_capacity(capacity),
      m_isCurrent(std::move(isCurrent)), m_keyed(std::make_unique<hmac_sha256_ctx>())
{
    std::array<std::uint8_t, 32> hashKey;
    FillRandom(hashKey.data(), hashKey.size());
    hmac_sha256_set_key(m_keyed.get(), hashKey.size(), hashKey.data());
    explicit_bzero(hashKey.data(), hashKey.size());
}

CLogonCache::~CLogonCache()
{
    explicit_bzero(m_keyed.get(), sizeof *m_keyed);
}

CLogonCache::Key CLogonCache::KeyOf(std::string_view userName, std::string_view password) const
{
    // A copy of the keyed state: the key's two blocks are hashed once, in
    // the constructor, not for every request.
    hmac_sha256_ctx context = *m_keyed;
    // The name's length first, so that no other name and password run
    // together into the same bytes.
    const auto length = static_cast<std::uint32_t>(userName.size());
    const char prefix[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                            static_cast<char>(length >> 8), static_cast<char>(length)};
    Update(context, std::string_view(prefix, sizeof prefix));
    Update(context, userName);
    Update(context, password);
    Key key{};
    hmac_sha256_digest(&context, key.size(), key.data());
    // The state held the password's last bytes.
    explicit_bzero(&context, sizeof context);
    return key;
}

CLogonCache::Token CLogonCache::Find(std::string_view userName, std::string_view password)
{
    const Key key = KeyOf(userName, password);
    Token token;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(key);
        if (found == m_entries.end())
            return nullptr;
        CEntry& entry = found->second;
        const Clock::time_point now = Clock::now();
        if (entry.remembered <= now)
        {
            m_entries.erase(found);
            return nullptr;
        }
        if (!entry.token || entry.expires <= now)
        {
            // The token (which may hold the password) goes; the mark stays.
            entry.token.reset();
            return nullptr;
        }
        // Every use keeps the entry for another lifetime: a logon in steady
        // use is not checked against its hash again (the account's changes
        // end it), and a password leaves memory a lifetime after its last use.
        entry.expires = now + m_lifetime;
        entry.remembered = now + m_memory;
        token = entry.token;
    }
    // Asked outside the lock: it reads the account store.
    if (m_isCurrent(*token))
        return token;
    // The account changed (perhaps only its description): its next request
    // is checked again, and passes the throttle if the password still holds.
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found != m_entries.end() && found->second.token == token)
        found->second.token.reset();
    return nullptr;
}

bool CLogonCache::SucceededBefore(std::string_view userName, std::string_view password)
{
    const Key key = KeyOf(userName, password);
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    return found != m_entries.end() && found->second.remembered > Clock::now();
}

void CLogonCache::Forget(std::string_view userName, std::string_view password)
{
    const Key key = KeyOf(userName, password);
    std::lock_guard lock(m_mutex);
    m_entries.erase(key);
}

void CLogonCache::Remember(std::string_view userName, std::string_view password, Token token)
{
    const Key key = KeyOf(userName, password);
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(m_mutex);
    if (!m_entries.contains(key))
        MakeRoom(now);
    m_entries.insert_or_assign(key, CEntry{std::move(token), now + m_lifetime, now + m_memory});
}

void CLogonCache::MakeRoom(Clock::time_point now)
{
    if (m_entries.size() < m_capacity)
        return;
    std::erase_if(m_entries, [now](const auto& entry) { return entry.second.remembered <= now; });
    if (m_entries.size() < m_capacity)
        return;
    // Still full: the credentials used longest ago go; forgetting them costs
    // their owner only a slower next logon. Every entry here took a right
    // password, so nobody fills the cache by guessing.
    const auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                         [](const auto& a, const auto& b)
                                         { return a.second.remembered < b.second.remembered; });
    m_entries.erase(oldest);
}

} // namespace varnholt::host
