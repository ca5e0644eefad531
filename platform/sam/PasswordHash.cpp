#include "platform/sam/PasswordHash.h"

#include <crypt.h>
#include <memory>
#include <stdexcept>
#include <string.h>

namespace
{
// libxcrypt's work area holds copies of the phrase; it is wiped after use.
struct CCryptArea
{
    crypt_data data{};
    ~CCryptArea() { explicit_bzero(&data, sizeof data); }
};

// The password as UTF-8, wiped when it goes out of scope. A lone surrogate
// is encoded on its own (three bytes), so every password has one encoding.
class CUtf8Phrase
{
public:
    explicit CUtf8Phrase(std::u16string_view text)
    {
        m_bytes.reserve(text.size() * 3 + 1);
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            char32_t code = text[i];
            if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF)
                code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
            Append(code);
        }
    }
    ~CUtf8Phrase() { explicit_bzero(m_bytes.data(), m_bytes.capacity()); }
    CUtf8Phrase(const CUtf8Phrase&) = delete;
    CUtf8Phrase& operator=(const CUtf8Phrase&) = delete;
    const char* CStr() const { return m_bytes.c_str(); }

private:
    void Append(char32_t code)
    {
        if (code < 0x80)
            m_bytes += static_cast<char>(code);
        else if (code < 0x800)
        {
            m_bytes += static_cast<char>(0xC0 | (code >> 6));
            m_bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            m_bytes += static_cast<char>(0xE0 | (code >> 12));
            m_bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            m_bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
        else
        {
            m_bytes += static_cast<char>(0xF0 | (code >> 18));
            m_bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            m_bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            m_bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Reserved up front so that appending never leaves a copy behind.
    std::string m_bytes;
};

// Compares without stopping at the first difference.
bool EqualInConstantTime(const char* left, const std::string& right)
{
    std::size_t leftSize = strlen(left);
    if (leftSize != right.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < leftSize; ++i)
        difference |= static_cast<unsigned char>(left[i] ^ right[i]);
    return difference == 0;
}
} // namespace

std::string HashPassword(const CSecret& password, unsigned cost)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // No random bytes given: libxcrypt takes them from the kernel.
    if (!crypt_gensalt_rn("$y$", cost, nullptr, 0, setting, sizeof setting))
        throw std::runtime_error("crypt_gensalt_rn failed");
    CUtf8Phrase phrase(password.View());
    auto area = std::make_unique<CCryptArea>();
    const char* hash = crypt_rn(phrase.CStr(), setting, &area->data, sizeof area->data);
    if (!hash || hash[0] == '*')
        throw std::runtime_error("crypt_rn failed");
    return hash;
}

bool VerifyPassword(const CSecret& password, const std::string& hash)
{
    if (hash.empty() || hash[0] != '$')
        return false;
    CUtf8Phrase phrase(password.View());
    auto area = std::make_unique<CCryptArea>();
    const char* computed = crypt_rn(phrase.CStr(), hash.c_str(), &area->data, sizeof area->data);
    return computed && computed[0] != '*' && EqualInConstantTime(computed, hash);
}
