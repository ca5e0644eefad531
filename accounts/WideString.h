// The 16-bit copy of a byte string that an account-store call takes,
// through the ANSI code page (AnsiToWide), then a zero unit. Ill-formed
// bytes leave marks in it that the store refuses. Make it right before the call; it is released
// with its scope.
#pragma once

#include "platform/netapi/NetApi.h"

#include <string>
#include <string_view>

class CWideString
{
public:
    // Throws std::bad_alloc when memory is exhausted, so the store is never
    // called with a missing string.
    explicit CWideString(std::string_view text);
    CWideString(const CWideString&) = delete;
    CWideString& operator=(const CWideString&) = delete;
    CWideString(CWideString&&) = default;
    CWideString& operator=(CWideString&&) = default;

    // Zero-terminated and valid while this object lives. Non-const because
    // the records' string fields are LPWSTR; the store never writes to it.
    LPWSTR Get() { return m_units.data(); }
    LPCWSTR Get() const { return m_units.c_str(); }

private:
    std::u16string m_units;
};
