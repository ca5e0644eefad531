// The one heap block in which every account API result travels: the array
// of records first, then the strings and bytes they point to. The caller
// releases it with NetApiBufferFree.
//
// Records are packed in two passes with the same fill function: one with a
// CSizeCounter that only adds up the space, one with a CPackedBuffer that
// copies. So the size can never disagree with what is written.
#pragma once

#include "platform/netapi/NetApi.h"

#include <cstddef>
#include <string_view>

class CSizeCounter
{
public:
    LPWSTR String(std::u16string_view text);
    LPBYTE Bytes(const BYTE* bytes, std::size_t size);
    std::size_t Total() const { return m_total; }

private:
    std::size_t m_total = 0;
};

class CPackedBuffer
{
public:
    // Allocates the block; throws std::bad_alloc when memory is exhausted.
    CPackedBuffer(std::size_t recordBytes, std::size_t tailBytes);
    ~CPackedBuffer();
    CPackedBuffer(const CPackedBuffer&) = delete;
    CPackedBuffer& operator=(const CPackedBuffer&) = delete;

    template <class Info> Info* Records() { return reinterpret_cast<Info*>(m_block); }
    // Copies into the tail and returns the copy (zero-terminated for strings).
    LPWSTR String(std::u16string_view text);
    LPBYTE Bytes(const BYTE* bytes, std::size_t size);
    // Hands the block to the caller, who frees it with NetApiBufferFree.
    LPBYTE Release();

private:
    LPBYTE Reserve(std::size_t size);

    LPBYTE m_block;
    std::size_t m_used;
    std::size_t m_size;
};

// Bytes that one record takes in a block: the record and its tail.
template <class Info, class Record, class Fill>
std::size_t PackedRecordSize(const Record& record, Fill fill)
{
    CSizeCounter counter;
    Info scratch{};
    fill(record, scratch, counter);
    return sizeof(Info) + counter.Total();
}

// Packs records[0..count) as an array of Info; null for no records.
template <class Info, class Record, class Fill>
LPBYTE PackRecords(const Record* records, std::size_t count, Fill fill)
{
    if (count == 0)
        return nullptr;
    CSizeCounter counter;
    for (std::size_t i = 0; i < count; ++i)
    {
        Info scratch{};
        fill(records[i], scratch, counter);
    }
    CPackedBuffer buffer(sizeof(Info) * count, counter.Total());
    Info* infos = buffer.Records<Info>();
    for (std::size_t i = 0; i < count; ++i)
    {
        infos[i] = Info{};
        fill(records[i], infos[i], buffer);
    }
    return buffer.Release();
}
