/*
 * Runs the SQL behind group lookups and membership changes, one statement per call on the
 * connection it is handed. A name is first turned into a rid and kind through its key; the other
 * reads and writes then work on rids, with each members row pairing a group's rid with a member's.
 * Nothing here starts or commits a transaction, so calls that must agree with each other or be
 * undone together need one around them.
 */
#include "platform/sam/SamGroupRows.h"

#include "platform/netapi/NameRules.h"
#include "platform/sam/SamSchema.h"

std::optional<CPrincipal> FindPrincipal(CConnection& connection, std::u16string_view name)
{
    // Users and both kinds of group share this table, so a hit may be any of them and the caller
    // has to look at kind before using the rid.
    CQuery query(connection, "SELECT rid, kind, name FROM principals WHERE name_key = ?");
    query.Bind(1, std::u16string_view(AccountNameKey(name)));
    if (!query.Step())
        return std::nullopt;
    return CPrincipal{query.Int(0), query.Int(1), query.Text16(2)};
}

// The kinds in the query of the indirect groups.
static_assert(kKindLocalGroup == 1 && kKindGlobalGroup == 2);

std::vector<std::u16string> ReadGroupsOf(CConnection& connection, std::int64_t member,
                                         std::int64_t kind, bool throughGlobal)
{
    // Say user 1001 is in global group 1002, and 1002 is in local group 1003. With throughGlobal
    // and kind 1, the first inner SELECT yields 1002, the second yields 1003, and the kind test
    // keeps 1003 alone. UNION drops duplicates, so a group reached both ways is listed once.
    CQuery query(connection,
                 throughGlobal
                     ? "SELECT p.name FROM principals p WHERE p.kind = ?1 AND p.rid IN ("
                       "SELECT m.group_rid FROM members m WHERE m.member_rid = ?2 UNION "
                       "SELECT m.group_rid FROM members m JOIN members g "
                       "ON g.group_rid = m.member_rid JOIN principals gp ON gp.rid = g.group_rid "
                       "WHERE g.member_rid = ?2 AND gp.kind = 2) ORDER BY p.rid"
                     : "SELECT p.name FROM members m JOIN principals p ON p.rid = m.group_rid "
                       "WHERE m.member_rid = ?2 AND p.kind = ?1 ORDER BY p.rid");
    // The numbered parameters let one bind order serve both texts, although the direct query
    // mentions ?2 first.
    query.Bind(1, kind).Bind(2, member);
    std::vector<std::u16string> names;
    while (query.Step())
        names.push_back(query.Text16(0));
    return names;
}

std::vector<CPrincipal> ReadMembers(CConnection& connection, std::int64_t group)
{
    CQuery query(connection, "SELECT p.rid, p.kind, p.name FROM members m "
                             "JOIN principals p ON p.rid = m.member_rid "
                             "WHERE m.group_rid = ? ORDER BY p.rid");
    query.Bind(1, group);
    std::vector<CPrincipal> members;
    while (query.Step())
        members.push_back({query.Int(0), query.Int(1), query.Text16(2)});
    return members;
}

// Looks at direct membership alone: a user who is in a local group through a global group gives
// false here.
bool IsMember(CConnection& connection, std::int64_t group, std::int64_t member)
{
    CQuery query(connection, "SELECT 1 FROM members WHERE group_rid = ? AND member_rid = ?");
    query.Bind(1, group).Bind(2, member);
    return query.Step();
}

void InsertMember(CConnection& connection, std::int64_t group, std::int64_t member)
{
    CQuery(connection, "INSERT INTO members(group_rid, member_rid) VALUES (?, ?)")
        .Bind(1, group)
        .Bind(2, member)
        .Run();
}

// In SQL a pair that is not there is zero rows deleted, not an error, so ChangeOneMember asks
// IsMember first.
void DeleteMember(CConnection& connection, std::int64_t group, std::int64_t member)
{
    CQuery(connection, "DELETE FROM members WHERE group_rid = ? AND member_rid = ?")
        .Bind(1, group)
        .Bind(2, member)
        .Run();
}

void InsertGroup(CConnection& connection, std::int64_t rid, std::int64_t kind,
                 std::u16string_view name, std::u16string_view comment)
{
    // name_key must come from the same name as the row, or FindPrincipal would not find the group
    // again.
    CQuery(connection, "INSERT INTO principals(rid, kind, name, name_key, comment) "
                       "VALUES (?, ?, ?, ?, ?)")
        .Bind(1, rid)
        .Bind(2, kind)
        .Bind(3, name)
        .Bind(4, std::u16string_view(AccountNameKey(name)))
        .Bind(5, comment)
        .Run();
}

void TouchUser(CConnection& connection, std::int64_t rid, std::int64_t generation)
{
    CQuery(connection, "UPDATE users SET generation = ? WHERE rid = ?")
        .Bind(1, generation)
        .Bind(2, rid)
        .Run();
}
