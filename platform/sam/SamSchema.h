// The tables of the embedded account database and the accounts and groups
// every new database starts with.
#pragma once

#include "platform/sam/SamPolicy.h"
#include "platform/sam/Sqlite.h"

#include <cstdint>
#include <string>

// Relative ids of the built-in accounts and groups.
inline constexpr std::int64_t kRidAdministrator = 500;
inline constexpr std::int64_t kRidGuest = 501;
inline constexpr std::int64_t kRidDomainAdmins = 512;
inline constexpr std::int64_t kRidDomainUsers = 513;
inline constexpr std::int64_t kRidDomainGuests = 514;
inline constexpr std::int64_t kRidAdministrators = 544;
inline constexpr std::int64_t kRidUsers = 545;
inline constexpr std::int64_t kRidGuests = 546;
// Accounts added later get ids from here on; an id is never given twice.
inline constexpr std::int64_t kFirstUserRid = 1000;

// principals.kind
inline constexpr std::int64_t kKindUser = 0;
inline constexpr std::int64_t kKindLocalGroup = 1;
inline constexpr std::int64_t kKindGlobalGroup = 2;

// Version 1 kept no policy: each process brought its own.
inline constexpr std::int64_t kSchemaVersion = 2;

// Creates the tables, the policy and the built-in accounts and groups inside
// the caller's write transaction. The Administrator gets adminHash as
// password.
void CreateSamSchema(CConnection& connection, std::int64_t now, const std::string& adminHash,
                     const CSamPolicy& policy);

// Makes sure the file is a database of this schema, bringing one of an
// older version up to it first (in a write transaction of its own, which
// also settles a race with another process doing the same), one step per
// version; a database without a policy takes the given one. Throws
// CSqliteError when the file is no account database, or one of a newer
// version, which it leaves as it is (the message says which).
void PrepareSamSchema(CConnection& connection, const CSamPolicy& policyForOlder);
