// Passwords are kept only as yescrypt hashes in the form of /etc/shadow
// ("$y$..."), made and checked by libxcrypt. The 16-bit password is hashed
// as its UTF-8 bytes.
#pragma once

#include "platform/netapi/Secret.h"

#include <string>

// A fresh salt and the hash of password at the given cost (1-11). Throws
// std::runtime_error when libxcrypt fails, std::bad_alloc without memory.
std::string HashPassword(const CSecret& password, unsigned cost);

// True when password hashes to hash. A malformed hash never matches.
bool VerifyPassword(const CSecret& password, const std::string& hash);
