// The SQL of the account database's rows, each a small step that runs inside
// the caller's transaction. The rules (who may do what, which code) live in
// the backend; here is only how rows are found, read and written.
#pragma once

#include "platform/netapi/AccountRecords.h"
#include "platform/sam/Sqlite.h"

#include <cstdint>
#include <optional>
#include <string>

// What the rules need to know about one user row.
struct CUserState
{
    std::int64_t rid = 0;
    std::int64_t flags = 0;
    std::optional<std::string> passwordHash;
    std::int64_t passwordExpired = 0;
    std::int64_t badPwCount = 0;
    std::int64_t badPwTime = 0;
    std::int64_t lockoutUntil = 0;
    bool isAdministrator = false;
    std::u16string name;
};

// The kind (KindUser, KindLocalGroup, KindGlobalGroup) of whatever holds a
// name, in any letter case.
std::optional<std::int64_t> FindNameKind(CConnection& connection, std::u16string_view name);

std::optional<CUserState> FindUser(CConnection& connection, std::u16string_view name);

// Whether the account is an administrator that can log on as of now:
// enabled, not locked out (the built-in Administrator never is), with a
// password that need not change first. The same rule as the count below.
bool IsUsableAdministrator(const CUserState& user, std::int64_t now);

// The administrators that can log on as of now, counted after a change
// that may have taken the last one away.
std::int64_t CountUsableAdministrators(CConnection& connection, std::int64_t now);

// When the first lock-out that still lasts at now runs out (the moment from
// which a read no longer shows it), or none when no account is locked out.
std::optional<std::int64_t> NextLockoutEnd(CConnection& connection, std::int64_t now);

// The whole record of one user, or of the users after a rid, as of now
// (which decides UF_LOCKOUT and the password age). The readers of several
// records append them to the records given.
std::optional<CUserRecord> ReadUser(CConnection& connection, std::u16string_view name,
                                    std::int64_t now);
void ReadUsersAfter(CConnection& connection, std::int64_t afterRid, std::int64_t limit,
                    std::int64_t now, std::vector<CUserRecord>& users);
std::int64_t CountUsersAfter(CConnection& connection, std::int64_t afterRid);
// The users after a rid with only what an enumeration at levels 0 and 10
// shows: the name, and unless nameOnly the comment, the user comment and the
// full name. The other fields keep their defaults.
void ReadUserSummariesAfter(CConnection& connection, std::int64_t afterRid, std::int64_t limit,
                            bool nameOnly, std::vector<CUserRecord>& users);

void ReadGroupsAfter(CConnection& connection, std::int64_t kind, std::int64_t afterRid,
                     std::int64_t limit, std::vector<CGroupRecord>& groups);
std::int64_t CountGroupsAfter(CConnection& connection, std::int64_t kind, std::int64_t afterRid);

// The database-wide change counter as it stands.
std::int64_t ReadDatabaseGeneration(CConnection& connection);

// A fresh value of the database-wide change counter; rows that change take
// it as their generation.
std::int64_t NextGeneration(CConnection& connection);
std::int64_t AllocateRid(CConnection& connection);

// Inserts the principal, the user row and its memberships.
void InsertUser(CConnection& connection, std::int64_t rid, const CNewUser& user, std::int64_t flags,
                const std::optional<std::string>& passwordHash, bool isAdministrator,
                std::int64_t now, std::int64_t generation);

// Writes the given fields (an empty optional keeps the column) and the
// generation. flags is the final flags word to store, if it changes.
void UpdateUser(CConnection& connection, std::int64_t rid, const CUserChanges& changes,
                std::optional<std::int64_t> flags, const std::optional<std::string>& passwordHash,
                std::int64_t now, std::int64_t generation);

// The operator's reset of a password: the new hash, and the password need
// not change any more (the owner cannot change it through the pages).
void SetPasswordHash(CConnection& connection, std::int64_t rid, const std::string& hash,
                     std::int64_t now, std::int64_t generation);

// Lifts a lock-out and forgets the bad passwords.
void ClearLockout(CConnection& connection, std::int64_t rid);

void RecordBadPassword(CConnection& connection, std::int64_t rid, std::int64_t count,
                       std::int64_t now, std::int64_t lockoutUntil,
                       std::optional<std::int64_t> generation);
void RecordLogon(CConnection& connection, std::int64_t rid, std::int64_t now);

void DeletePrincipal(CConnection& connection, std::int64_t rid);

std::optional<std::int64_t> ReadGeneration(CConnection& connection, std::u16string_view name);
