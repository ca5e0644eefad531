#include "extension/RequestContext.h"

CRequestContext& CRequestContext::Write(const char* text)
{
    if (text != nullptr)
        Write(std::string_view(text));
    return *this;
}

CRequestContext& CRequestContext::Write(std::string_view text)
{
    if (pageStream)
        pageStream->Write(text);
    return *this;
}

void CRequestContext::ResetStream()
{
    if (pageStream)
        pageStream->Reset();
    HeaderEnd = 0;
}
