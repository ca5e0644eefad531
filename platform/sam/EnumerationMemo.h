// What an enumeration has left from a resume point, remembered from the page
// before it. An enumeration pages through accounts in relative-id order; each
// page reports how many are left, and the account API reads more records than
// a page can hold, so that the page is full whatever the records' sizes.
// Counting afresh on each page would make a whole enumeration quadratic in
// the number of accounts, and reading the same records again several times
// over would multiply its cost.
//
// A page that read records r1..rL after key K, with C left after K, knows
// that C - j are left after rj and that the records after rj are
// r(j+1)..rL. The next page, which resumes at one of those keys, takes its
// count and its first records from there, as long as the database
// generation is the same: every write that adds, changes or deletes an
// account bumps it. (Logons change an account's logon figures without a new
// generation; pages of whole records therefore remember only their counts.)
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// Record: a record with a resumeKey, such as CUserRecord or CGroupRecord.
template <class Record> class CEnumerationMemo
{
public:
    struct CResume
    {
        std::int64_t remaining = 0;  // records left after the resume key
        std::vector<Record> records; // the first of them, in key order; maybe none
        std::size_t taken = 0;       // how many of its page the page before used
    };

    // What a page of the same kind (of principal, and of record) and
    // generation knows about the records after afterKey; nothing when no
    // page does. The records are handed over: each is given out once.
    std::optional<CResume> Find(std::int64_t kind, std::int64_t generation, std::uint32_t afterKey)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (CPageMemo& memo : m_memos)
        {
            std::optional<std::size_t> next = Covering(memo, kind, generation, afterKey);
            if (!next)
                continue;
            CResume resume;
            resume.remaining = memo.remaining - static_cast<std::int64_t>(*next);
            resume.taken = *next;
            if (memo.hasRecords && *next >= memo.firstKept)
            {
                resume.records.assign(
                    std::make_move_iterator(memo.records.begin() + (*next - memo.firstKept)),
                    std::make_move_iterator(memo.records.end()));
                memo.used = false;
            }
            return resume;
        }
        return std::nullopt;
    }

    // Records a page: remaining records of kind after afterKey, and the page's
    // records after it, consecutive in key order. keepRecords: whether later
    // pages may take the records themselves, or only their keys; the first
    // skipRecords of them are not kept, since this page will use them (a
    // later page that resumes before them reads them again).
    void Remember(std::int64_t kind, std::int64_t generation, std::uint32_t afterKey,
                  std::int64_t remaining, const std::vector<Record>& records, bool keepRecords,
                  std::size_t skipRecords = 0)
    {
        CPageMemo memo;
        memo.used = true;
        memo.kind = kind;
        memo.generation = generation;
        memo.afterKey = afterKey;
        memo.remaining = remaining;
        memo.hasRecords = keepRecords;
        memo.keys.reserve(records.size());
        for (const Record& record : records)
            memo.keys.push_back(record.resumeKey);
        if (keepRecords)
        {
            memo.firstKept = std::min(skipRecords, records.size());
            memo.records.assign(records.begin() + memo.firstKept, records.end());
        }

        std::lock_guard<std::mutex> lock(m_lock);
        // The memo of this enumeration's previous page, which covered
        // afterKey, is not needed any more; otherwise one in turn goes.
        std::size_t slot = m_memos.size();
        for (std::size_t i = 0; i < m_memos.size() && slot == m_memos.size(); ++i)
        {
            if (!m_memos[i].used || Covering(m_memos[i], kind, generation, afterKey))
                slot = i;
        }
        if (slot == m_memos.size())
        {
            slot = m_nextSlot;
            m_nextSlot = (m_nextSlot + 1) % m_memos.size();
        }
        m_memos[slot] = std::move(memo);
    }

private:
    struct CPageMemo
    {
        bool used = false;
        std::int64_t kind = 0;
        std::int64_t generation = 0;
        std::uint32_t afterKey = 0;
        std::int64_t remaining = 0;
        std::vector<std::uint32_t> keys;
        bool hasRecords = false;
        std::size_t firstKept = 0;   // the index of keys of records[0]
        std::vector<Record> records; // when hasRecords: one per key from firstKept
    };

    // The index in the memo's page of the first record after afterKey, when
    // the memo knows what follows afterKey.
    static std::optional<std::size_t> Covering(const CPageMemo& memo, std::int64_t kind,
                                               std::int64_t generation, std::uint32_t afterKey)
    {
        if (!memo.used || memo.kind != kind || memo.generation != generation)
            return std::nullopt;
        if (afterKey == memo.afterKey)
            return 0;
        const auto found = std::lower_bound(memo.keys.begin(), memo.keys.end(), afterKey);
        if (found == memo.keys.end() || *found != afterKey)
            return std::nullopt;
        return static_cast<std::size_t>(found - memo.keys.begin()) + 1;
    }

    // A few enumerations may page at the same time (one per administrator at
    // work); each replaces the memo of its own previous page.
    std::mutex m_lock;
    std::array<CPageMemo, 8> m_memos;
    std::size_t m_nextSlot = 0;
};
