// Runs a test under one ANSI code page and puts the previous one back at the
// end of the scope, so that a test that sets windows-1252 leaves the next
// test of the executable under the default.
#pragma once

#include "platform/netapi/AnsiCodePage.h"

class CCodePageScope
{
public:
    explicit CCodePageScope(EAnsiCodePage codePage) : m_previous(CurrentAnsiCodePage())
    {
        SetAnsiCodePage(codePage);
    }
    ~CCodePageScope() { SetAnsiCodePage(m_previous); }
    CCodePageScope(const CCodePageScope&) = delete;
    CCodePageScope& operator=(const CCodePageScope&) = delete;

private:
    EAnsiCodePage m_previous;
};
