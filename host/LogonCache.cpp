#include "host/LogonCache.h"

#include <gnutls/crypto.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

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

// The name's length first, so that no other name and password run together
// into the same bytes.
std::string HashInput(std::string_view userName, std::string_view password)
{
    std::string input;
    const auto length = static_cast<std::uint32_t>(userName.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        input.push_back(static_cast<char>((length >> shift) & 0xFF));
    input.append(userName);
    input.append(password);
    return input;
}

// The hashing input holds the password; it is wiped before it is let go.
struct CWipedString
{
    std::string text;
    ~CWipedString() { explicit_bzero(text.data(), text.size()); }
};

} // namespace

std::size_t CLogonCache::CKeyHash::operator()(const Key& key) const
{
    // The key is already a keyed hash; its first bytes are as good as any.
    std::size_t value = 0;
    std::memcpy(&value, key.data(), sizeof value);
    return value;
}

CLogonCache::CLogonCache(Clock::duration lifetime, std::size_t capacity, CurrentCheck isCurrent)
    : m_lifetime(lifetime), m_capacity(capacity), m_isCurrent(std::move(isCurrent))
{
    FillRandom(m_hashKey.data(), m_hashKey.size());
}

CLogonCache::Key CLogonCache::KeyOf(std::string_view userName, std::string_view password) const
{
    const CWipedString input{HashInput(userName, password)};
    Key key{};
    if (gnutls_hmac_fast(GNUTLS_MAC_SHA256, m_hashKey.data(), m_hashKey.size(), input.text.data(),
                         input.text.size(), key.data()) != 0)
        throw std::runtime_error("HMAC-SHA256 failed");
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
        if (found->second.expires <= Clock::now())
        {
            m_entries.erase(found);
            return nullptr;
        }
        token = found->second.token;
    }
    // Asked outside the lock: it reads the account store.
    if (m_isCurrent(*token))
        return token;
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found != m_entries.end() && found->second.token == token)
        m_entries.erase(found);
    return nullptr;
}

void CLogonCache::Remember(std::string_view userName, std::string_view password, Token token)
{
    const Key key = KeyOf(userName, password);
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(m_mutex);
    MakeRoom(now);
    m_entries.insert_or_assign(key, CEntry{std::move(token), now + m_lifetime});
}

void CLogonCache::MakeRoom(Clock::time_point now)
{
    if (m_entries.size() < m_capacity)
        return;
    std::erase_if(m_entries, [now](const auto& entry) { return entry.second.expires <= now; });
    // Still full of live logons: forgetting one costs its owner only a
    // slower next request.
    if (m_entries.size() >= m_capacity)
        m_entries.erase(m_entries.begin());
}

} // namespace varnholt::host
