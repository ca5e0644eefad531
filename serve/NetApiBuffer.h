// A buffer that the account API allocated for the caller (the LPBYTE*
// result of a Net* call), freed with NetApiBufferFree when the object goes
// or the next call fills it.
#pragma once

#include "platform/netapi/NetApi.h"

namespace varnholt::host
{

class CNetApiBuffer
{
public:
    CNetApiBuffer() = default;
    ~CNetApiBuffer() { NetApiBufferFree(m_buffer); }
    CNetApiBuffer(const CNetApiBuffer&) = delete;
    CNetApiBuffer& operator=(const CNetApiBuffer&) = delete;
    // The out parameter for the next call; what the buffer held is freed.
    LPBYTE* Out()
    {
        NetApiBufferFree(m_buffer);
        m_buffer = nullptr;
        return &m_buffer;
    }
    template <class Info> Info* As() const { return reinterpret_cast<Info*>(m_buffer); }

private:
    LPBYTE m_buffer = nullptr;
};

} // namespace varnholt::host
