// The counts of the logon throttle, kept where every process of one server
// sees them: a web server that forks children (Apache) makes the store
// before the first child, and each child's throttle counts in it, so that a
// guesser gains nothing by reaching another child. Two fixed tables, of
// client addresses and of (address, name) pairs, in a shared anonymous
// mapping with a robust process-shared mutex. Keys are keyed hashes (a
// random key made with the store), so a guesser cannot make two of its keys
// meet in one slot.
#pragma once

#include "host/SharedMemory.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace varnholt::host
{

struct CThrottleEntry
{
    using Clock = std::chrono::steady_clock;

    std::uint64_t key = 0;         // 0: a free slot
    unsigned failures = 0;         // the wrong ones and those still being checked
    unsigned running = 0;          // checks not yet reported
    Clock::time_point lastAttempt; // begun or found wrong
    Clock::time_point lastFailure; // found wrong
    Clock::time_point notBefore;
};

class CThrottleStore
{
public:
    using Clock = CThrottleEntry::Clock;
    enum class ETable
    {
        Addresses,
        Pairs,
    };

    // Maps the memory for capacity entries in each table; throws
    // std::system_error when it cannot.
    explicit CThrottleStore(std::size_t capacity);
    ~CThrottleStore();
    CThrottleStore(const CThrottleStore&) = delete;
    CThrottleStore& operator=(const CThrottleStore&) = delete;

    // Holds the store for the calls below; a process that died holding it
    // does not keep the others out.
    class CLock
    {
    public:
        explicit CLock(CThrottleStore& store);
        ~CLock();
        CLock(const CLock&) = delete;
        CLock& operator=(const CLock&) = delete;

    private:
        CSharedLock m_lock;
    };

    // The key of a text; never 0.
    std::uint64_t KeyOf(std::string_view text) const;

    // With the lock held. The entry of key, or null.
    CThrottleEntry* Find(ETable table, std::uint64_t key);
    // A fresh entry for key, which has none: a free slot near its place, or
    // one whose count was forgotten (no check running, no attempt for
    // memory), or else the one with the fewest failures, the oldest among
    // them, of those whose checks have all been reported. Null when every
    // slot near it has a check running.
    CThrottleEntry* Insert(ETable table, std::uint64_t key, Clock::time_point now,
                           Clock::duration memory);
    void Erase(CThrottleEntry& entry);

private:
    struct CShared;
    CThrottleEntry* Slots(ETable table);

    std::size_t m_capacity;
    CSharedMapping m_mapping;
    CShared* m_shared;
};

} // namespace varnholt::host
