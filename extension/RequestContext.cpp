/*
 * Forwards a request's output to its page stream, if one is set.
 */
#include "extension/RequestContext.h"

CRequestContext& CRequestContext::Write(const char* text)
{
    if (text != nullptr)
        Write(std::string_view(text));
    return *this;
}

CRequestContext& CRequestContext::Write(std::string_view text)
{
    if (m_pageStream)
        m_pageStream->Write(text);
    return *this;
}

void CRequestContext::ResetStream()
{
    if (m_pageStream)
        m_pageStream->Reset();
    // The old offset would lie beyond the emptied stream.
    HeaderEnd = 0;
}
