#include "platform/sam/StoreWatch.h"

#include <atomic>
#include <cstring>

namespace
{
// The WAL index comes in pages of 32 KiB; the header opens the first one.
constexpr int kWalIndexPageBytes = 32768;
// The header: two copies of 48 bytes (12 native-endian words) each; a
// commit writes the second copy, a barrier, then the first.
constexpr std::size_t kHeaderWords = 12;
// The fields a reader checks before it trusts a copy: the index's format
// version (word 0) and its "initialised" byte (the first byte of word 3).
constexpr std::uint32_t kWalIndexVersion = 3007000;
constexpr std::size_t kVersionWord = 0;
constexpr std::size_t kInitialisedWord = 3;

std::atomic<std::uint64_t> g_watches{0};

bool IsInWalMode(CConnection& connection)
{
    // The mode comes from the file's first page: a read transaction first.
    {
        CQuery read(connection, "PRAGMA data_version");
        read.Step();
    }
    CQuery mode(connection, "PRAGMA journal_mode");
    return mode.Step() && mode.Text(0) == "wal";
}

std::uint32_t* MapWalIndexHeader(CConnection& connection)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(connection.Handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) !=
            SQLITE_OK ||
        !file || !file->pMethods || file->pMethods->iVersion < 2)
        return nullptr;
    // Maps nothing new: the read above made this connection map the index.
    volatile void* page = nullptr;
    if (file->pMethods->xShmMap(file, 0, kWalIndexPageBytes, 0, &page) != SQLITE_OK)
        return nullptr;
    return static_cast<std::uint32_t*>(const_cast<void*>(page));
}

// Acquire loads keep every word of the first copy read before the second.
std::uint32_t LoadWord(std::uint32_t& word, std::memory_order order)
{
    return std::atomic_ref<std::uint32_t>(word).load(order);
}

// splitmix64's finaliser: every bit of the header reaches every bit of the mark.
std::uint64_t Mix(std::uint64_t value)
{
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}
} // namespace

CStoreWatch::CStoreWatch(std::unique_ptr<CConnection> connection) noexcept
    : m_connection(std::move(connection)), m_instance(++g_watches)
{
    try
    {
        if (IsInWalMode(*m_connection))
            m_header = MapWalIndexHeader(*m_connection);
    }
    catch (const std::exception&)
    {
        // No file, or none of SQLite's: every check reads the data instead.
        m_header = nullptr;
    }
}

std::uint64_t CStoreWatch::Mark() const noexcept
{
    if (!m_header)
        return 0;
    // As SQLite's readers do: the first copy, then the second; copies that
    // differ are being written.
    std::uint32_t first[kHeaderWords];
    std::uint32_t second[kHeaderWords];
    for (std::size_t i = 0; i < kHeaderWords; ++i)
        first[i] = LoadWord(m_header[i], std::memory_order_acquire);
    for (std::size_t i = 0; i < kHeaderWords; ++i)
        second[i] = LoadWord(m_header[kHeaderWords + i], std::memory_order_relaxed);
    if (std::memcmp(first, second, sizeof first) != 0 || first[kVersionWord] != kWalIndexVersion ||
        (reinterpret_cast<const unsigned char*>(&first[kInitialisedWord]))[0] == 0)
        return 0;
    // The whole header, not only its change count: a recovery after a
    // writer's crash counts from zero again, but with the log's frame count
    // and salts, which never come back as they were.
    std::uint64_t mark = Mix(m_instance);
    for (std::size_t i = 0; i < kHeaderWords; i += 2)
        mark = Mix(mark ^ (std::uint64_t{first[i]} << 32 | first[i + 1]));
    return mark != 0 ? mark : 1;
}
