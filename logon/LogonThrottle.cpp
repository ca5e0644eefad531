#include "logon/LogonThrottle.h"

#include "logon/BasicCredentials.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <utility>

namespace varnholt::host
{

std::string ThrottleNameKey(std::string_view userName)
{
    // Folded in 16-bit units as the account database compares them (ASCII
    // and the Latin-1 letters), then kept as bytes of the units.
    std::string key;
    for (char16_t unit : DecodeCredentialText(userName))
    {
        if ((unit >= u'a' && unit <= u'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7))
            unit = static_cast<char16_t>(unit - 0x20);
        key += static_cast<char>(unit >> 8);
        key += static_cast<char>(unit & 0xFF);
    }
    return key;
}

std::string ThrottleAddressKey(const std::string& address)
{
    in6_addr bytes{};
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &bytes) != 1)
        return address;
    char text[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&bytes))
    {
        // An IPv4 client on a dual-stack socket is that IPv4 address.
        inet_ntop(AF_INET, &bytes.s6_addr[12], text, sizeof text);
        return text;
    }
    std::memset(&bytes.s6_addr[8], 0, 8);
    inet_ntop(AF_INET6, &bytes, text, sizeof text);
    return std::string(text) + "/64";
}

CLogonThrottle::CCheck::CCheck(CLogonThrottle& throttle, std::uint64_t address, std::uint64_t pair)
    : m_throttle(&throttle), m_address(address), m_pair(pair)
{
}

CLogonThrottle::CCheck::~CCheck()
{
    Release(false, false, Clock::now());
}

CLogonThrottle::CCheck::CCheck(CCheck&& other) noexcept
    : m_throttle(std::exchange(other.m_throttle, nullptr)), m_address(other.m_address),
      m_pair(other.m_pair)
{
}

CLogonThrottle::CCheck& CLogonThrottle::CCheck::operator=(CCheck&& other) noexcept
{
    if (this != &other)
    {
        Release(false, false, Clock::now());
        m_throttle = std::exchange(other.m_throttle, nullptr);
        m_address = other.m_address;
        m_pair = other.m_pair;
    }
    return *this;
}

void CLogonThrottle::CCheck::Failed(Clock::time_point now)
{
    Release(true, false, now);
}

void CLogonThrottle::CCheck::Succeeded()
{
    Release(false, true, Clock::now());
}

void CLogonThrottle::CCheck::Release(bool wrong, bool right, Clock::time_point now)
{
    CLogonThrottle* throttle = std::exchange(m_throttle, nullptr);
    if (!throttle)
        return;
    CThrottleStore::CLock lock(*throttle->m_store);
    // The address keeps its failures even after a right password: one
    // account of a guesser's own must not buy another round of guesses at
    // other names.
    throttle->Report(ETable::Addresses, m_address, wrong, false, now);
    throttle->Report(ETable::Pairs, m_pair, wrong, right, now);
}

CLogonThrottle::CLogonThrottle(const CLogonThrottleConfig& config)
    : m_config(config),
      m_store(config.store ? config.store : std::make_shared<CThrottleStore>(config.capacity))
{
}

CLogonThrottle::Clock::duration CLogonThrottle::DelayAfter(unsigned failures) const
{
    if (failures <= m_config.freeFailures)
        return Clock::duration::zero();
    // 1, 2, 4, ... times the first delay, capped.
    const unsigned doublings = std::min(failures - m_config.freeFailures - 1, 30u);
    return std::min<Clock::duration>(m_config.firstDelay * (1LL << doublings), m_config.maxDelay);
}

CLogonThrottle::CEntry* CLogonThrottle::Find(ETable table, std::uint64_t key, Clock::time_point now)
{
    CEntry* entry = m_store->Find(table, key);
    if (entry && entry->running == 0 && now - entry->lastAttempt >= m_config.memory)
    {
        m_store->Erase(*entry);
        return nullptr;
    }
    return entry;
}

CLogonThrottle::Clock::duration CLogonThrottle::WaitOf(const CEntry* entry,
                                                       Clock::time_point now) const
{
    return entry ? std::max(entry->notBefore - now, Clock::duration::zero())
                 : Clock::duration::zero();
}

// Within the allowance nothing waits. Each caller reads the clock before it
// takes the lock, so "now" may be a little earlier for the next one in: a
// zero delay set as "now" would make it wait for that sliver.
void CLogonThrottle::Postpone(CEntry& entry, Clock::time_point now) const
{
    const Clock::duration delay = DelayAfter(entry.failures);
    if (delay > Clock::duration::zero())
        entry.notBefore = std::max(entry.notBefore, now + delay);
}

CLogonThrottle::CEntry* CLogonThrottle::Count(ETable table, std::uint64_t key,
                                              Clock::time_point now)
{
    CEntry* entry = Find(table, key, now);
    if (!entry)
        entry = m_store->Insert(table, key, now, m_config.memory);
    if (!entry)
        return nullptr;
    ++entry->failures;
    ++entry->running;
    entry->lastAttempt = now;
    // The next attempt waits as if this one had failed.
    Postpone(*entry, now);
    return entry;
}

void CLogonThrottle::Report(ETable table, std::uint64_t key, bool wrong, bool clear,
                            Clock::time_point now)
{
    CEntry* found = m_store->Find(table, key);
    if (!found)
        return;
    CEntry& entry = *found;
    if (entry.running > 0)
        --entry.running;
    if (clear)
    {
        if (entry.running == 0)
        {
            m_store->Erase(entry);
            return;
        }
        // Other checks of the same pair still run and still count.
        entry.failures = entry.running;
        entry.notBefore = Clock::time_point{};
        Postpone(entry, now);
        return;
    }
    if (wrong)
    {
        entry.lastAttempt = std::max(entry.lastAttempt, now);
        entry.lastFailure = now;
        Postpone(entry, now);
        return;
    }
    // Not a wrong password after all: the count it held is given back, and
    // the delay is what the remaining failures earned since the last one.
    if (entry.failures > 0)
        --entry.failures;
    if (entry.failures == 0 && entry.running == 0)
    {
        m_store->Erase(entry);
        return;
    }
    entry.notBefore = std::min(entry.notBefore, entry.lastFailure + DelayAfter(entry.failures));
}

CLogonThrottle::CVerdict CLogonThrottle::Admit(const std::string& address,
                                               std::string_view userName, Clock::time_point now)
{
    const std::string addressText = ThrottleAddressKey(address);
    // The address text holds no NUL, so the first one ends it.
    const std::uint64_t addressKey = m_store->KeyOf(addressText);
    const std::uint64_t pairKey = m_store->KeyOf(addressText + '\0' + ThrottleNameKey(userName));
    CThrottleStore::CLock lock(*m_store);
    const CEntry* byAddress = Find(ETable::Addresses, addressKey, now);
    const CEntry* byPair = Find(ETable::Pairs, pairKey, now);
    CVerdict verdict;
    if (byAddress && byAddress->running >= m_config.checksPerAddress)
    {
        verdict.wait = std::max<Clock::duration>(m_config.firstDelay, WaitOf(byAddress, now));
        return verdict;
    }
    verdict.wait = std::max(WaitOf(byAddress, now), WaitOf(byPair, now));
    if (verdict.wait > Clock::duration::zero())
        return verdict;
    CEntry* counted = Count(ETable::Addresses, addressKey, now);
    if (counted && !Count(ETable::Pairs, pairKey, now))
    {
        // No room to count the pair: the check does not run, and the
        // address gets its count back.
        Report(ETable::Addresses, addressKey, false, false, now);
        counted = nullptr;
    }
    if (!counted)
    {
        // Every slot near this client's is taken by checks that run: it waits.
        verdict.wait = m_config.firstDelay;
        return verdict;
    }
    verdict.check = CCheck(*this, addressKey, pairKey);
    return verdict;
}

} // namespace varnholt::host
