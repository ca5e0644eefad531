// What an enumeration has left from a resume point, remembered from the page
// before it. An enumeration pages through accounts in relative-id order and
// reports on every page how many are left; counting them afresh on each page
// would make a whole enumeration quadratic in the number of accounts. A page
// that read the records after key K, with C left after K, knows how many are
// left after each key it returned: C - 1 after the first, C - 2 after the
// second, and so on. The next page, which resumes at one of those keys,
// takes its count from there, as long as the database generation (bumped by
// every write that adds or deletes an account) is the same.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class CEnumerationCounts
{
public:
    // The number of principals of kind with a key above afterKey, when a page
    // of the same generation that resumed at or before afterKey returned it.
    std::optional<std::int64_t> Find(std::int64_t kind, std::int64_t generation,
                                     std::uint32_t afterKey);
    // Records a page: remaining principals of kind after afterKey, and the
    // keys the page read after it, ascending and consecutive in key order.
    void Remember(std::int64_t kind, std::int64_t generation, std::uint32_t afterKey,
                  std::int64_t remaining, std::vector<std::uint32_t> keys);

private:
    struct SPageMemo
    {
        bool used = false;
        std::int64_t kind = 0;
        std::int64_t generation = 0;
        std::uint32_t afterKey = 0;
        std::int64_t remaining = 0;
        std::vector<std::uint32_t> keys;
    };

    // The memo that covers afterKey; nothing when none does.
    std::optional<std::int64_t> Covering(const SPageMemo& memo, std::int64_t kind,
                                         std::int64_t generation, std::uint32_t afterKey) const;

    // A few enumerations may page at the same time (one per administrator at
    // work); each replaces the memo of its own previous page.
    std::mutex m_lock;
    std::array<SPageMemo, 8> m_memos;
    std::size_t m_nextSlot = 0;
};
