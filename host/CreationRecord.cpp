/*
 * Keeps a fixed table of recent account creations in shared memory, guarded by one mutex that its
 * processes share. Remember writes an entry when a creation has finished, and ClaimRepeat looks
 * for a matching one and uses it up. Entries are never removed: they age out of the time window
 * and are overwritten when their slot is needed.
 */
#include "host/CreationRecord.h"

#include "host/SharedMemory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

namespace varnholt::host
{

namespace
{

constexpr std::size_t kEntries = 64;
constexpr std::size_t kNameBytes = 256;

struct CEntry
{
    char actor[kNameBytes + 1];
    char account[kNameBytes + 1];
    std::int64_t finished; // steady clock, nanoseconds; 0: empty
    bool claimed;
};

bool Fits(std::string_view name)
{
    // An empty name is refused too. Both public methods test this before Copy, which does no
    // bounds check of its own.
    return !name.empty() && name.size() <= kNameBytes;
}

void Copy(char (&to)[kNameBytes + 1], std::string_view from)
{
    std::memcpy(to, from.data(), from.size());
    to[from.size()] = '\0';
}

bool SameName(const char* stored, std::string_view name)
{
    // The lengths are compared first, since strncasecmp over three characters alone would match
    // "bob" with a stored "bobby".
    return std::strlen(stored) == name.size() && strncasecmp(stored, name.data(), name.size()) == 0;
}

std::int64_t Ticks(CCreationRecord::Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

} // namespace

// Lives in a shared anonymous mapping: plain data and a process-shared,
// robust mutex (a child that dies holding it does not stop the others).
struct CCreationRecord::CShared
{
    pthread_mutex_t mutex;
    CEntry entries[kEntries];
};

CCreationRecord::CCreationRecord()
    : m_mapping(std::make_unique<CSharedMapping>(sizeof(CShared), "shared creation record")),
      m_shared(new (m_mapping->Data()) CShared{})
{
    InitSharedMutex(m_shared->mutex);
}

CCreationRecord::~CCreationRecord()
{
    // The mutex lies inside the mapping, so it is destroyed here, before m_mapping is released.
    pthread_mutex_destroy(&m_shared->mutex);
}

void CCreationRecord::Remember(std::string_view actor, std::string_view account,
                               Clock::time_point now)
{
    if (!Fits(actor) || !Fits(account))
        return;
    CSharedLock lock(m_shared->mutex);
    // The oldest entry makes room; a new creation of the same name by the
    // same account replaces its old entry.
    CEntry* slot =
        std::min_element(std::begin(m_shared->entries), std::end(m_shared->entries),
                         [](const CEntry& a, const CEntry& b) { return a.finished < b.finished; });
    for (CEntry& entry : m_shared->entries)
    {
        if (entry.finished != 0 && SameName(entry.actor, actor) && SameName(entry.account, account))
            slot = &entry;
    }
    Copy(slot->actor, actor);
    Copy(slot->account, account);
    slot->finished = Ticks(now);
    // A reused slot may have been claimed already; clearing the flag gives the new creation its
    // own single repeat.
    slot->claimed = false;
}

bool CCreationRecord::ClaimRepeat(std::string_view actor, std::string_view account,
                                  Clock::time_point requestStart, Clock::time_point now)
{
    if (!Fits(actor) || !Fits(account))
        return false;
    const std::int64_t oldest = Ticks(now - kWindow);
    CSharedLock lock(m_shared->mutex);
    for (CEntry& entry : m_shared->entries)
    {
        // With a creation finished at 100 s, a request begun at 103 s and asking at 104 s passes:
        // 100 is not before 94 and is before 103. One begun at 99 s fails, as it was already under
        // way, and so does one asking at 111 s, when the window starts at 101.
        if (entry.finished == 0 || entry.claimed || entry.finished < oldest ||
            entry.finished >= Ticks(requestStart) || !SameName(entry.actor, actor) ||
            !SameName(entry.account, account))
            continue;
        // Set while the lock is held, so of two requests asking at once only one gets true.
        entry.claimed = true;
        return true;
    }
    return false;
}

} // namespace varnholt::host
