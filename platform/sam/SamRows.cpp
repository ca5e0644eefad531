/*
 * Holds the SQL that turns rows of the account database into records and back. A name is looked up
 * through its AccountNameKey, the form InsertUser stores in name_key, and from then on an account
 * is known by its rid, which joins principals to users and members. Nothing here begins or commits
 * a transaction: a caller that reads a state, decides and writes must do all of it in one write
 * transaction of its own. Changes to an account are stamped with a generation that the caller
 * usually takes from NextGeneration in that transaction.
 */
#include "platform/sam/SamRows.h"

#include "platform/netapi/NameRules.h"
#include "platform/sam/SamSchema.h"

#include <cstring>

namespace
{
// The columns ReadUserRow expects, in its order. A macro so that each query
// stays one string literal (statements are cached by the literal).
#define VARNHOLT_USER_COLUMNS                                                                      \
    "p.rid, p.name, p.comment, u.full_name, u.usr_comment, u.home_dir, u.script_path, "            \
    "u.parms, u.workstations, u.profile, u.home_dir_drive, u.flags, u.password_set, "              \
    "u.password_expired, u.acct_expires, u.max_storage, u.country_code, u.code_page, "             \
    "u.primary_group, u.logon_hours, u.bad_pw_count, u.lockout_until, u.last_logon, "              \
    "u.num_logons, "                                                                               \
    "EXISTS (SELECT 1 FROM members m WHERE m.group_rid = 544 AND m.member_rid = p.rid), "          \
    "EXISTS (SELECT 1 FROM members m WHERE m.group_rid = 546 AND m.member_rid = p.rid) "           \
    "FROM users u JOIN principals p ON p.rid = u.rid "

// The names of Administrators and Guests in the macro above.
static_assert(kRidAdministrators == 544 && kRidGuests == 546);

// Keeps the low 32 bits: a stored -1 comes back as 4294967295.
DWORD AsDword(std::int64_t value)
{
    return static_cast<DWORD>(value);
}

// Builds a record from the row the query stands on, so Step must have returned true before.
// Columns are taken by position: a change to VARNHOLT_USER_COLUMNS has to be matched by the
// indexes here.
CUserRecord ReadUserRow(CQuery& row, std::int64_t now)
{
    CUserRecord user;
    std::int64_t rid = row.Int(0);
    user.resumeKey = static_cast<std::uint32_t>(rid);
    user.name = row.Text16(1);
    user.comment = row.Text16(2);
    user.fullName = row.Text16(3);
    user.usrComment = row.Text16(4);
    user.homeDir = row.Text16(5);
    user.scriptPath = row.Text16(6);
    user.parms = row.Text16(7);
    user.workstations = row.Text16(8);
    user.profile = row.Text16(9);
    user.homeDirDrive = row.Text16(10);
    user.flags = AsDword(row.Int(11));
    std::int64_t passwordSet = row.Int(12);
    // Seconds since the password was set: set at 1000 and read at 1600, its age is 600. A time of
    // 0, which InsertUser stores for an account without a password, gives 0, and so does a time
    // that lies ahead of now, where the difference would wrap to a huge DWORD.
    user.passwordAge = passwordSet > 0 && now > passwordSet ? AsDword(now - passwordSet) : 0;
    user.passwordExpired = AsDword(row.Int(13));
    user.acctExpires = AsDword(row.Int(14));
    user.maxStorage = AsDword(row.Int(15));
    user.countryCode = AsDword(row.Int(16));
    user.codePage = AsDword(row.Int(17));
    user.primaryGroupId = AsDword(row.Int(18));
    std::vector<unsigned char> hours = row.Blob(19);
    // The size test keeps memcpy inside the array; a blob of another length leaves the record's
    // initial hours in place.
    if (hours.size() == user.logonHours.size())
        std::memcpy(user.logonHours.data(), hours.data(), hours.size());
    user.badPwCount = AsDword(row.Int(20));
    // A lock-out shows only while it lasts; the Administrator is never
    // locked out.
    if (row.Int(21) > now && rid != kRidAdministrator)
        user.flags |= UF_LOCKOUT;
    user.lastLogon = AsDword(row.Int(22));
    user.numLogons = AsDword(row.Int(23));
    bool isAdministrator = row.Int(24) != 0;
    bool isGuest = row.Int(25) != 0;
    // An account in both groups counts as an administrator.
    user.priv = isAdministrator ? USER_PRIV_ADMIN : isGuest ? USER_PRIV_GUEST : USER_PRIV_USER;
    user.userId = AsDword(rid);
    user.logonServer = u"\\\\*";
    return user;
}

// For queries that must give a row: a count does so even over an empty table, while an UPDATE of
// meta gives none when its key is missing, which is then reported as a corrupt database.
std::int64_t SingleInt(CQuery& query)
{
    if (!query.Step())
        throw CSqliteError(SQLITE_CORRUPT, "expected a row");
    return query.Int(0);
}

// Only an absent value takes the fallback; a 0 that was given is stored as 0.
std::int64_t CountValue(std::optional<DWORD> value, std::int64_t fallback)
{
    return value ? static_cast<std::int64_t>(*value) : fallback;
}

// The overloads bind an absent value as NULL, which the coalesce calls in UpdateUser and
// RecordBadPassword take as "keep the column".
void BindOptional(CQuery& query, int index, const std::optional<std::u16string>& text)
{
    if (text)
        query.Bind(index, std::u16string_view(*text));
    else
        query.BindNull(index);
}

// Widened before it is bound, so that 4294967295 is stored as that number and not as -1.
void BindOptional(CQuery& query, int index, std::optional<DWORD> value)
{
    if (value)
        query.Bind(index, static_cast<std::int64_t>(*value));
    else
        query.BindNull(index);
}

void BindOptional(CQuery& query, int index, std::optional<std::int64_t> value)
{
    if (value)
        query.Bind(index, *value);
    else
        query.BindNull(index);
}

void BindOptional(CQuery& query, int index, const std::optional<std::string>& text)
{
    if (text)
        query.Bind(index, std::string_view(*text));
    else
        query.BindNull(index);
}

void AddMember(CConnection& connection, std::int64_t group, std::int64_t member)
{
    CQuery(connection, "INSERT INTO members(group_rid, member_rid) VALUES (?, ?)")
        .Bind(1, group)
        .Bind(2, member)
        .Run();
}
} // namespace

// Searches principals, which holds users and groups alike, so an empty result means that neither
// has the name. FindUser, by contrast, also finds nothing for a group's name, since it joins
// users.
std::optional<std::int64_t> FindNameKind(CConnection& connection, std::u16string_view name)
{
    CQuery query(connection, "SELECT kind FROM principals WHERE name_key = ?");
    query.Bind(1, std::u16string_view(AccountNameKey(name)));
    if (!query.Step())
        return std::nullopt;
    return query.Int(0);
}

// Reads what logon and password decisions need. The result is a snapshot: it can be relied on for
// a write only within the transaction that read it, which is why ChangePassword calls this again
// in its write and compares the hashes.
std::optional<CUserState> FindUser(CConnection& connection, std::u16string_view name)
{
    CQuery query(connection,
                 "SELECT p.rid, u.flags, u.password_hash, u.password_expired, u.bad_pw_count, "
                 "u.bad_pw_time, u.lockout_until, "
                 "EXISTS (SELECT 1 FROM members m WHERE m.group_rid = 544 "
                 "AND m.member_rid = p.rid), p.name "
                 "FROM principals p JOIN users u ON u.rid = p.rid WHERE p.name_key = ?");
    query.Bind(1, std::u16string_view(AccountNameKey(name)));
    if (!query.Step())
        return std::nullopt;
    CUserState state;
    state.rid = query.Int(0);
    state.flags = query.Int(1);
    // NULL stays an empty optional, so that "no password" can be told from any stored hash.
    if (!query.IsNull(2))
        state.passwordHash = query.Text(2);
    state.passwordExpired = query.Int(3);
    state.badPwCount = query.Int(4);
    state.badPwTime = query.Int(5);
    state.lockoutUntil = query.Int(6);
    state.isAdministrator = query.Int(7) != 0;
    state.name = query.Text16(8);
    return state;
}

// Must state the same conditions as the SQL of CountUsableAdministrators; if one changes alone, a
// single account and the total are judged by different rules. A lock-out that ends at 1000 is over
// when now is 1000, and for the Administrator it does not count at all.
bool IsUsableAdministrator(const CUserState& user, std::int64_t now)
{
    return user.isAdministrator && (user.flags & UF_ACCOUNTDISABLE) == 0 && user.passwordHash &&
           user.passwordExpired == 0 && (user.lockoutUntil <= now || user.rid == kRidAdministrator);
}

std::int64_t CountUsableAdministrators(CConnection& connection, std::int64_t now)
{
    CQuery query(connection, "SELECT count(*) FROM members m JOIN users u ON u.rid = m.member_rid "
                             "WHERE m.group_rid = 544 AND (u.flags & 2) = 0 "
                             "AND u.password_hash IS NOT NULL AND u.password_expired = 0 "
                             "AND (u.lockout_until <= ? OR u.rid = 500)");
    // Ties the 2 and the 500 written in the SQL to their constants; the 544 is covered by the
    // assertion near the top.
    static_assert(UF_ACCOUNTDISABLE == 2 && kRidAdministrator == 500);
    query.Bind(1, now);
    return SingleInt(query);
}

// The next time at which a user's UF_LOCKOUT goes away in ReadUserRow merely because time passes,
// without a write. Both use the same strict comparison with now, so a lock-out ending exactly now
// is already over.
std::optional<std::int64_t> NextLockoutEnd(CConnection& connection, std::int64_t now)
{
    // The Administrator's lock-out never shows, so its end changes no read.
    CQuery query(connection,
                 "SELECT min(lockout_until) FROM users WHERE lockout_until > ? AND rid <> 500");
    static_assert(kRidAdministrator == 500);
    query.Bind(1, now);
    // min() over no rows still gives one row, holding NULL, so Step alone does not tell that
    // nobody is locked out.
    if (!query.Step() || query.IsNull(0))
        return std::nullopt;
    return query.Int(0);
}

std::optional<CUserRecord> ReadUser(CConnection& connection, std::u16string_view name,
                                    std::int64_t now)
{
    CQuery query(connection, "SELECT " VARNHOLT_USER_COLUMNS "WHERE p.name_key = ?");
    query.Bind(1, std::u16string_view(AccountNameKey(name)));
    if (!query.Step())
        return std::nullopt;
    return ReadUserRow(query, now);
}

// Reads one page in rid order, and the last record's resumeKey is the afterRid of the next. With
// rids 500, 501 and 1000, afterRid 501 and limit 1 give just 1000. Paging by rid rather than by
// offset means that an account deleted between two pages does not make the next one skip a user.
// Records are appended to what users already holds.
void ReadUsersAfter(CConnection& connection, std::int64_t afterRid, std::int64_t limit,
                    std::int64_t now, std::vector<CUserRecord>& users)
{
    CQuery query(connection,
                 "SELECT " VARNHOLT_USER_COLUMNS "WHERE u.rid > ? ORDER BY u.rid LIMIT ?");
    query.Bind(1, afterRid).Bind(2, limit);
    while (query.Step())
        users.push_back(ReadUserRow(query, now));
}

// The kind in the name-only query below.
static_assert(kKindUser == 0);

// Pages like ReadUsersAfter but fills only a few fields; the others keep their initial values, so
// such a record must not be taken for a full one. With nameOnly the query stays within principals
// and needs no join.
void ReadUserSummariesAfter(CConnection& connection, std::int64_t afterRid, std::int64_t limit,
                            bool nameOnly, std::vector<CUserRecord>& users)
{
    // Both statements give rid and name as their first two columns and take the same two
    // parameters, which lets one Bind line and one loop serve either.
    CQuery query(connection, nameOnly
                                 ? "SELECT rid, name FROM principals "
                                   "WHERE kind = 0 AND rid > ? ORDER BY rid LIMIT ?"
                                 : "SELECT p.rid, p.name, p.comment, u.usr_comment, u.full_name "
                                   "FROM users u JOIN principals p ON p.rid = u.rid "
                                   "WHERE u.rid > ? ORDER BY u.rid LIMIT ?");
    query.Bind(1, afterRid).Bind(2, limit);
    // The limit is only a hint for memory. A negative one, which SQLite takes as no limit, would
    // turn into an enormous size_t, and a very large one would reserve room for rows that may not
    // exist; in both cases the vector simply grows as rows arrive.
    if (limit > 0 && limit < 4096)
        users.reserve(users.size() + static_cast<std::size_t>(limit));
    while (query.Step())
    {
        CUserRecord& user = users.emplace_back();
        user.resumeKey = static_cast<std::uint32_t>(query.Int(0));
        user.userId = user.resumeKey;
        user.name = query.Text16(1);
        // The name-only statement has no columns past the second.
        if (nameOnly)
            continue;
        user.comment = query.Text16(2);
        user.usrComment = query.Text16(3);
        user.fullName = query.Text16(4);
    }
}

// Counts with the same condition as the paging queries, so that it gives the number of users still
// to come after afterRid, without regard to a limit.
std::int64_t CountUsersAfter(CConnection& connection, std::int64_t afterRid)
{
    CQuery query(connection, "SELECT count(*) FROM users WHERE rid > ?");
    query.Bind(1, afterRid);
    return SingleInt(query);
}

// The kind decides which principals are listed, and the paging by rid is that of ReadUsersAfter.
void ReadGroupsAfter(CConnection& connection, std::int64_t kind, std::int64_t afterRid,
                     std::int64_t limit, std::vector<CGroupRecord>& groups)
{
    CQuery query(connection, "SELECT rid, name, comment FROM principals "
                             "WHERE kind = ? AND rid > ? ORDER BY rid LIMIT ?");
    query.Bind(1, kind).Bind(2, afterRid).Bind(3, limit);
    while (query.Step())
    {
        CGroupRecord& group = groups.emplace_back();
        group.resumeKey = static_cast<std::uint32_t>(query.Int(0));
        group.name = query.Text16(1);
        group.comment = query.Text16(2);
    }
}

std::int64_t CountGroupsAfter(CConnection& connection, std::int64_t kind, std::int64_t afterRid)
{
    CQuery query(connection, "SELECT count(*) FROM principals WHERE kind = ? AND rid > ?");
    query.Bind(1, kind).Bind(2, afterRid);
    return SingleInt(query);
}

std::int64_t ReadDatabaseGeneration(CConnection& connection)
{
    CQuery query(connection, "SELECT value FROM meta WHERE key = 'generation'");
    return SingleInt(query);
}

// Raises the database's counter and returns the new value: 41 becomes 42, and 42 is what the
// caller stamps on the user it changes. Called in the same write transaction as that change, the
// two are kept or dropped together.
std::int64_t NextGeneration(CConnection& connection)
{
    CQuery query(connection,
                 "UPDATE meta SET value = value + 1 WHERE key = 'generation' RETURNING value");
    return SingleInt(query);
}

// RETURNING sees the row after the update, hence the "- 1": with next_rid at 1005 the counter goes
// to 1006 and the caller gets 1005. DeletePrincipal does not turn the counter back, so a deleted
// account's rid is not handed out again.
std::int64_t AllocateRid(CConnection& connection)
{
    CQuery query(connection,
                 "UPDATE meta SET value = value + 1 WHERE key = 'next_rid' RETURNING value - 1");
    return SingleInt(query);
}

// Writes one account over three tables, tied together by rid, which the caller gets beforehand.
// The caller's write transaction is what keeps a failure halfway from leaving a name without its
// user row or groups.
void InsertUser(CConnection& connection, std::int64_t rid, const CNewUser& user, std::int64_t flags,
                const std::optional<std::string>& passwordHash, bool isAdministrator,
                std::int64_t now, std::int64_t generation)
{
    const CUserChanges& fields = user.fields;
    // The literal 0 is kKindUser, as asserted above.
    CQuery(connection, "INSERT INTO principals(rid, kind, name, name_key, comment) "
                       "VALUES (?, 0, ?, ?, ?)")
        .Bind(1, rid)
        .Bind(2, std::u16string_view(user.name))
        .Bind(3, std::u16string_view(AccountNameKey(user.name)))
        .Bind(4, std::u16string_view(fields.comment.value_or(u"")))
        .Run();

    // Columns left out here, such as primary_group, bad_pw_count and lockout_until, start with the
    // defaults of the table.
    CQuery insert(connection,
                  "INSERT INTO users(rid, full_name, usr_comment, home_dir, script_path, parms, "
                  "workstations, profile, home_dir_drive, flags, password_hash, password_set, "
                  "password_expired, acct_expires, max_storage, country_code, code_page, "
                  "logon_hours, generation) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
                  "?17, ?18, ?19)");
    // A new row has no earlier value to keep, so an absent text becomes an empty view here and not
    // the NULL of BindOptional. The parameter has to stay a reference: the view points into the
    // caller's string.
    auto text = [](const std::optional<std::u16string>& value)
    { return value ? std::u16string_view(*value) : std::u16string_view(); };
    insert.Bind(1, rid)
        .Bind(2, text(fields.fullName))
        .Bind(3, text(fields.usrComment))
        .Bind(4, text(fields.homeDir))
        .Bind(5, text(fields.scriptPath))
        .Bind(6, text(fields.parms))
        .Bind(7, text(fields.workstations))
        .Bind(8, text(fields.profile))
        .Bind(9, text(fields.homeDirDrive))
        .Bind(10, flags);
    BindOptional(insert, 11, passwordHash);
    // Without a password the time set is 0, which ReadUserRow shows as an age of 0. The expired
    // mark is stored as 0 or 1, whatever non-zero value was given.
    insert.Bind(12, passwordHash ? now : std::int64_t{0})
        .Bind(13, fields.passwordExpired.value_or(0) != 0 ? 1 : 0)
        .Bind(14, CountValue(fields.acctExpires, TIMEQ_FOREVER))
        .Bind(15, CountValue(fields.maxStorage, USER_MAXSTORAGE_UNLIMITED))
        .Bind(16, CountValue(fields.countryCode, 0))
        .Bind(17, CountValue(fields.codePage, 0));
    if (fields.logonHours)
        insert.BindBlob(18, fields.logonHours->data(), fields.logonHours->size());
    else
        insert.BindNull(18);
    insert.Bind(19, generation).Run();

    AddMember(connection, kRidUsers, rid);
    AddMember(connection, kRidDomainUsers, rid);
    if (isAdministrator)
        AddMember(connection, kRidAdministrators, rid);
}

// Changes only the fields that are present, and stamps the generation even when the comment alone
// changes. Since NULL means "keep", this cannot take a password away, only replace it.
void UpdateUser(CConnection& connection, std::int64_t rid, const CUserChanges& changes,
                std::optional<std::int64_t> flags, const std::optional<std::string>& passwordHash,
                std::int64_t now, std::int64_t generation)
{
    // The comment lives in principals, unlike the other fields, and so needs a statement of its
    // own.
    if (changes.comment)
    {
        CQuery(connection, "UPDATE principals SET comment = ? WHERE rid = ?")
            .Bind(1, std::u16string_view(*changes.comment))
            .Bind(2, rid)
            .Run();
    }
    // NULL keeps a column: every parameter is either a new value or NULL.
    CQuery update(connection,
                  "UPDATE users SET full_name = coalesce(?1, full_name), "
                  "usr_comment = coalesce(?2, usr_comment), home_dir = coalesce(?3, home_dir), "
                  "script_path = coalesce(?4, script_path), parms = coalesce(?5, parms), "
                  "workstations = coalesce(?6, workstations), profile = coalesce(?7, profile), "
                  "home_dir_drive = coalesce(?8, home_dir_drive), flags = coalesce(?9, flags), "
                  "password_hash = coalesce(?10, password_hash), "
                  "password_set = CASE WHEN ?10 IS NULL THEN password_set ELSE ?11 END, "
                  "password_expired = coalesce(?12, password_expired), "
                  "acct_expires = coalesce(?13, acct_expires), "
                  "max_storage = coalesce(?14, max_storage), "
                  "country_code = coalesce(?15, country_code), "
                  "code_page = coalesce(?16, code_page), "
                  "logon_hours = coalesce(?17, logon_hours), generation = ?18 WHERE rid = ?19");
    BindOptional(update, 1, changes.fullName);
    BindOptional(update, 2, changes.usrComment);
    BindOptional(update, 3, changes.homeDir);
    BindOptional(update, 4, changes.scriptPath);
    BindOptional(update, 5, changes.parms);
    BindOptional(update, 6, changes.workstations);
    BindOptional(update, 7, changes.profile);
    BindOptional(update, 8, changes.homeDirDrive);
    BindOptional(update, 9, flags);
    BindOptional(update, 10, passwordHash);
    // Bound on each call but used only when parameter 10 holds a new hash; otherwise the CASE
    // keeps the old time, and editing a comment does not make the password look fresh.
    update.Bind(11, now);
    // Three cases must stay apart: an absent value keeps the column, 0 clears the mark, and any
    // other, say 5, is stored as 1. IsUsableAdministrator compares the column with 0.
    std::optional<std::int64_t> expired;
    if (changes.passwordExpired)
        expired = *changes.passwordExpired != 0 ? 1 : 0;
    BindOptional(update, 12, expired);
    BindOptional(update, 13, changes.acctExpires);
    BindOptional(update, 14, changes.maxStorage);
    BindOptional(update, 15, changes.countryCode);
    BindOptional(update, 16, changes.codePage);
    if (changes.logonHours)
        update.BindBlob(17, changes.logonHours->data(), changes.logonHours->size());
    else
        update.BindNull(17);
    update.Bind(18, generation).Bind(19, rid).Run();
}

// Unlike a new hash given to UpdateUser, this also ends the password's expiry. It leaves the
// lock-out and the bad password count alone; ChangePassword calls ClearLockout first for that.
void SetPasswordHash(CConnection& connection, std::int64_t rid, const std::string& hash,
                     std::int64_t now, std::int64_t generation)
{
    CQuery(connection, "UPDATE users SET password_hash = ?, password_set = ?, "
                       "password_expired = 0, generation = ? WHERE rid = ?")
        .Bind(1, std::string_view(hash))
        .Bind(2, now)
        .Bind(3, generation)
        .Bind(4, rid)
        .Run();
}

void ClearLockout(CConnection& connection, std::int64_t rid)
{
    CQuery(connection, "UPDATE users SET lockout_until = 0, bad_pw_count = 0, bad_pw_time = 0 "
                       "WHERE rid = ?")
        .Bind(1, rid)
        .Run();
}

// The count is stored as given, not added to, so it must come from a state read in the same
// transaction. lockoutUntil is overwritten as well: a caller that wants to keep a lock-out passes
// its end again. Without a generation the row keeps the one it has.
void RecordBadPassword(CConnection& connection, std::int64_t rid, std::int64_t count,
                       std::int64_t now, std::int64_t lockoutUntil,
                       std::optional<std::int64_t> generation)
{
    CQuery update(connection, "UPDATE users SET bad_pw_count = ?, bad_pw_time = ?, "
                              "lockout_until = ?, generation = coalesce(?, generation) "
                              "WHERE rid = ?");
    update.Bind(1, count).Bind(2, now).Bind(3, lockoutUntil);
    BindOptional(update, 4, generation);
    update.Bind(5, rid).Run();
}

// A good logon wipes the bad password count, so that only consecutive failures add up. The
// generation stays as it is, and num_logons is raised within the SQL, with no earlier read needed.
void RecordLogon(CConnection& connection, std::int64_t rid, std::int64_t now)
{
    CQuery(connection, "UPDATE users SET bad_pw_count = 0, bad_pw_time = 0, lockout_until = 0, "
                       "last_logon = ?, num_logons = num_logons + 1 WHERE rid = ?")
        .Bind(1, now)
        .Bind(2, rid)
        .Run();
}

void DeletePrincipal(CConnection& connection, std::int64_t rid)
{
    CQuery(connection, "DELETE FROM principals WHERE rid = ?").Bind(1, rid).Run();
}

// The stamp of the last change that set one for this user, as opposed to the counter of the whole
// database in ReadDatabaseGeneration. Empty for an unknown name and for a group.
std::optional<std::int64_t> ReadGeneration(CConnection& connection, std::u16string_view name)
{
    CQuery query(connection, "SELECT u.generation FROM principals p JOIN users u ON u.rid = p.rid "
                             "WHERE p.name_key = ?");
    query.Bind(1, std::u16string_view(AccountNameKey(name)));
    if (!query.Step())
        return std::nullopt;
    return query.Int(0);
}
