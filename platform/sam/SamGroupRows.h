// The SQL of groups and memberships, each a small step inside the caller's
// transaction. The rules (who may join what, which code) live in the
// backend.
#pragma once

#include "platform/sam/Sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One user or group, found by its name in any letter case.
struct CPrincipal
{
    std::int64_t rid = 0;
    std::int64_t kind = 0;
    std::u16string name; // as the store spells it
};

std::optional<CPrincipal> FindPrincipal(CConnection& connection, std::u16string_view name);

// The names of the groups of kind that member belongs to directly, in rid
// order; with throughGlobal also the local groups that hold one of its
// global groups.
std::vector<std::u16string> ReadGroupsOf(CConnection& connection, std::int64_t member,
                                         std::int64_t kind, bool throughGlobal);

// The direct members of a group, in rid order.
std::vector<CPrincipal> ReadMembers(CConnection& connection, std::int64_t group);

bool IsMember(CConnection& connection, std::int64_t group, std::int64_t member);
void InsertMember(CConnection& connection, std::int64_t group, std::int64_t member);
void DeleteMember(CConnection& connection, std::int64_t group, std::int64_t member);

// A new group of kind with its comment, under the next free rid.
void InsertGroup(CConnection& connection, std::int64_t rid, std::int64_t kind,
                 std::u16string_view name, std::u16string_view comment);

// Gives a user row a new generation, so that cached logons of the account
// (whose rights a membership decides) are checked again. Nothing for a
// group.
void TouchUser(CConnection& connection, std::int64_t rid, std::int64_t generation);
