/*
 * Release clears the pointer after freeing, so a second call does nothing.
 */
#include "accounts/NetBuffer.h"

CNetBuffer::~CNetBuffer()
{
    Release();
}

LPBYTE* CNetBuffer::Receive()
{
    Release();
    return &m_buffer;
}

void CNetBuffer::Release()
{
    if (m_buffer)
        NetApiBufferFree(m_buffer);
    m_buffer = nullptr;
}
