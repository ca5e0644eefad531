/*
 * Draws a random 32-byte key at construction, digests name and password under it on request, and
 * wipes it on destruction. Digests from two hashers don't match, so one object has to serve all
 * lookups that are compared.
 */
#include "platform/samba/CredentialKey.h"

#include <nettle/hmac.h>
#include <stdexcept>
#include <sys/random.h>

CCredentialHasher::CCredentialHasher()
{
    std::size_t filled = 0;
    while (filled < m_key.size())
    {
        // May deliver fewer bytes than asked, so the loop goes on behind those already there.
        ssize_t got = ::getrandom(m_key.data() + filled, m_key.size() - filled, 0);
        if (got <= 0)
            throw std::runtime_error("no randomness for the credential key");
        filled += static_cast<std::size_t>(got);
    }
}

CCredentialHasher::~CCredentialHasher()
{
    // Through a volatile pointer, since plain writes to a dying object may be optimised away.
    volatile unsigned char* key = m_key.data();
    for (std::size_t i = 0; i < m_key.size(); ++i)
        key[i] = 0;
}

std::string CCredentialHasher::Key(std::u16string_view name, const CSecret& password) const
{
    hmac_sha256_ctx context;
    hmac_sha256_set_key(&context, m_key.size(), m_key.data());
    // The name's length goes first so that no two (name, password) pairs
    // feed the same bytes.
    std::uint64_t nameUnits = name.size();
    // "ab" with "c" and "a" with "bc" would both feed "abc"; the lengths 2 and 1 tell them apart.
    hmac_sha256_update(&context, sizeof nameUnits, reinterpret_cast<const uint8_t*>(&nameUnits));
    hmac_sha256_update(&context, name.size() * sizeof(char16_t),
                       reinterpret_cast<const uint8_t*>(name.data()));
    std::u16string_view secret = password.View();
    hmac_sha256_update(&context, secret.size() * sizeof(char16_t),
                       reinterpret_cast<const uint8_t*>(secret.data()));
    std::string digest(SHA256_DIGEST_SIZE, '\0');
    hmac_sha256_digest(&context, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}
