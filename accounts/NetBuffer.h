// The owner of a buffer that an account-store call returned: it calls
// NetApiBufferFree once, when it goes out of scope or is given a new
// buffer, and does nothing when the store returned none.
#pragma once

#include "platform/netapi/NetApi.h"

class CNetBuffer
{
public:
    CNetBuffer() = default;
    ~CNetBuffer();
    CNetBuffer(const CNetBuffer&) = delete;
    CNetBuffer& operator=(const CNetBuffer&) = delete;

    // The out parameter for the call (LPBYTE* buffer). Releases the buffer
    // held so far first, so one owner can serve several calls in turn.
    LPBYTE* Receive();

    // The records of the buffer, or null when the store returned none.
    template <class Info> Info* As() const { return reinterpret_cast<Info*>(m_buffer); }
    // The block itself, to hand a record read back to a write call.
    LPBYTE Get() const { return m_buffer; }
    explicit operator bool() const { return m_buffer != nullptr; }

    void Release();

private:
    LPBYTE m_buffer = nullptr;
};
