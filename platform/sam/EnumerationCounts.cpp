/*
 * Answers how many principals follow a resume key from a fixed set of page memos, without touching
 * the database. Remember stores a page and Find searches the memos; both hold m_lock while they
 * call Covering, which takes no lock itself. A memo of another generation never matches and simply
 * stays until its slot is overwritten.
 */
#include "platform/sam/EnumerationCounts.h"

#include <algorithm>

std::optional<std::int64_t> CEnumerationCounts::Covering(const SPageMemo& memo, std::int64_t kind,
                                                         std::int64_t generation,
                                                         std::uint32_t afterKey) const
{
    if (!memo.used || memo.kind != kind || memo.generation != generation)
        return std::nullopt;
    if (afterKey == memo.afterKey)
        return memo.remaining;
    const auto found = std::lower_bound(memo.keys.begin(), memo.keys.end(), afterKey);
    if (found == memo.keys.end() || *found != afterKey)
        return std::nullopt;
    // With 5 left after key 10 and keys 11, 14, 20, resuming at 14 finds index 1 and gives 5 - (1
    // + 1) = 3.
    return memo.remaining - (found - memo.keys.begin() + 1);
}

std::optional<std::int64_t> CEnumerationCounts::Find(std::int64_t kind, std::int64_t generation,
                                                     std::uint32_t afterKey)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const SPageMemo& memo : m_memos)
    {
        if (std::optional<std::int64_t> remaining = Covering(memo, kind, generation, afterKey))
            return remaining;
    }
    return std::nullopt;
}

void CEnumerationCounts::Remember(std::int64_t kind, std::int64_t generation,
                                  std::uint32_t afterKey, std::int64_t remaining,
                                  std::vector<std::uint32_t> keys)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The memo of this enumeration's previous page, which covered afterKey,
    // is not needed any more; another one is overwritten in turn.
    std::size_t slot = m_memos.size();
    // A slot equal to the array size means no match yet; the first match ends the loop.
    for (std::size_t i = 0; i < m_memos.size() && slot == m_memos.size(); ++i)
    {
        if (Covering(m_memos[i], kind, generation, afterKey))
            slot = i;
    }
    if (slot == m_memos.size())
    {
        slot = m_nextSlot;
        m_nextSlot = (m_nextSlot + 1) % m_memos.size();
    }
    m_memos[slot] = SPageMemo{true, kind, generation, afterKey, remaining, std::move(keys)};
}
