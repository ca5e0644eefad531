// What a page asks of the extension that serves it: the framing of a full
// page (the response's head, the page header, the end) and the extension
// path that its forms and scripts name. The pages know the extension by
// this alone.
#pragma once

#include <string>
#include <string_view>

class CRequestContext;

class IPageSite
{
public:
    virtual void BeginContent(CRequestContext& ctxt) = 0;
    // Writes the page header with the title.
    virtual void WriteHeader(CRequestContext& ctxt, std::string_view title) = 0;
    virtual void FinishContent(CRequestContext& ctxt) = 0;
    virtual std::string GetDllName() = 0;

protected:
    ~IPageSite() = default;
};
