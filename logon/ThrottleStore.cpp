/*
 * Keeps the attempt counts of two fixed tables, one of addresses and one of pairs, behind a single
 * header in shared memory. A caller turns its text into a key with KeyOf, which needs no lock,
 * then holds a CLock while it calls Find, Insert or Erase and while it uses the entry it got. An
 * entry lives within kWindow slots of its key modulo the capacity, so a full neighbourhood gives
 * up an idle entry instead of growing the table.
 */
#include "logon/ThrottleStore.h"

#include "host/SharedMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nettle/hmac.h>
#include <new>
#include <sys/random.h>
#include <system_error>

namespace varnholt::host
{

namespace
{
// How many slots from a key's place are looked at: a key lives in one of
// them. Every lookup looks at all of them, so a freed slot never ends a
// search early.
constexpr std::size_t kWindow = 32;
} // namespace

struct CThrottleStore::CShared
{
    pthread_mutex_t mutex;
    hmac_sha256_ctx keyed; // a random key, set once, read by every process
    // Followed by the slots: capacity addresses, then capacity pairs.
};

// The initializers depend on the order of the members: the capacity sizes the mapping, and the
// mapping holds the header. A capacity of 0 becomes 1, because slot positions are taken modulo it.
CThrottleStore::CThrottleStore(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1)),
      m_mapping(sizeof(CShared) + 2 * m_capacity * sizeof(CThrottleEntry), "throttle store"),
      m_shared(new (m_mapping.Data()) CShared{})
{
    CThrottleEntry* slots = Slots(ETable::Addresses);
    for (std::size_t i = 0; i < 2 * m_capacity; ++i)
        new (slots + i) CThrottleEntry{};

    std::uint8_t key[32];
    std::size_t filled = 0;
    // getrandom may be interrupted by a signal, so the loop carries on from the bytes already
    // filled.
    while (filled < sizeof key)
    {
        const ssize_t got = getrandom(key + filled, sizeof key - filled, 0);
        if (got < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "getrandom");
        if (got > 0)
            filled += static_cast<std::size_t>(got);
    }
    hmac_sha256_set_key(&m_shared->keyed, sizeof key, key);
    explicit_bzero(key, sizeof key);
    InitSharedMutex(m_shared->mutex);
}

CThrottleStore::~CThrottleStore()
{
    pthread_mutex_destroy(&m_shared->mutex);
    explicit_bzero(&m_shared->keyed, sizeof m_shared->keyed);
}

CThrottleStore::CLock::CLock(CThrottleStore& store) : m_lock(store.m_shared->mutex) {}

CThrottleStore::CLock::~CLock() = default;

std::uint64_t CThrottleStore::KeyOf(std::string_view text) const
{
    // Hashing changes the context, so it runs on a copy; the shared one stays as the constructor
    // left it and gives every process the same key for the same text.
    hmac_sha256_ctx context = m_shared->keyed;
    hmac_sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    hmac_sha256_digest(&context, sizeof digest, digest);
    std::uint64_t key = 0;
    std::memcpy(&key, digest, sizeof key);
    // 0 marks a free slot, so a hash of 0 is moved to 1.
    return key == 0 ? 1 : key;
}

CThrottleEntry* CThrottleStore::Slots(ETable table)
{
    auto* first = reinterpret_cast<CThrottleEntry*>(m_shared + 1);
    return table == ETable::Addresses ? first : first + m_capacity;
}

CThrottleEntry* CThrottleStore::Find(ETable table, std::uint64_t key)
{
    CThrottleEntry* slots = Slots(table);
    const std::size_t window = std::min(kWindow, m_capacity);
    for (std::size_t i = 0; i < window; ++i)
    {
        // The window wraps at the table's end: with capacity 100 and key 1090 it covers slots 90
        // to 99, then 0 to 21.
        CThrottleEntry& slot = slots[(key + i) % m_capacity];
        if (slot.key == key)
            return &slot;
    }
    return nullptr;
}

CThrottleEntry* CThrottleStore::Insert(ETable table, std::uint64_t key, Clock::time_point now,
                                       Clock::duration memory)
{
    CThrottleEntry* slots = Slots(table);
    const std::size_t window = std::min(kWindow, m_capacity);
    CThrottleEntry* chosen = nullptr;
    for (std::size_t i = 0; i < window; ++i)
    {
        CThrottleEntry& slot = slots[(key + i) % m_capacity];
        if (slot.key == 0 || (slot.running == 0 && now - slot.lastAttempt >= memory))
        {
            chosen = &slot;
            break;
        }
        // An entry with a running check is not evicted, since the report of that check looks it up
        // by key.
        if (slot.running != 0)
            continue;
        if (!chosen || slot.failures < chosen->failures ||
            (slot.failures == chosen->failures && slot.lastAttempt < chosen->lastAttempt))
            chosen = &slot;
    }
    if (!chosen)
        return nullptr;
    *chosen = CThrottleEntry{};
    chosen->key = key;
    return chosen;
}

void CThrottleStore::Erase(CThrottleEntry& entry)
{
    entry = CThrottleEntry{};
}

} // namespace varnholt::host
