/*
 * Each secret owns a heap buffer with one extra unit for a terminator, which Wipe clears along
 * with the text before freeing it.
 */
#include "platform/netapi/Secret.h"

#include <algorithm>
#include <string.h>

CSecret::CSecret(std::u16string_view text)
    : m_units(new char16_t[text.size() + 1]), m_size(text.size())
{
    std::copy(text.begin(), text.end(), m_units.get());
    m_units[m_size] = u'\0';
}

CSecret::CSecret(const CSecret& other) : CSecret(other.View()) {}

CSecret::CSecret(CSecret&& other) noexcept : m_units(std::move(other.m_units)), m_size(other.m_size)
{
    other.m_size = 0;
}

// Taking other by value finishes any copy before the old units are wiped, so a failed allocation
// leaves this secret unchanged.
CSecret& CSecret::operator=(CSecret other) noexcept
{
    Wipe();
    m_units = std::move(other.m_units);
    m_size = other.m_size;
    other.m_size = 0;
    return *this;
}

CSecret::~CSecret()
{
    Wipe();
}

void CSecret::Wipe() noexcept
{
    // explicit_bzero survives the optimiser, unlike a plain fill before free.
    if (m_units)
        explicit_bzero(m_units.get(), (m_size + 1) * sizeof(char16_t));
    m_units.reset();
    m_size = 0;
}
