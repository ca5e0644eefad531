// The key under which the backend finds the worker of a credential: a keyed
// hash (HMAC-SHA256) of name and password with a key drawn at random for
// each process, so that the password itself is never a map key and the keys
// mean nothing outside the process.
#pragma once

#include "platform/netapi/Secret.h"

#include <array>
#include <string>
#include <string_view>

class CCredentialHasher
{
public:
    CCredentialHasher(); // draws the key; throws std::runtime_error without randomness
    ~CCredentialHasher();
    CCredentialHasher(const CCredentialHasher&) = delete;
    CCredentialHasher& operator=(const CCredentialHasher&) = delete;

    // 32 bytes. Equal for equal name and password, in this process only.
    std::string Key(std::u16string_view name, const CSecret& password) const;

private:
    std::array<unsigned char, 32> m_key;
};
