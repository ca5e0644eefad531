#include "platform/sam/SamSchema.h"

#include "platform/netapi/NameRules.h"
#include "platform/netapi/NetApi.h"

#include <iterator>
#include <string>

namespace
{
// principals holds every name of the one name space of users and groups;
// name_key is the name folded as the ANSI code page folds it, so the UNIQUE
// constraint is the case-insensitive rule. users and members hang off it and
// go with it (ON DELETE CASCADE).
constexpr const char* kTables = R"sql(
CREATE TABLE meta(
    key TEXT PRIMARY KEY,
    value INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE principals(
    rid INTEGER PRIMARY KEY,
    kind INTEGER NOT NULL CHECK (kind IN (0, 1, 2)),
    name TEXT NOT NULL,
    name_key TEXT NOT NULL UNIQUE,
    comment TEXT NOT NULL DEFAULT ''
);
CREATE INDEX principals_by_kind ON principals(kind, rid);
CREATE TABLE users(
    rid INTEGER PRIMARY KEY REFERENCES principals(rid) ON DELETE CASCADE,
    full_name TEXT NOT NULL DEFAULT '',
    usr_comment TEXT NOT NULL DEFAULT '',
    home_dir TEXT NOT NULL DEFAULT '',
    script_path TEXT NOT NULL DEFAULT '',
    parms TEXT NOT NULL DEFAULT '',
    workstations TEXT NOT NULL DEFAULT '',
    profile TEXT NOT NULL DEFAULT '',
    home_dir_drive TEXT NOT NULL DEFAULT '',
    flags INTEGER NOT NULL,
    password_hash TEXT,
    password_set INTEGER NOT NULL DEFAULT 0,
    password_expired INTEGER NOT NULL DEFAULT 0,
    acct_expires INTEGER NOT NULL DEFAULT 4294967295,
    max_storage INTEGER NOT NULL DEFAULT 4294967295,
    country_code INTEGER NOT NULL DEFAULT 0,
    code_page INTEGER NOT NULL DEFAULT 0,
    primary_group INTEGER NOT NULL DEFAULT 513,
    logon_hours BLOB,
    bad_pw_count INTEGER NOT NULL DEFAULT 0,
    bad_pw_time INTEGER NOT NULL DEFAULT 0,
    lockout_until INTEGER NOT NULL DEFAULT 0,
    last_logon INTEGER NOT NULL DEFAULT 0,
    num_logons INTEGER NOT NULL DEFAULT 0,
    generation INTEGER NOT NULL
);
CREATE TABLE members(
    group_rid INTEGER NOT NULL REFERENCES principals(rid) ON DELETE CASCADE,
    member_rid INTEGER NOT NULL REFERENCES principals(rid) ON DELETE CASCADE,
    PRIMARY KEY (group_rid, member_rid)
) WITHOUT ROWID;
CREATE INDEX members_by_member ON members(member_rid);
)sql";

struct CBuiltinPrincipal
{
    std::int64_t rid;
    std::int64_t kind;
    const char16_t* name;
    const char16_t* comment;
};

constexpr CBuiltinPrincipal kBuiltinGroups[] = {
    {kRidDomainAdmins, kKindGlobalGroup, u"Domain Admins",
     u"Designated administrators of the domain"},
    {kRidDomainUsers, kKindGlobalGroup, u"Domain Users", u"All domain users"},
    {kRidDomainGuests, kKindGlobalGroup, u"Domain Guests", u"All domain guests"},
    {kRidAdministrators, kKindLocalGroup, u"Administrators",
     u"Members can fully administer the computer"},
    {kRidUsers, kKindLocalGroup, u"Users", u"Ordinary users"},
    {kRidGuests, kKindLocalGroup, u"Guests", u"Users granted guest access to the computer"},
    {547, kKindLocalGroup, u"Power Users", u"Members can share directories and printers"},
    {548, kKindLocalGroup, u"Account Operators", u"Members can administer user accounts"},
    {549, kKindLocalGroup, u"Server Operators", u"Members can administer servers"},
    {550, kKindLocalGroup, u"Print Operators", u"Members can administer printers"},
    {551, kKindLocalGroup, u"Backup Operators",
     u"Members can bypass file security to back up files"},
    {552, kKindLocalGroup, u"Replicator", u"Supports file replication"},
};

struct CBuiltinUser
{
    CBuiltinPrincipal principal;
    std::int64_t flags;
    std::int64_t primaryGroup;
    std::int64_t groups[3];
};

// The Guest starts disabled and without a password; the Administrator gets
// the password of the new database.
constexpr CBuiltinUser kBuiltinUsers[] = {
    {{kRidAdministrator, kKindUser, u"Administrator",
      u"Built-in account for administering the computer"},
     UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_DONT_EXPIRE_PASSWD,
     kRidDomainUsers,
     {kRidAdministrators, kRidDomainAdmins, kRidDomainUsers}},
    {{kRidGuest, kKindUser, u"Guest", u"Built-in account for guest access to the computer"},
     UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_ACCOUNTDISABLE | UF_DONT_EXPIRE_PASSWD,
     kRidDomainGuests,
     {kRidGuests, kRidDomainGuests, 0}},
};

void InsertPrincipal(CConnection& connection, const CBuiltinPrincipal& principal)
{
    CQuery(connection, "INSERT INTO principals(rid, kind, name, name_key, comment) "
                       "VALUES (?, ?, ?, ?, ?)")
        .Bind(1, principal.rid)
        .Bind(2, principal.kind)
        .Bind(3, std::u16string_view(principal.name))
        .Bind(4, std::u16string_view(AccountNameKey(principal.name)))
        .Bind(5, std::u16string_view(principal.comment))
        .Run();
}

void InsertBuiltinUser(CConnection& connection, const CBuiltinUser& user, std::int64_t now,
                       const std::string& adminHash)
{
    InsertPrincipal(connection, user.principal);
    bool isAdministrator = user.principal.rid == kRidAdministrator;
    CQuery insert(connection,
                  "INSERT INTO users(rid, flags, primary_group, password_hash, password_set, "
                  "generation) VALUES (?, ?, ?, ?, ?, 1)");
    insert.Bind(1, user.principal.rid).Bind(2, user.flags).Bind(3, user.primaryGroup);
    if (isAdministrator)
        insert.Bind(4, std::string_view(adminHash)).Bind(5, now);
    else
        insert.BindNull(4).Bind(5, std::int64_t{0});
    insert.Run();
    for (std::int64_t group : user.groups)
    {
        if (group == 0)
            continue;
        CQuery(connection, "INSERT INTO members(group_rid, member_rid) VALUES (?, ?)")
            .Bind(1, group)
            .Bind(2, user.principal.rid)
            .Run();
    }
}

void InsertMeta(CConnection& connection, std::string_view key, std::int64_t value)
{
    CQuery(connection, "INSERT INTO meta(key, value) VALUES (?, ?)")
        .Bind(1, key)
        .Bind(2, value)
        .Run();
}
// The schema version, or 0 when the file has none (no account database).
std::int64_t ReadSchemaVersion(CConnection& connection)
{
    CQuery query(connection, "SELECT value FROM meta WHERE key = 'schema_version'");
    return query.Step() ? query.Int(0) : 0;
}

void SetMeta(CConnection& connection, std::string_view key, std::int64_t value)
{
    CQuery(connection, "UPDATE meta SET value = ? WHERE key = ?").Bind(1, value).Bind(2, key).Run();
}

// One step from a version to the next, inside the write transaction that
// takes the file from its version to this program's.
struct CSchemaStep
{
    std::int64_t from;
    void (*apply)(CConnection& connection, const CSamPolicy& policyForOlder);
};

// Version 2 keeps the policy in the database; a file of version 1 takes the
// policy of the program that opens it first.
void AddPolicyTable(CConnection& connection, const CSamPolicy& policyForOlder)
{
    CreatePolicyTable(connection, policyForOlder);
}

// Every version since the first has its step, in order; a change of the
// tables adds a row here and raises kSchemaVersion.
constexpr CSchemaStep kSchemaSteps[] = {
    {1, AddPolicyTable},
};
static_assert(std::size(kSchemaSteps) == kSchemaVersion - 1);

const CSchemaStep* FindSchemaStep(std::int64_t version)
{
    for (const CSchemaStep& step : kSchemaSteps)
    {
        if (step.from == version)
            return &step;
    }
    return nullptr;
}

// A file of a newer version may hold what this program would lose or
// misread: it is left alone, whole.
void CheckSchemaCanBeBroughtUp(std::int64_t version)
{
    if (version > kSchemaVersion)
        throw CSqliteError(SQLITE_MISMATCH,
                           "the database was left by a newer version of Varnholt (schema version " +
                               std::to_string(version) + "; this program knows up to " +
                               std::to_string(kSchemaVersion) +
                               "), and is not opened so that nothing of it is lost: use that "
                               "version, or a backup made before it");
    if (!FindSchemaStep(version))
        throw CSqliteError(SQLITE_MISMATCH, "not an account database of this version");
}
} // namespace

void CreateSamSchema(CConnection& connection, std::int64_t now, const std::string& adminHash,
                     const CSamPolicy& policy)
{
    connection.Execute(kTables);
    CreatePolicyTable(connection, policy);
    InsertMeta(connection, "schema_version", kSchemaVersion);
    InsertMeta(connection, "next_rid", kFirstUserRid);
    InsertMeta(connection, "generation", 1);
    for (const CBuiltinPrincipal& group : kBuiltinGroups)
        InsertPrincipal(connection, group);
    for (const CBuiltinUser& user : kBuiltinUsers)
        InsertBuiltinUser(connection, user, now, adminHash);
}

void PrepareSamSchema(CConnection& connection, const CSamPolicy& policyForOlder)
{
    {
        CTransaction read(connection, CTransaction::EKind::Read);
        const std::int64_t version = ReadSchemaVersion(connection);
        if (version == kSchemaVersion)
            return;
        CheckSchemaCanBeBroughtUp(version);
    }
    // The version is read again under the write lock: another process may
    // have brought the file up to date in between. All steps are one
    // transaction: a failure leaves the file at the version it had.
    CTransaction write(connection, CTransaction::EKind::Write);
    for (std::int64_t version = ReadSchemaVersion(connection); version != kSchemaVersion; ++version)
    {
        CheckSchemaCanBeBroughtUp(version);
        FindSchemaStep(version)->apply(connection, policyForOlder);
    }
    SetMeta(connection, "schema_version", kSchemaVersion);
    write.Commit();
}
