// The embedded account database: how the host makes a new one and opens an
// existing one as the account backend.
#pragma once

#include "platform/netapi/Backend.h"
#include "platform/sam/SamPolicy.h"
#include "platform/sam/SamSettings.h"

#include <memory>
#include <stdexcept>
#include <string>

class CSamDatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Makes a new database file at path (which must not exist yet): mode 0600,
// WAL, the built-in accounts and groups. The Administrator gets a random
// password of letters and digits, returned to the caller, who shows or
// stores it; it is kept nowhere else. On failure nothing is left at path and
// CSamDatabaseError says why (also when the file exists already).
std::string CreateSamDatabase(const std::string& path, const CSamSettings& settings);

// Opens an existing database as the account backend, for SetAccountBackend.
// Throws CSamDatabaseError when the file is missing or is no account
// database of this version.
std::unique_ptr<IAccountBackend> OpenSamBackend(const std::string& path, CSamSettings settings);

// The policy stored in the database at path. A database older than its
// policy table gets settings.policy first, as when a backend opens it.
// Throws CSamDatabaseError when the file is missing or no account database.
CSamPolicy ReadSamPolicy(const std::string& path, const CSamSettings& settings);

// Stores policy in the database at path; every process that uses the file
// follows it from its next operation on. Throws CSamDatabaseError as
// ReadSamPolicy does, and when a value is out of range (IsValidPolicy).
void WriteSamPolicy(const std::string& path, const CSamSettings& settings,
                    const CSamPolicy& policy);

// Whether the account database at path answers a read now: it opens, it
// is an account database, and a read of its accounts completes within
// busyTimeoutMs. Never throws.
bool SamDatabaseAnswers(const std::string& path, int busyTimeoutMs) noexcept;
