// The one place where the NT records of every level meet the normalised
// records of AccountRecords.h, in both directions.
#pragma once

#include "platform/netapi/AccountRecords.h"

#include <cstddef>

// Levels NetUserEnum and NetUserGetInfo answer: 0, 1, 3, 10.
bool IsUserReadLevel(DWORD level);
// The fields a backend must fill for a read level.
EUserFields UserFieldsForLevel(DWORD level);
// Bytes one user takes in a result block at a read level.
std::size_t PackedUserSize(const CUserRecord& user, DWORD level);
// One block with users[0..count) at a read level; null for none. Passwords
// are always null. Throws std::bad_alloc.
LPBYTE PackUsers(const CUserRecord* users, std::size_t count, DWORD level);

// The fields a NetUserSetInfo record gives at level 1, 3 or 1003. A null
// string (or logon-hours pointer) leaves its field. Not written: the name (a
// write never renames), the privilege (rights follow membership of
// Administrators), the primary group, and what the store keeps itself
// (password age, logon counts, last logon and logoff, user id). ERROR_INVALID_LEVEL for another
// level, ERROR_INVALID_PARAMETER for a level-1003 record without a password
// and for a text that is not IsStorableText (ill-formed bytes of the ANSI
// code page leave such marks).
NET_API_STATUS UserChangesFromInfo(DWORD level, const BYTE* info, CUserChanges& changes);
// The new account a NetUserAdd record describes at level 1 or 3.
// ERROR_INVALID_LEVEL for another level, ERROR_INVALID_PARAMETER for a
// record without a name or with a text that is not IsStorableText.
NET_API_STATUS NewUserFromInfo(DWORD level, const BYTE* info, CNewUser& user);

// Levels NetGroupEnum and NetLocalGroupEnum answer: 0 and 1.
bool IsGroupReadLevel(DWORD level);
std::size_t PackedGroupSize(const CGroupRecord& group, EGroupScope scope, DWORD level);
// GROUP_INFO_n for global groups, LOCALGROUP_INFO_n for local ones.
LPBYTE PackGroups(const CGroupRecord* groups, std::size_t count, EGroupScope scope, DWORD level);
