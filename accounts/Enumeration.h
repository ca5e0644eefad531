// The one way the module reads a whole list from the account store: call
// the store's enumeration again with its resume handle until it has
// delivered every record, each block handed over as it arrives.
#pragma once

#include "accounts/NetBuffer.h"

// call(LPBYTE* buffer, DWORD* entriesRead, DWORD* totalEntries) makes one
// call of the store (it holds the resume handle); take(const CNetBuffer&,
// DWORD entriesRead, DWORD totalEntries) takes one block. Returns
// NERR_Success when the list is complete, the store's error otherwise (the
// blocks before it were taken), and NERR_InternalError for a store that
// says more follows but delivers nothing, which would be asked the same
// question for ever.
template <class Call, class Take> NET_API_STATUS EnumerateBlocks(Call call, Take take)
{
    for (;;)
    {
        CNetBuffer buffer;
        DWORD entriesRead = 0;
        DWORD totalEntries = 0;
        const NET_API_STATUS status = call(buffer.Receive(), &entriesRead, &totalEntries);
        if (status != NERR_Success && status != ERROR_MORE_DATA)
            return status;
        if (buffer)
            take(buffer, entriesRead, totalEntries);
        if (status == NERR_Success)
            return NERR_Success;
        if (entriesRead == 0)
            return NERR_InternalError;
    }
}
