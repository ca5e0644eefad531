// The stored password hashes themselves, for the operator's export and
// import of accounts (`varnholt export --with-hashes`, `varnholt import`):
// never through the account API, which hands out no hash.
#pragma once

#include "platform/netapi/NetApi.h"
#include "platform/sam/SamSettings.h"

#include <string>
#include <utility>
#include <vector>

// Each user that has a password, with its hash, in rid order. Throws
// CSqliteError (a std::runtime_error) when the file cannot be read.
std::vector<std::pair<std::u16string, std::string>>
ReadSamPasswordHashes(const std::string& path, const CSamSettings& settings);

// Whether hash is one the store keeps and checks: yescrypt in the form of
// /etc/shadow ("$y$j9T$salt$hash"), as libxcrypt's crypt_checksalt accepts
// it, of the characters such a hash holds.
bool IsStorableHash(const std::string& hash);

// Makes hash the account's password, as of now; the account's cached
// logons end. NERR_UserNotFound, ERROR_INVALID_PARAMETER for a hash that
// IsStorableHash refuses, NERR_InternalError when the file fails.
NET_API_STATUS SetSamPasswordHash(const std::string& path, const CSamSettings& settings,
                                  std::u16string_view name, const std::string& hash);
