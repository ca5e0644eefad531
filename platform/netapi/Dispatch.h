// What every account API entry point does before and after its backend call:
// check the server name and the thread's identity, and keep exceptions from
// crossing the C boundary.
#pragma once

#include "platform/netapi/Backend.h"
#include "platform/netapi/Identity.h"

#include <cstddef>
#include <new>

struct CCallContext
{
    const CAccountToken* caller = nullptr;
    std::shared_ptr<IAccountBackend> backend;
};

// NERR_InvalidComputer for another server, ERROR_ACCESS_DENIED without an
// identity or without a backend.
NET_API_STATUS BeginCall(LPCWSTR serverName, CCallContext& context);

// Runs one entry point's body; exhausted memory becomes
// ERROR_NOT_ENOUGH_MEMORY and any other escaping exception NERR_InternalError.
template <class Body> NET_API_STATUS GuardedCall(Body body) noexcept
{
    try
    {
        return body();
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    catch (...)
    {
        return NERR_InternalError;
    }
}

// How many records to ask a backend for so that prefMaxLen bytes can be
// filled: every record takes at least minRecordBytes.
std::size_t EnumerationFetchLimit(DWORD prefMaxLen, std::size_t minRecordBytes);

// How many of the fetched records go into one result of at most prefMaxLen
// bytes: always at least one, all for MAX_PREFERRED_LENGTH.
template <class Record, class Size>
std::size_t EnumerationCountThatFits(const std::vector<Record>& records, DWORD prefMaxLen,
                                     Size sizeOf)
{
    if (prefMaxLen == MAX_PREFERRED_LENGTH)
        return records.size();
    std::size_t used = 0;
    std::size_t count = 0;
    for (const Record& record : records)
    {
        used += sizeOf(record);
        if (count > 0 && used > prefMaxLen)
            break;
        ++count;
    }
    return count;
}
