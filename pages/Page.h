// The base of the page objects that a handler builds on its stack for one
// request. Pages hold no state of the extension; the encoders they use are
// the free functions of extension/HtmlEscape.h and pages/Encoders.h.
#pragma once

class CPage
{
public:
    CPage() = default;
    CPage(const CPage&) = delete;
    CPage& operator=(const CPage&) = delete;
    virtual ~CPage() = default;
};
