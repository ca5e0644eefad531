// A password held in memory: its units are wiped when the owner lets go of
// them. There is deliberately no way to print it; pass View() only to the
// code that hashes or forwards it.
#pragma once

#include "platform/netapi/NetApiExport.h"

#include <cstddef>
#include <memory>
#include <string_view>

class CSecret
{
public:
    CSecret() = default;
    VARNHOLT_NETAPI_API explicit CSecret(std::u16string_view text);
    VARNHOLT_NETAPI_API CSecret(const CSecret& other);
    VARNHOLT_NETAPI_API CSecret(CSecret&& other) noexcept;
    VARNHOLT_NETAPI_API CSecret& operator=(CSecret other) noexcept;
    VARNHOLT_NETAPI_API ~CSecret();

    std::u16string_view View() const { return {m_units.get(), m_size}; }
    std::size_t Size() const { return m_size; }

private:
    void Wipe() noexcept;

    std::unique_ptr<char16_t[]> m_units;
    std::size_t m_size = 0;
};
