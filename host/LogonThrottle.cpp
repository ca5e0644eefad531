#include "host/LogonThrottle.h"

#include "host/BasicCredentials.h"

#include <algorithm>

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

CLogonThrottle::CLogonThrottle(const CLogonThrottleConfig& config) : m_config(config) {}

CLogonThrottle::Clock::duration CLogonThrottle::WaitIn(Table& table, const std::string& key,
                                                       Clock::time_point now)
{
    const auto found = table.find(key);
    if (found == table.end())
        return Clock::duration::zero();
    if (now - found->second.lastFailure >= m_config.memory)
    {
        table.erase(found);
        return Clock::duration::zero();
    }
    return std::max(found->second.notBefore - now, Clock::duration::zero());
}

void CLogonThrottle::FailIn(Table& table, const std::string& key, Clock::time_point now)
{
    if (table.size() >= m_config.capacity && !table.contains(key))
        MakeRoom(table, now);
    CEntry& entry = table[key];
    if (entry.failures != 0 && now - entry.lastFailure >= m_config.memory)
        entry = CEntry{};
    ++entry.failures;
    entry.lastFailure = now;
    entry.notBefore = std::max(entry.notBefore, now + DelayAfter(entry.failures));
}

CLogonThrottle::Clock::duration CLogonThrottle::DelayAfter(unsigned failures) const
{
    if (failures <= m_config.freeFailures)
        return Clock::duration::zero();
    // 1, 2, 4, ... times the first delay, capped.
    const unsigned doublings = std::min(failures - m_config.freeFailures - 1, 30u);
    return std::min<Clock::duration>(m_config.firstDelay * (1LL << doublings), m_config.maxDelay);
}

void CLogonThrottle::Reserve(Table& table, const std::string& key, Clock::time_point now)
{
    const auto found = table.find(key);
    if (found != table.end())
        found->second.notBefore = now + DelayAfter(found->second.failures + 1);
}

void CLogonThrottle::MakeRoom(Table& table, Clock::time_point now)
{
    std::erase_if(table, [&](const auto& item)
                  { return now - item.second.lastFailure >= m_config.memory; });
    if (table.size() < m_config.capacity)
        return;
    // Still full: the entry with the fewest failures (and the oldest among
    // them) goes, so that the counts that matter stay.
    const auto stalest =
        std::min_element(table.begin(), table.end(),
                         [](const auto& a, const auto& b)
                         {
                             return a.second.failures != b.second.failures
                                        ? a.second.failures < b.second.failures
                                        : a.second.lastFailure < b.second.lastFailure;
                         });
    table.erase(stalest);
}

CLogonThrottle::Clock::duration
CLogonThrottle::Wait(const std::string& address, std::string_view userName, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    const std::string name = ThrottleNameKey(userName);
    const Clock::duration wait =
        std::max(WaitIn(m_addresses, address, now), WaitIn(m_names, name, now));
    if (wait == Clock::duration::zero())
    {
        // This attempt goes ahead. Until it is known to have succeeded, the
        // next one waits as if it had failed: attempts that arrive together
        // are checked one delay apart, not all at once.
        Reserve(m_addresses, address, now);
        Reserve(m_names, name, now);
    }
    return wait;
}

void CLogonThrottle::Failed(const std::string& address, std::string_view userName,
                            Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    FailIn(m_addresses, address, now);
    FailIn(m_names, ThrottleNameKey(userName), now);
}

void CLogonThrottle::Succeeded(const std::string& address, std::string_view userName)
{
    std::lock_guard lock(m_mutex);
    m_addresses.erase(address);
    m_names.erase(ThrottleNameKey(userName));
}

} // namespace varnholt::host
