/*
 * Answers account and group calls from the machine's own passwd, shadow and group files, its login
 * defaults and the pam_faillock tallies, and carries out writes by running the shadow tools. A
 * call reads a CSnapshot of the files, finds its account or group there in any letter case, and
 * derives flags and rights from the entries, so no account data is kept between calls. An
 * administrator's write goes through AsAdministrator, which takes m_writes, reads the files under
 * it and checks the caller before the matching "As" method plans and runs the tools. Passwords are
 * proved by PAM; Logon and ChangePassword then read the files again, because they may have changed
 * meanwhile. Deleted ids are recorded before the deletion and later creations start above them, so
 * a new account does not inherit an old one's files.
 */
#include "platform/system/SystemBackend.h"

#include "platform/netapi/CallerAddress.h"
#include "platform/netapi/Identity.h"
#include "platform/netapi/NameRules.h"
#include "platform/system/PamCheck.h"
#include "platform/system/ShadowTools.h"
#include "platform/system/SystemFiles.h"
#include "platform/system/SystemValues.h"

#include <algorithm>
#include <crypt.h>
#include <ctime>
#include <mutex>

namespace
{

// StateOf takes a maximum age of this many days or more as "never expires", and AgesFor writes
// this number to set it.
constexpr long kNeverExpiresDays = 99999;
// "Never expires" cleared where PASS_MAX_DAYS itself means never.
constexpr long kFallbackMaxDays = 90;
// Turns seconds since 1970 into the day numbers that the shadow file counts in, and password ages
// in days back into seconds.
constexpr long kSecondsPerDay = 86400;
// The bits that name an account's type, of which IsNormalAccountType allows none or only the
// normal one.
constexpr DWORD kAccountTypeFlags = UF_TEMP_DUPLICATE_ACCOUNT | UF_NORMAL_ACCOUNT |
                                    UF_INTERDOMAIN_TRUST_ACCOUNT | UF_WORKSTATION_TRUST_ACCOUNT |
                                    UF_SERVER_TRUST_ACCOUNT;
// GecosFields pads to this length, so that index 0 (full name) and index 4 (comment) exist even
// for an empty GECOS text.
constexpr std::size_t kGecosFields = 5;
// useradd's exit codes.
constexpr int kUserAddBadName = 3;
// Still possible after NameTaken found nothing: another process can add the name between the
// reading of the files and useradd's own lock.
constexpr int kUserAddNameInUse = 9;
// groupadd's.
constexpr int kGroupAddBadName = 3;
// As for useradd, this covers a name that was added after the snapshot was read.
constexpr int kGroupAddNameInUse = 9;

// Flags with no type bit count as normal, so a caller may send only UF_SCRIPT. UF_NORMAL_ACCOUNT
// together with a second type bit is refused, since the masked value then equals neither 0 nor
// UF_NORMAL_ACCOUNT.
bool IsNormalAccountType(DWORD flags)
{
    const DWORD type = flags & kAccountTypeFlags;
    return type == 0 || type == UF_NORMAL_ACCOUNT;
}

// Entries in the order of their ids, which make their resume keys (the id
// and one): two names of one id would share a key, so the first in the
// file counts.
template <typename Entry>
void InIdOrder(std::vector<const Entry*>& listed, std::uint32_t Entry::*id)
{
    // The sort must be stable, because std::unique keeps the first of equal neighbours: with "ann"
    // and then "bob" both at id 1000, file order survives the sort and "ann" is the one kept.
    std::stable_sort(listed.begin(), listed.end(),
                     [id](const Entry* a, const Entry* b) { return a->*id < b->*id; });
    listed.erase(std::unique(listed.begin(), listed.end(),
                             [id](const Entry* a, const Entry* b) { return a->*id == b->*id; }),
                 listed.end());
}

// The entry of the name in any letter case among those listed, the exact
// spelling first.
template <typename Entry, typename Listed>
const Entry* FindSpelled(const std::vector<Entry>& entries, std::u16string_view name, Listed listed)
{
    // The first match that differs only in letter case, kept as a fallback while the search goes
    // on. With "BOB" before "Bob" in the file, a search for "Bob" notes "BOB" and then returns
    // "Bob"; a search for "bob" returns "BOB".
    const Entry* found = nullptr;
    const std::u16string key = AccountNameKey(name);
    for (const Entry& entry : entries)
    {
        // Tested before the names, so an entry that is not listed can neither be returned nor hide
        // a listed one of similar spelling.
        if (!listed(entry))
            continue;
        const std::u16string spelled = Utf16FromUtf8(entry.name);
        if (spelled == name)
            return &entry;
        if (!found && AccountNameKey(spelled) == key)
            found = &entry;
    }
    return found;
}

// One reading of the files, for one call.
class CSnapshot
{
public:
    // The clock is read once, so that the dates and tallies judged in one call refer to the same
    // moment. The result tells only whether the account files were read. Pointers that the find
    // methods return point into m_files: they die with the snapshot, and another Read makes them
    // invalid.
    bool Read()
    {
        m_now = static_cast<std::int64_t>(std::time(nullptr));
        m_defs = ReadLoginDefs();
        m_faillock = ReadFaillockConfig();
        return ReadAccountFiles(m_files);
    }

    // Whole days since 1970 in UTC, rounded down: 172799 seconds give day 1, and 172800 give day
    // 2.
    long Today() const { return static_cast<long>(m_now / kSecondsPerDay); }
    std::int64_t Now() const { return m_now; }
    const CLoginDefs& Defs() const { return m_defs; }
    const CFaillockConfig& Faillock() const { return m_faillock; }
    const CAccountFiles& Files() const { return m_files; }

    // The accounts this backend admits to having: root, and those from UID_MIN to UID_MAX
    // inclusive. System accounts in between are treated as unknown by FindListed, and so by the
    // calls built on it.
    bool IsListed(const CPasswdEntry& entry) const
    {
        return entry.uid == 0 || (entry.uid >= m_defs.uidMin && entry.uid <= m_defs.uidMax);
    }

    // A listed account by name in any letter case, the exact spelling first.
    const CPasswdEntry* FindListed(std::u16string_view name) const
    {
        return FindSpelled(m_files.passwd, name,
                           [this](const CPasswdEntry& entry) { return IsListed(entry); });
    }

    // Exact spelling only, for the name comes from a passwd entry. Null when the account has no
    // shadow line, which callers must allow for.
    const CShadowEntry* ShadowOf(const std::string& name) const
    {
        const auto found = std::find_if(m_files.shadow.begin(), m_files.shadow.end(),
                                        [&](const CShadowEntry& e) { return e.name == name; });
        return found == m_files.shadow.end() ? nullptr : &*found;
    }

    const CGroupEntry* GroupNamed(const std::string& name) const
    {
        const auto found = std::find_if(m_files.groups.begin(), m_files.groups.end(),
                                        [&](const CGroupEntry& g) { return g.name == name; });
        return found == m_files.groups.end() ? nullptr : &*found;
    }

    // Three ways lead to the rights: uid 0, the group as primary group, or the name on the group's
    // line. The last two must both be looked at, since the group file does not repeat primary
    // members.
    bool IsAdministrator(const CPasswdEntry& entry, const std::string& adminGroup) const
    {
        if (entry.uid == 0)
            return true;
        // Without such a group in the file only uid 0 administers.
        const CGroupEntry* group = GroupNamed(adminGroup);
        return group &&
               (entry.gid == group->gid || std::find(group->members.begin(), group->members.end(),
                                                     entry.name) != group->members.end());
    }

    // The local groups: GID_MIN to GID_MAX and the administrators' group.
    bool IsListedGroup(const CGroupEntry& group, const std::string& adminGroup) const
    {
        // The administrators' group is let in by name because its gid is often below GID_MIN.
        return group.name == adminGroup ||
               (group.gid >= m_defs.gidMin && group.gid <= m_defs.gidMax);
    }

    // A listed group by name in any letter case, the exact spelling first.
    const CGroupEntry* FindListedGroup(std::u16string_view name,
                                       const std::string& adminGroup) const
    {
        return FindSpelled(m_files.groups, name,
                           [&](const CGroupEntry& group)
                           { return IsListedGroup(group, adminGroup); });
    }

    // Named on the group's line, so that gpasswd can take it off again.
    static bool IsNamedMember(const CPasswdEntry& entry, const CGroupEntry& group)
    {
        // Stricter than IsMember: a primary group or root's built-in standing does not count here,
        // as gpasswd could not remove either.
        return std::find(group.members.begin(), group.members.end(), entry.name) !=
               group.members.end();
    }

    // A member by the group's line, by its primary group, or (root, in the
    // administrators' group) by being the built-in administrator.
    static bool IsMember(const CPasswdEntry& entry, const CGroupEntry& group,
                         const std::string& adminGroup)
    {
        return IsNamedMember(entry, group) || entry.gid == group.gid ||
               (entry.uid == 0 && group.name == adminGroup);
    }

    // Whether any user, or else any group, of the files (listed or not)
    // has the name in any letter case.
    NET_API_STATUS NameTaken(std::u16string_view name) const
    {
        // Compares with unlisted entries too, since a system account's name is taken as well.
        // Users are looked at first, so a name held by both a user and a group answers
        // NERR_UserExists.
        const std::u16string key = AccountNameKey(name);
        for (const CPasswdEntry& entry : m_files.passwd)
        {
            if (AccountNameKey(Utf16FromUtf8(entry.name)) == key)
                return NERR_UserExists;
        }
        for (const CGroupEntry& group : m_files.groups)
        {
            if (AccountNameKey(Utf16FromUtf8(group.name)) == key)
                return NERR_GroupExists;
        }
        return NERR_Success;
    }

    CFaillockTally TallyOf(const CPasswdEntry& entry) const
    {
        // pam_faillock leaves root alone unless told even_deny_root.
        if (entry.uid == 0)
            return {};
        // Judged at the snapshot's time, not at a new reading of the clock. The tally itself is
        // read at each call, not in Read.
        return ReadFaillockTally(m_faillock, entry.name, m_now);
    }

private:
    std::int64_t m_now = 0;
    CLoginDefs m_defs;
    CFaillockConfig m_faillock;
    CAccountFiles m_files;
};

// What the account API's flags and "must change" say about one account.
struct CAccountState
{
    // Held in the shadow file as an account expiry day that has come, not as a locked password.
    bool disabled = false;
    bool lockedOut = false;
    // Held as day 0 for the last password change.
    bool mustChange = false;
    bool neverExpires = false;
    // Held as a minimum password age greater than the maximum one, so that the time for a change
    // by the user does not come.
    bool cannotChange = false;
    // False for an empty hash and for one that starts with "!" or "*", which no password can
    // match.
    bool hasPassword = false;
};

// Reads the shadow line's dates back into API flags; Apply and AgesFor write the same encodings,
// so a change on one side needs the other. Without a shadow line the flags taken from it stay
// false, which leaves the account without a password and so not usable.
CAccountState StateOf(const CSnapshot& snapshot, const CPasswdEntry& entry)
{
    CAccountState state;
    const CShadowEntry* shadow = snapshot.ShadowOf(entry.name);
    if (shadow)
    {
        // The expiry day itself already counts: with 20000 in the file, the account is enabled on
        // day 19999 and disabled on day 20000. An absent or negative day means no expiry.
        state.disabled =
            shadow->expire && *shadow->expire >= 0 && snapshot.Today() >= *shadow->expire;
        // An empty field is not 0: it means that no day is recorded and forces no change.
        state.mustChange = shadow->lastChange && *shadow->lastChange == 0;
        // An absent or negative maximum sets no limit, and so counts as never expiring just like
        // 99999.
        state.neverExpires =
            !shadow->maxDays || *shadow->maxDays < 0 || *shadow->maxDays >= kNeverExpiresDays;
        // Minimum 91 with maximum 90 reads as "cannot change". A negative maximum is no limit at
        // all, so the comparison would mean nothing and is left out.
        state.cannotChange = shadow->minDays && shadow->maxDays && *shadow->maxDays >= 0 &&
                             *shadow->minDays > *shadow->maxDays;
        // The emptiness test must come first, as the first character is looked at next.
        state.hasPassword =
            !shadow->hash.empty() && shadow->hash[0] != '!' && shadow->hash[0] != '*';
    }
    state.lockedOut = snapshot.TallyOf(entry).lockedOut;
    return state;
}

// An administrator that can log on: enabled, not locked out, with a
// password that need not change.
bool IsUsable(const CAccountState& state)
{
    // The measure behind the NERR_LastAdmin refusals: a write may not take away the last
    // administrator who passes it.
    return !state.disabled && !state.lockedOut && !state.mustChange && state.hasPassword;
}

// Splits at commas and keeps empty fields in place: "Ann Lee,,555" gives "Ann Lee", "", "555", ""
// and "". An empty text gives five empty fields.
std::vector<std::string> GecosFields(const std::string& gecos)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t end = gecos.find(',', start);
        // For the last field end is npos, which substr takes as "to the end of the text";
        // otherwise end - start is the field's length.
        fields.push_back(gecos.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Only ever lengthens: fields beyond the fifth stay, so a rewrite of the name or comment does
    // not lose them.
    fields.resize(std::max(fields.size(), kGecosFields));
    return fields;
}

// The reverse of GecosFields, with the padding taken off again.
std::string JoinGecos(const std::vector<std::string>& fields)
{
    std::string gecos;
    for (std::size_t i = 0; i < fields.size(); ++i)
        gecos += (i ? "," : "") + fields[i];
    // Commas at the end only separate empty fields: "Ann", "", "", "", "" joins to "Ann,,,," and
    // is cut to "Ann", while a comment in the fifth field keeps the commas before it.
    while (!gecos.empty() && gecos.back() == ',')
        gecos.pop_back();
    return gecos;
}

// Builds the record that both GetUser and EnumerateUsers hand out, so that one account looks the
// same through either call.
CUserRecord RecordOf(const CSnapshot& snapshot, const CPasswdEntry& entry,
                     const std::string& adminGroup)
{
    CUserRecord user;
    // One above the uid, so root has key 1 and a resume key of 0 can mean "from the start".
    // EnumerateUsers compares against the same sum.
    user.resumeKey = entry.uid + 1;
    user.name = Utf16FromUtf8(entry.name);
    const std::vector<std::string> gecos = GecosFields(entry.gecos);
    user.fullName = Utf16FromUtf8(gecos[0]);
    user.comment = Utf16FromUtf8(gecos[4]);
    user.homeDir = Utf16FromUtf8(entry.home);
    user.userId = entry.uid;
    user.primaryGroupId = entry.gid;
    // There are only two levels here: whoever is not an administrator is reported as a plain user.
    user.priv = snapshot.IsAdministrator(entry, adminGroup) ? USER_PRIV_ADMIN : USER_PRIV_USER;
    const CAccountState state = StateOf(snapshot, entry);
    // UF_SCRIPT and the normal type are set for each account; the other bits follow from StateOf.
    user.flags = UF_SCRIPT | UF_NORMAL_ACCOUNT | (state.disabled ? UF_ACCOUNTDISABLE : 0) |
                 (state.lockedOut ? UF_LOCKOUT : 0) |
                 (state.neverExpires ? UF_DONT_EXPIRE_PASSWD : 0) |
                 (state.cannotChange ? UF_PASSWD_CANT_CHANGE : 0);
    user.passwordExpired = state.mustChange ? 1 : 0;
    user.badPwCount = snapshot.TallyOf(entry).failures;
    const CShadowEntry* shadow = snapshot.ShadowOf(entry.name);
    // The age is filled in only for a real day that is not in the future. A day after today would
    // give a negative number, which turns huge as a DWORD. Last changed on day 20000 and read on
    // day 20010, the age is 10 * 86400 = 864000 seconds.
    if (shadow && shadow->lastChange && *shadow->lastChange > 0 &&
        *shadow->lastChange <= snapshot.Today())
        user.passwordAge =
            static_cast<DWORD>((snapshot.Today() - *shadow->lastChange) * kSecondsPerDay);
    return user;
}

// The password rules of this backend, before chpasswd and PAM add theirs.
NET_API_STATUS PasswordStatus(const CSnapshot& snapshot, const std::string& password)
{
    // The length is counted in UTF-16 units, as the API's callers count it, not in UTF-8 bytes: an
    // "é" is two bytes but counts as one. Where the login defaults name no minimum, the backend's
    // own applies.
    const unsigned minimum = snapshot.Defs().passMinLen.value_or(kDefaultSystemMinPasswordLength);
    if (!IsPasswordLine(password) || Utf16FromUtf8(password).size() < minimum)
        return NERR_PasswordTooShort;
    return NERR_Success;
}

// A password PAM could ever take: one line, not empty, not longer than
// pam_unix checks.
bool IsCheckablePassword(const std::string& password)
{
    // ChangePassword asks this of the old password before it goes to PAM, so a text that fails
    // here costs no PAM call.
    return !password.empty() && password.size() <= kMaxSystemPasswordBytes &&
           IsPasswordLine(password);
}

// Callers hold m_writes and have already put the password through PasswordStatus. That order
// matters because the password becomes part of one "name:password" line, where a line break would
// start another entry. chpasswd splits at the first colon, so colons within the password do no
// harm.
NET_API_STATUS SetPassword(const std::string& name, const std::string& password)
{
    const CToolResult result =
        RunShadowTool(EShadowTool::ChPasswd, {}, name + ":" + password + "\n");
    // chpasswd's failure, whatever its cause, comes back as this one status.
    return result.Succeeded() ? NERR_Success : NERR_PasswordTooShort;
}

// For tools where only success matters. Callers that tell exit codes apart, such as AddUserAs, use
// RunShadowTool directly.
bool Run(EShadowTool tool, const std::vector<std::string>& arguments)
{
    return RunShadowTool(tool, arguments).Succeeded();
}

// faillock finds the tallies where pam_faillock keeps them only when told.
bool ResetTally(const std::string& name)
{
    // The configuration is read here rather than passed in, so the reset also works for callers
    // that hold no snapshot.
    return Run(EShadowTool::Faillock,
               {"--dir", ReadFaillockConfig().dir, "--user", name, "--reset"});
}

// The ages chage is to set for the flags, from the account's present ones.
struct CAges
{
    // Both in days, as chage takes them with -M and -m. A minimum above the maximum is how "cannot
    // change" is stored.
    long maxDays;
    long minDays;
};

// Keeps the account's present ages where they agree with the flags, and replaces them only where
// they would say something else. The maximum is settled first because the minimum depends on it.
CAges AgesFor(const CSnapshot& snapshot, const CShadowEntry* shadow, bool neverExpires,
              bool cannotChange)
{
    const CLoginDefs& defs = snapshot.Defs();
    // Clearing "never expires" on an account at 99999 takes PASS_MAX_DAYS when that is a real
    // limit, say 60; if it is 99999 as well, the result is 90, since StateOf would read the
    // default as "never" again.
    long maxDays = shadow && shadow->maxDays ? *shadow->maxDays : defs.passMaxDays;
    if (neverExpires)
        maxDays = kNeverExpiresDays;
    else if (maxDays < 0 || maxDays >= kNeverExpiresDays)
        maxDays = defs.passMaxDays > 0 && defs.passMaxDays < kNeverExpiresDays ? defs.passMaxDays
                                                                               : kFallbackMaxDays;
    // For "cannot change" the minimum becomes one more than the maximum: 91 over 90, or 100000
    // over 99999 when the password never expires either. Clearing it finds 91 above 90 and goes
    // back to PASS_MIN_DAYS, held at or below the maximum so that the flag does not come back by
    // itself.
    long minDays = shadow && shadow->minDays ? *shadow->minDays : defs.passMinDays;
    if (cannotChange)
        minDays = maxDays + 1;
    else if (minDays > maxDays || minDays < 0)
        minDays = std::min(defs.passMinDays, maxDays);
    // The pair reads back through StateOf as the two flags that were asked for, given a
    // PASS_MIN_DAYS that is not negative.
    return {maxDays, minDays};
}

// Calls may run at the same time: reads work on their own snapshots without a lock, and m_writes
// orders the writes. Helpers reached from within a write expect the lock to be held and do not
// take it again.
class CSystemBackend : public IAccountBackend
{
public:
    explicit CSystemBackend(CSystemSettings settings) : m_settings(std::move(settings)) {}

    NET_API_STATUS EnumerateUsers(const CAccountToken&, DWORD filter, EUserFields,
                                  std::uint32_t afterKey, std::size_t maxCount,
                                  CRecordPage<CUserRecord>& page) override
    {
        // Each page reads the files anew, and the position between pages is only a key, so
        // accounts may come and go between two calls without upsetting the order.
        CSnapshot snapshot;
        if (!snapshot.Read())
            return NERR_InternalError;
        // Filter 0 asks for all kinds. One that leaves out normal accounts matches nothing here,
        // so the page stays as it was given and the call succeeds.
        if (filter != 0 && (filter & FILTER_NORMAL_ACCOUNT) == 0)
            return NERR_Success;
        std::vector<const CPasswdEntry*> listed;
        for (const CPasswdEntry& entry : snapshot.Files().passwd)
        {
            // Only keys above the last one seen remain. With uids 0, 1000 and 1001 the keys are 1,
            // 1001 and 1002, so afterKey 1001 leaves just uid 1001.
            if (snapshot.IsListed(entry) && entry.uid + 1 > afterKey)
                listed.push_back(&entry);
        }
        InIdOrder(listed, &CPasswdEntry::uid);
        // Counted before maxCount cuts the page, so the caller learns how many entries remain from
        // its resume key on, this page included.
        page.totalFromResume = static_cast<DWORD>(listed.size());
        for (std::size_t i = 0; i < listed.size() && i < maxCount; ++i)
            page.records.push_back(RecordOf(snapshot, *listed[i], m_settings.adminGroup));
        return NERR_Success;
    }

    NET_API_STATUS GetUser(const CAccountToken&, std::u16string_view name,
                           CUserRecord& user) override
    {
        // The caller's record is written only when the account is found; on other answers it stays
        // untouched.
        return WithAccount(name, NERR_UserNotFound,
                           [&](const CSnapshot& snapshot, const CPasswdEntry& entry)
                           {
                               user = RecordOf(snapshot, entry, m_settings.adminGroup);
                               return NERR_Success;
                           });
    }

    // The frame of a call about one listed account: the files read afresh,
    // and the account found, or the answer when it is missing.
    template <typename Work>
    static NET_API_STATUS WithAccount(std::u16string_view name, NET_API_STATUS missing, Work work)
    {
        // The snapshot lives on this frame, so work must copy whatever it wants to keep from the
        // entry. No lock is taken here: a write that uses this frame takes m_writes before it.
        CSnapshot snapshot;
        if (!snapshot.Read())
            return NERR_InternalError;
        const CPasswdEntry* entry = snapshot.FindListed(name);
        if (!entry)
            return missing;
        return work(snapshot, *entry);
    }

    // The frame of every write of an administrator: the writes take turns,
    // each reads the files afresh and refuses a caller who is no
    // administrator (now, in its turn) before work sees the files.
    template <typename Work> NET_API_STATUS AsAdministrator(const CAccountToken& caller, Work work)
    {
        // Held until work has returned, the tools it runs included. std::mutex does not allow a
        // second lock by the same thread, so work must not call a public write method, nor
        // ChangePassword or SetPasswordByName.
        const std::lock_guard<std::mutex> guard(m_writes);
        CSnapshot snapshot;
        if (!snapshot.Read())
            return NERR_InternalError;
        // A status other than 0 ends the call, so NERR_Success must stay 0 for this form of test,
        // which the other methods use as well.
        if (NET_API_STATUS status = CheckAdministrator(snapshot, caller))
            return status;
        return work(snapshot);
    }

    NET_API_STATUS SetUser(const CAccountToken& caller, std::u16string_view name,
                           const CUserChanges& changes) override
    {
        return AsAdministrator(caller, [&](const CSnapshot& snapshot)
                               { return SetUserAs(snapshot, name, changes); });
    }

    // SetUser once the caller is known to be an administrator.
    NET_API_STATUS SetUserAs(const CSnapshot& snapshot, std::u16string_view name,
                             const CUserChanges& changes)
    {
        // Works out the state before and after the write and makes all its checks on the two
        // before Apply runs the first tool. A refused write therefore leaves the account as it
        // was.
        const CPasswdEntry* entry = snapshot.FindListed(name);
        if (!entry)
            return NERR_UserNotFound;
        const CPasswdEntry target = *entry;
        const CAccountState before = StateOf(snapshot, target);
        CAccountState after = before;
        // The flags are a full statement, not a list of additions: a bit left out is cleared. When
        // no flags are given at all, the present state is carried over.
        if (changes.flags)
        {
            if (!IsNormalAccountType(*changes.flags))
                return ERROR_INVALID_PARAMETER;
            after.disabled = (*changes.flags & UF_ACCOUNTDISABLE) != 0;
            after.neverExpires = (*changes.flags & UF_DONT_EXPIRE_PASSWD) != 0;
            after.cannotChange = (*changes.flags & UF_PASSWD_CANT_CHANGE) != 0;
            // Writing the flags without UF_LOCKOUT lifts a lock-out; writing
            // it never locks.
            after.lockedOut = before.lockedOut && (*changes.flags & UF_LOCKOUT) != 0;
        }
        // "Must change" comes from its own field, not from the flags, so either can be written
        // without the other.
        if (changes.passwordExpired)
            after.mustChange = *changes.passwordExpired != 0;
        std::optional<std::string> password;
        if (changes.password)
        {
            password = Utf8FromUtf16(changes.password->View());
            if (NET_API_STATUS status = PasswordStatus(snapshot, *password))
                return status;
            // A new password may make an administrator usable who was not; the last-administrator
            // test below must see that.
            after.hasPassword = true;
        }
        std::optional<std::string> gecos;
        if (NET_API_STATUS status = NewGecos(target, changes, gecos))
            return status;
        // Root can be changed in other ways, but a write that would leave it disabled is refused.
        if (target.uid == 0 && after.disabled)
            return ERROR_SPECIAL_ACCOUNT;
        // Since the target is usable before the write, a count of 1 can only be the target itself.
        // With two usable administrators the count is 2 and the write goes ahead; a target that
        // was not usable anyway takes nothing away.
        if (snapshot.IsAdministrator(target, m_settings.adminGroup) && IsUsable(before) &&
            !IsUsable(after) && CountUsableAdministrators(snapshot) == 1)
            return NERR_LastAdmin;
        return Apply(snapshot, target, before, after, gecos, password);
    }

    NET_API_STATUS AddUser(const CAccountToken& caller, const CNewUser& user) override
    {
        return AsAdministrator(caller, [&](const CSnapshot& snapshot)
                               { return AddUserAs(snapshot, user); });
    }

    // AddUser once the caller is known to be an administrator.
    NET_API_STATUS AddUserAs(const CSnapshot& snapshot, const CNewUser& user)
    {
        // A caller who gives no flags gets an enabled normal account. FinishNewUser still looks at
        // whether flags were given, to leave the password's maximum age alone if not.
        const DWORD flags = user.fields.flags.value_or(UF_SCRIPT | UF_NORMAL_ACCOUNT);
        // Lower privilege levels than administrator all lead to an ordinary account; only
        // USER_PRIV_ADMIN adds a group below.
        if (!IsNormalAccountType(flags) || user.priv > USER_PRIV_ADMIN)
            return ERROR_INVALID_PARAMETER;
        const std::string name = Utf8FromUtf16(user.name);
        // The name must satisfy both sides: the API's rules for account names and those for names
        // on this system.
        if (!IsValidAccountName(user.name) || !IsSystemAccountName(name))
            return NERR_BadUsername;
        // Names that differ only in letter case are refused too, though Linux would allow them,
        // because lookups here ignore case and could not tell the two apart reliably.
        if (NET_API_STATUS status = snapshot.NameTaken(user.name))
            return status;
        // Checked before useradd runs, so that a password known to be too short does not create an
        // account that must be taken back.
        std::optional<std::string> password;
        if (user.fields.password)
        {
            password = Utf8FromUtf16(user.fields.password->View());
            if (NET_API_STATUS status = PasswordStatus(snapshot, *password))
                return status;
        }
        // A stand-alone entry with no GECOS text, so NewGecos builds the new fields from empty
        // ones.
        CPasswdEntry blank;
        blank.name = name;
        std::optional<std::string> gecos;
        if (NET_API_STATUS status = NewGecos(blank, user.fields, gecos))
            return status;

        // -m has useradd create the home folder.
        std::vector<std::string> arguments = {"-m"};
        // Without the record of retired ids it cannot be told which ids are free of old files, so
        // no account is made.
        if (!AboveRetired(snapshot.Defs(), true, arguments))
            return NERR_InternalError;
        if (gecos)
            arguments.insert(arguments.end(), {"-c", *gecos});
        // A supplementary group puts the name on the group's line, from which ChangeGroupMembers
        // can remove it later; a primary group could not be removed that way.
        if (user.priv == USER_PRIV_ADMIN)
            arguments.insert(arguments.end(), {"-G", m_settings.adminGroup});
        // "--" ends the options, so what follows is read as the name.
        arguments.insert(arguments.end(), {"--", name});
        const CToolResult added = RunShadowTool(EShadowTool::UserAdd, arguments);
        if (added.exitCode == kUserAddBadName)
            return NERR_BadUsername;
        if (added.exitCode == kUserAddNameInUse)
            return NERR_UserExists;
        if (!added.Succeeded())
            return NERR_InternalError;
        // A stale tally of an earlier account of the name is not this one's.
        ResetTally(name);
        // The snapshot passed in was read before useradd and does not hold the account, so the
        // rest works from a new reading by name.
        const NET_API_STATUS rest = FinishNewUser(name, flags, user.fields, password);
        // What was half made goes again; its new home folder stays, as a
        // deletion's does.
        if (rest != NERR_Success)
            RetireAndDelete(name);
        // The answer is the reason the account could not be finished, whatever came of taking it
        // back.
        return rest;
    }

    NET_API_STATUS DeleteUser(const CAccountToken& caller, std::u16string_view name) override
    {
        return AsAdministrator(caller, [&](const CSnapshot& snapshot)
                               { return DeleteUserAs(snapshot, name); });
    }

    // DeleteUser once the caller is known to be an administrator.
    NET_API_STATUS DeleteUserAs(const CSnapshot& snapshot, std::u16string_view name)
    {
        const CPasswdEntry* entry = snapshot.FindListed(name);
        if (!entry)
            return NERR_UserNotFound;
        // Comes before the administrator count, so root is refused even when there are other
        // usable administrators.
        if (entry->uid == 0)
            return ERROR_SPECIAL_ACCOUNT;
        // An administrator who is disabled, locked out or without a password can go at any time,
        // as the number of usable ones does not change.
        if (snapshot.IsAdministrator(*entry, m_settings.adminGroup) &&
            IsUsable(StateOf(snapshot, *entry)) && CountUsableAdministrators(snapshot) == 1)
            return NERR_LastAdmin;
        const std::string spelled = entry->name;
        // Recorded first: an account deleted without its record would leave
        // its ids to the next one.
        if (!RetireIds(m_settings.retiredIdsFile, {entry->uid, entry->gid}) ||
            !Run(EShadowTool::UserDel, {"--", spelled}))
            return NERR_InternalError;
        // The account is already gone, so the outcome of the reset does not alter the answer.
        ResetTally(spelled);
        return NERR_Success;
    }

    NET_API_STATUS EnumerateGroups(const CAccountToken&, EGroupScope scope, std::uint32_t afterKey,
                                   std::size_t maxCount, CRecordPage<CGroupRecord>& page) override
    {
        CSnapshot snapshot;
        if (!snapshot.Read())
            return NERR_InternalError;
        // Global groups do not exist on this machine, so asking for them is no error but gives an
        // empty page.
        if (scope == EGroupScope::Global)
            return NERR_Success;
        std::vector<const CGroupEntry*> listed;
        const CLoginDefs& defs = snapshot.Defs();
        for (const CGroupEntry& group : snapshot.Files().groups)
        {
            const bool inRange = group.gid >= defs.gidMin && group.gid <= defs.gidMax;
            // The same rule as IsListedGroup, here with the resume key: gid plus one, as for
            // users.
            if ((inRange || group.name == m_settings.adminGroup) && group.gid + 1 > afterKey)
                listed.push_back(&group);
        }
        InIdOrder(listed, &CGroupEntry::gid);
        // As with users, the total counts this page and what lies beyond it.
        page.totalFromResume = static_cast<DWORD>(listed.size());
        for (std::size_t i = 0; i < listed.size() && i < maxCount; ++i)
            page.records.push_back({listed[i]->gid + 1, Utf16FromUtf8(listed[i]->name), u""});
        return NERR_Success;
    }

    NET_API_STATUS GetUserGroups(const CAccountToken&, std::u16string_view user, EGroupScope scope,
                                 bool, std::vector<CMemberName>& groups) override
    {
        // The unnamed bool asks about groups reached indirectly; with no global groups it changes
        // nothing and is ignored.
        return WithAccount(user, NERR_UserNotFound,
                           [&](const CSnapshot& snapshot, const CPasswdEntry& entry)
                           {
                               groups.clear();
                               // No global groups, so nothing is reached through one either.
                               if (scope == EGroupScope::Global)
                                   return NERR_Success;
                               // Goes through the groups as EnumerateGroups lists them, so of two
                               // names with one gid only the first in the file can appear.
                               for (const CGroupEntry* group : ListedGroups(snapshot))
                               {
                                   if (CSnapshot::IsMember(entry, *group, m_settings.adminGroup))
                                       groups.push_back({u"", Utf16FromUtf8(group->name)});
                               }
                               return NERR_Success;
                           });
    }

    NET_API_STATUS GetGroupMembers(const CAccountToken&, EGroupScope scope,
                                   std::u16string_view name,
                                   std::vector<CMemberName>& members) override
    {
        CSnapshot snapshot;
        if (!snapshot.Read())
            return NERR_InternalError;
        // A global scope gives no group at all, and so the same NERR_GroupNotFound as an unknown
        // name.
        const CGroupEntry* group = scope == EGroupScope::Local
                                       ? snapshot.FindListedGroup(name, m_settings.adminGroup)
                                       : nullptr;
        if (!group)
            return NERR_GroupNotFound;
        // Cleared only once the group is found; the earlier answers leave the caller's list alone.
        members.clear();
        for (const CPasswdEntry& entry : snapshot.Files().passwd)
        {
            // Walks the accounts rather than the group's line. That finds primary members, who are
            // not named on the line, and passes over names on it that have no listed account.
            if (snapshot.IsListed(entry) &&
                CSnapshot::IsMember(entry, *group, m_settings.adminGroup))
                members.push_back({u"", Utf16FromUtf8(entry.name)});
        }
        return NERR_Success;
    }

    NET_API_STATUS ChangeGroupMembers(const CAccountToken& caller, EGroupScope scope,
                                      std::u16string_view name,
                                      const std::vector<CMemberName>& members,
                                      EMembershipChange change) override
    {
        return AsAdministrator(
            caller, [&](const CSnapshot& snapshot)
            { return ChangeGroupMembersAs(snapshot, scope, name, members, change); });
    }

    // ChangeGroupMembers once the caller is known to be an administrator.
    NET_API_STATUS ChangeGroupMembersAs(const CSnapshot& snapshot, EGroupScope scope,
                                        std::u16string_view name,
                                        const std::vector<CMemberName>& members,
                                        EMembershipChange change)
    {
        const CGroupEntry* found = scope == EGroupScope::Local
                                       ? snapshot.FindListedGroup(name, m_settings.adminGroup)
                                       : nullptr;
        // The name goes onto gpasswd's command line, so a group whose name the system rules do not
        // allow is treated as unknown.
        if (!found || !IsSystemAccountName(found->name))
            return NERR_GroupNotFound;
        const CGroupEntry group = *found;
        std::vector<std::string> users;
        // The plan fills users with names as the passwd file spells them; gpasswd would not accept
        // another letter case.
        if (NET_API_STATUS status = PlanMemberChange(snapshot, group, members, change, users))
            return status;
        return ApplyMemberChange(group.name, users, change);
    }

    NET_API_STATUS AddGroup(const CAccountToken& caller, EGroupScope scope,
                            const CGroupRecord& group) override
    {
        return AsAdministrator(caller, [&](const CSnapshot& snapshot)
                               { return AddGroupAs(snapshot, scope, group); });
    }

    // AddGroup once the caller is known to be an administrator.
    NET_API_STATUS AddGroupAs(const CSnapshot& snapshot, EGroupScope scope,
                              const CGroupRecord& group)
    {
        // The machine has local groups only.
        if (scope == EGroupScope::Global)
            return ERROR_NOT_SUPPORTED;
        const std::string name = Utf8FromUtf16(group.name);
        if (!IsValidAccountName(group.name) || !IsSystemAccountName(name))
            return NERR_BadUsername;
        // Users count as well as groups, so a group cannot take a name that a user already has.
        if (NET_API_STATUS status = snapshot.NameTaken(group.name))
            return status;
        // The group file has no place for the comment: it is left out.
        std::vector<std::string> arguments;
        // A group has no uid, so only the retired gids matter here.
        if (!AboveRetired(snapshot.Defs(), false, arguments))
            return NERR_InternalError;
        arguments.insert(arguments.end(), {"--", name});
        const CToolResult added = RunShadowTool(EShadowTool::GroupAdd, arguments);
        if (added.exitCode == kGroupAddBadName)
            return NERR_BadUsername;
        if (added.exitCode == kGroupAddNameInUse)
            return NERR_GroupExists;
        return added.Succeeded() ? NERR_Success : NERR_InternalError;
    }

    NET_API_STATUS DeleteGroup(const CAccountToken& caller, EGroupScope scope,
                               std::u16string_view name) override
    {
        return AsAdministrator(caller, [&](const CSnapshot& snapshot)
                               { return DeleteGroupAs(snapshot, scope, name); });
    }

    // DeleteGroup once the caller is known to be an administrator.
    NET_API_STATUS DeleteGroupAs(const CSnapshot& snapshot, EGroupScope scope,
                                 std::u16string_view name)
    {
        // The checks run from cheap to costly and all come before the gid is recorded, so a
        // refused deletion retires nothing.
        const CGroupEntry* group = scope == EGroupScope::Local
                                       ? snapshot.FindListedGroup(name, m_settings.adminGroup)
                                       : nullptr;
        if (!group || !IsSystemAccountName(group->name))
            return NERR_GroupNotFound;
        // Without this group, root would be the only administrator left.
        if (group->name == m_settings.adminGroup)
            return NERR_SpeGroupOp;
        // groupdel keeps a group that is some user's primary one: the user
        // would be left without a group.
        const auto& passwd = snapshot.Files().passwd;
        // Looks at all accounts in the file, system accounts included, since groupdel does not
        // tell them apart either.
        if (std::any_of(passwd.begin(), passwd.end(),
                        [&](const CPasswdEntry& entry) { return entry.gid == group->gid; }))
            return ERROR_NOT_SUPPORTED;
        // Recorded before groupdel, as in DeleteUserAs: if groupdel then fails, a number is passed
        // over for new groups, whereas the other order could leave a free gid without a record.
        // The user id is left empty.
        if (!RetireIds(m_settings.retiredIdsFile, {std::nullopt, group->gid}))
            return NERR_InternalError;
        return Run(EShadowTool::GroupDel, {"--", group->name}) ? NERR_Success : NERR_InternalError;
    }

    NET_API_STATUS Logon(std::u16string_view name, const CSecret& password,
                         CLogonResult& result) override
    {
        CSnapshot snapshot;
        if (!snapshot.Read())
            return NERR_InternalError;
        const CPasswdEntry* entry = snapshot.FindListed(name);
        // The same answer as for a wrong password, so it does not tell whether the account exists.
        if (!entry)
            return ERROR_LOGON_FAILURE;
        const CPasswdEntry account = *entry;
        const std::string secret = Utf8FromUtf16(password.View());
        // An empty password is turned away before PAM, so an account with an empty hash cannot log
        // on this way even if PAM would let it.
        if (!IsPasswordLine(secret) || secret.empty())
            return ERROR_LOGON_FAILURE;
        switch (CheckWithPam(m_settings.pamService, account.name, secret, CurrentCallerAddress()))
        {
        case EPamAnswer::Accepted:
            break;
        // Disabling is stored as an expiry day that has come, so PAM's "expired" is the API's
        // "disabled".
        case EPamAnswer::Expired:
            return ERROR_ACCOUNT_DISABLED;
        case EPamAnswer::MustChange:
            return ERROR_PASSWORD_MUST_CHANGE;
        // PAM gives no reason that could be passed on; RefusalOf finds out whether a more exact
        // one may be told.
        case EPamAnswer::Refused:
            return RefusalOf(account, secret);
        case EPamAnswer::Failed:
            return NERR_InternalError;
        }
        // PAM may have taken a while and has touched the tally, so the rights and the generation
        // come from a second reading. A generation from the first could already be out of date
        // when the logon returns.
        CSnapshot now;
        if (!now.Read())
            return NERR_InternalError;
        // The spelling of the passwd file, not the letter case the caller typed.
        result.name = Utf16FromUtf8(account.name);
        result.isAdministrator = now.IsAdministrator(account, m_settings.adminGroup);
        result.generation = GenerationOf(now, account);
        return NERR_Success;
    }

    // The account proves itself by its old password through PAM, as a logon
    // does (so a wrong one counts towards pam_faillock's lock-out), except
    // that a password that must change, or whose time is up, is the very
    // case this serves. The change goes ahead only while the account still
    // has the hash that PAM checked.
    NET_API_STATUS ChangePassword(std::u16string_view name, const CSecret& oldPassword,
                                  const CSecret& newPassword) override
    {
        const std::string oldSecret = Utf8FromUtf16(oldPassword.View());
        const std::string newSecret = Utf8FromUtf16(newPassword.View());
        CSnapshot snapshot;
        if (!snapshot.Read())
            return NERR_InternalError;
        const CPasswdEntry* entry = snapshot.FindListed(name);
        // An account that is not listed is unknown here, as to a logon.
        if (!entry || !IsSystemAccountName(entry->name) || !IsCheckablePassword(oldSecret))
            return ERROR_INVALID_PASSWORD;
        // Copied so that it can be compared later with the entry of the second reading.
        const CPasswdEntry account = *entry;
        const CShadowEntry* shadow = snapshot.ShadowOf(account.name);
        // Taken before PAM is asked. If an administrator sets a new password while PAM works, the
        // hash under the lock differs from this one, and the old password no longer entitles
        // anyone to a change.
        const std::string checkedHash = shadow ? shadow->hash : std::string();
        // PAM is asked before m_writes is taken, so a slow check does not hold up the other
        // writes; the second reading below makes up for the gap.
        switch (
            CheckWithPam(m_settings.pamService, account.name, oldSecret, CurrentCallerAddress()))
        {
        case EPamAnswer::Accepted:
        case EPamAnswer::MustChange:
            break;
        case EPamAnswer::Expired:
            return ERROR_ACCOUNT_DISABLED;
        case EPamAnswer::Refused:
        {
            // A caller here expects to hear about the old password, not about a logon, so only the
            // general refusal is reworded. Locked-out and disabled pass through as they are.
            const NET_API_STATUS refusal = RefusalOf(account, oldSecret);
            return refusal == ERROR_LOGON_FAILURE ? ERROR_INVALID_PASSWORD : refusal;
        }
        case EPamAnswer::Failed:
            return NERR_InternalError;
        }

        // From here to chpasswd the lock is held, so no other write of this process comes between
        // the comparison of the hashes and the new password.
        const std::lock_guard<std::mutex> guard(m_writes);
        CSnapshot now;
        if (!now.Read())
            return NERR_InternalError;
        const CPasswdEntry* still = now.FindListed(name);
        const CShadowEntry* current = still ? now.ShadowOf(still->name) : nullptr;
        // Changed or gone since PAM looked: the old password proves nothing.
        if (!still || still->name != account.name || !current || current->hash != checkedHash)
            return ERROR_INVALID_PASSWORD;
        // Judged on the second reading, so a "cannot change" set meanwhile is respected. It is
        // told only to a caller who has proved the old password.
        const CAccountState state = StateOf(now, *still);
        if (state.cannotChange)
            return ERROR_ACCESS_DENIED;
        // The longest password that pam_unix checks; a longer one could be set but not used to log
        // on afterwards.
        if (newSecret.size() > kMaxSystemPasswordBytes)
            return NERR_BadPassword;
        if (NET_API_STATUS status = PasswordStatus(now, newSecret))
            return status;
        // chpasswd makes today the day of the last change, which ends a
        // "must change".
        return SetPassword(account.name, newSecret);
    }

    NET_API_STATUS SetPasswordByName(std::u16string_view name, const CSecret& password) override
    {
        // No caller token comes with this call, so it does not run in AsAdministrator's frame and
        // takes the lock itself, before WithAccount reads the files.
        const std::lock_guard<std::mutex> guard(m_writes);
        return WithAccount(name, NERR_UserNotFound,
                           [&](const CSnapshot& snapshot, const CPasswdEntry& entry)
                           {
                               const std::string spelled = entry.name;
                               const std::string secret = Utf8FromUtf16(password.View());
                               if (NET_API_STATUS status = PasswordStatus(snapshot, secret))
                                   return status;
                               // The tally is reset only after the password is set, so a refused
                               // password leaves a lock-out standing. If the reset then fails, the
                               // call reports an error although the new password is already in
                               // place.
                               if (NET_API_STATUS status = SetPassword(spelled, secret))
                                   return status;
                               // The operator's way back in: the account can
                               // log on at once.
                               return ResetTally(spelled) ? NERR_Success : NERR_InternalError;
                           });
    }

    NET_API_STATUS GetAccountGeneration(std::u16string_view name,
                                        std::uint64_t& generation) override
    {
        return WithAccount(name, NERR_UserNotFound,
                           [&](const CSnapshot& snapshot, const CPasswdEntry& entry)
                           {
                               // Made the same way as the generation that Logon returns, so a
                               // holder of that one can compare the two to see whether the account
                               // has changed since.
                               generation = GenerationOf(snapshot, entry);
                               return NERR_Success;
                           });
    }

private:
    // The listed groups in gid order, one per gid (as EnumerateGroups).
    std::vector<const CGroupEntry*> ListedGroups(const CSnapshot& snapshot) const
    {
        // The pointers point into the snapshot, which must outlive the list.
        std::vector<const CGroupEntry*> listed;
        for (const CGroupEntry& group : snapshot.Files().groups)
        {
            if (snapshot.IsListedGroup(group, m_settings.adminGroup))
                listed.push_back(&group);
        }
        // Stable for the same reason as in InIdOrder: the first group in the file is to win its
        // gid.
        std::stable_sort(listed.begin(), listed.end(),
                         [](const CGroupEntry* a, const CGroupEntry* b)
                         { return a->gid < b->gid; });
        listed.erase(std::unique(listed.begin(), listed.end(),
                                 [](const CGroupEntry* a, const CGroupEntry* b)
                                 { return a->gid == b->gid; }),
                     listed.end());
        return listed;
    }

    // Checks every member before any tool runs, so that the change happens
    // whole or not at all: the users' names as the files spell them.
    NET_API_STATUS PlanMemberChange(const CSnapshot& snapshot, const CGroupEntry& group,
                                    const std::vector<CMemberName>& members,
                                    EMembershipChange change, std::vector<std::string>& users) const
    {
        const bool adding = change == EMembershipChange::Add;
        // Set when at least one leaving member is a usable administrator; otherwise the count at
        // the end is not needed.
        bool removesUsableAdministrator = false;
        for (const CMemberName& member : members)
        {
            // Every account here is this machine's: another domain holds none.
            const CPasswdEntry* entry =
                member.domain.empty() ? snapshot.FindListed(member.name) : nullptr;
            if (!entry || !IsSystemAccountName(entry->name))
                return ERROR_NO_SUCH_MEMBER;
            // A name given twice is a member the second time (or no longer one).
            const bool twice = std::find(users.begin(), users.end(), entry->name) != users.end();
            // "Twice" turns the file's answer round. Adding bob, no member, twice: first false !=
            // false gives "not a member", then true != false gives "member" and the call is
            // refused. Removing a member twice fails the second time in the same way.
            const bool isMember =
                twice != CSnapshot::IsMember(*entry, group, m_settings.adminGroup);
            if (adding && isMember)
                return ERROR_MEMBER_IN_ALIAS;
            if (!adding && !isMember)
                return ERROR_MEMBER_NOT_IN_ALIAS;
            if (!adding)
            {
                // Being a member is not enough to be removable, so this comes after the membership
                // tests and before the name joins the plan.
                if (NET_API_STATUS status = CheckLeaving(snapshot, *entry, group))
                    return status;
                removesUsableAdministrator =
                    removesUsableAdministrator ||
                    (group.name == m_settings.adminGroup && IsUsable(StateOf(snapshot, *entry)));
            }
            users.push_back(entry->name);
        }
        // Counted once for all who leave together. If ann and bob are the only usable
        // administrators, each could go alone, but both in one call leave 0 and are refused.
        if (removesUsableAdministrator && CountUsableAdministrators(snapshot, users) == 0)
            return NERR_LastAdmin;
        return NERR_Success;
    }

    // Whether a member can leave the group at all: only a name on the
    // group's line can go.
    NET_API_STATUS CheckLeaving(const CSnapshot& snapshot, const CPasswdEntry& entry,
                                const CGroupEntry& group) const
    {
        // IsMember counts root as a member here even when the group's line does not name it, so
        // the case must be settled before the test for a named member.
        if (entry.uid == 0 && group.name == m_settings.adminGroup)
        {
            // root administers by its uid, whatever the group says.
            return CountUsableAdministrators(snapshot) <= 1 ? NERR_LastAdmin
                                                            : ERROR_SPECIAL_ACCOUNT;
        }
        // The primary group of /etc/passwd is not the group's to change.
        if (!CSnapshot::IsNamedMember(entry, group))
            return ERROR_NOT_SUPPORTED;
        return NERR_Success;
    }

    // gpasswd for each user; where one fails, those done are undone.
    static NET_API_STATUS ApplyMemberChange(const std::string& group,
                                            const std::vector<std::string>& users,
                                            EMembershipChange change)
    {
        // Adding and removing are each other's reverse, which is what lets a half-done change be
        // taken back.
        const char* doFlag = change == EMembershipChange::Add ? "-a" : "-d";
        const char* undoFlag = change == EMembershipChange::Add ? "-d" : "-a";
        for (std::size_t i = 0; i < users.size(); ++i)
        {
            if (Run(EShadowTool::GPasswd, {doFlag, users[i], "--", group}))
                continue;
            // Goes back from the one before the failure: if the user at index 2 fails, those at 1
            // and 0 are undone; a failure at 0 has nothing to undo. PlanMemberChange made sure
            // each of them was really changed, so the undoing does not touch a membership that was
            // there before.
            while (i-- > 0)
                Run(EShadowTool::GPasswd, {undoFlag, users[i], "--", group});
            return NERR_InternalError;
        }
        return NERR_Success;
    }

    NET_API_STATUS CheckAdministrator(const CSnapshot& snapshot, const CAccountToken& caller) const
    {
        // The rights come from the files as they are now, not from the token, so someone who lost
        // them after logging on is refused at the next write.
        const CPasswdEntry* entry = snapshot.FindListed(caller.UserName());
        if (!entry || !snapshot.IsAdministrator(*entry, m_settings.adminGroup))
            return ERROR_ACCESS_DENIED;
        return NERR_Success;
    }

    // The usable administrators, once the named users have left the
    // administrators' group's line.
    std::size_t CountUsableAdministrators(const CSnapshot& snapshot,
                                          const std::vector<std::string>& leaving = {}) const
    {
        const CGroupEntry* group = snapshot.GroupNamed(m_settings.adminGroup);
        return static_cast<std::size_t>(
            std::count_if(snapshot.Files().passwd.begin(), snapshot.Files().passwd.end(),
                          [&](const CPasswdEntry& entry)
                          {
                              const bool leaves = std::find(leaving.begin(), leaving.end(),
                                                            entry.name) != leaving.end();
                              // Leaving the line does not end the rights of root or of an account
                              // whose primary group is the administrators' group. Those stay
                              // counted, or a removal would be refused although an administrator
                              // remains.
                              const bool administrator =
                                  leaves ? entry.uid == 0 || (group && entry.gid == group->gid)
                                         : snapshot.IsAdministrator(entry, m_settings.adminGroup);
                              // Unlisted accounts do not count: they cannot be found by name here,
                              // and so could not log on to administer.
                              return snapshot.IsListed(entry) && administrator &&
                                     IsUsable(StateOf(snapshot, entry));
                          }));
    }

    // The GECOS text a write gives, or none when it leaves both fields.
    static NET_API_STATUS NewGecos(const CPasswdEntry& target, const CUserChanges& changes,
                                   std::optional<std::string>& gecos)
    {
        // Gecos stays empty, which tells the caller to pass no -c; an engaged but empty text would
        // instead clear the field.
        if (!changes.fullName && !changes.comment)
            return NERR_Success;
        // Starts from the present text, so the room and phone fields between the name and the
        // comment are kept.
        std::vector<std::string> fields = GecosFields(target.gecos);
        if (changes.fullName)
            fields[0] = Utf8FromUtf16(*changes.fullName);
        if (changes.comment)
            fields[4] = Utf8FromUtf16(*changes.comment);
        // Tested before joining, because JoinGecos adds the values as they stand and a comma
        // inside one would shift the fields behind it when read back.
        if (!IsGecosValue(fields[0]) || !IsGecosValue(fields[4]))
            return ERROR_INVALID_PARAMETER;
        gecos = JoinGecos(fields);
        return NERR_Success;
    }

    // Runs only the tools that the difference between before and after calls for; a write that
    // changes nothing runs none. It stops at the first failure and does not undo earlier steps.
    // The caller holds m_writes and has made the policy checks.
    NET_API_STATUS Apply(const CSnapshot& snapshot, const CPasswdEntry& target,
                         const CAccountState& before, const CAccountState& after,
                         const std::optional<std::string>& gecos,
                         const std::optional<std::string>& password) const
    {
        std::vector<std::string> usermod;
        if (gecos)
            usermod.insert(usermod.end(), {"-c", *gecos});
        // Day 1 after 1970 is long past, so StateOf reads it as disabled; an empty date takes the
        // expiry away. Left alone when the state does not change, which keeps an expiry day set by
        // other means.
        if (after.disabled != before.disabled)
            usermod.insert(usermod.end(), {"-e", after.disabled ? "1" : ""});
        if (!usermod.empty())
        {
            usermod.insert(usermod.end(), {"--", target.name});
            if (!Run(EShadowTool::UserMod, usermod))
                return NERR_InternalError;
        }
        if (password)
        {
            if (NET_API_STATUS status = SetPassword(target.name, *password))
                return status;
        }
        // Gathered for a single chage call that must come after chpasswd: chpasswd records today
        // as the last change, and would wipe out a "-d 0" written before it.
        std::vector<std::string> chage;
        // Only a changed flag touches the ages, so a write of the name, for example, does not
        // alter limits set by hand.
        if (after.neverExpires != before.neverExpires || after.cannotChange != before.cannotChange)
        {
            const CAges ages = AgesFor(snapshot, snapshot.ShadowOf(target.name), after.neverExpires,
                                       after.cannotChange);
            chage.insert(chage.end(),
                         {"-M", std::to_string(ages.maxDays), "-m", std::to_string(ages.minDays)});
        }
        // A new password sets the day of the last change; "must change"
        // stays as the write leaves it.
        if (after.mustChange != before.mustChange || (password && after.mustChange))
            chage.insert(chage.end(),
                         {"-d", after.mustChange ? "0" : std::to_string(snapshot.Today())});
        // Clearing "must change" without a new password passes -d with today's number, say 20000;
        // setting it passes -d 0, which StateOf reads back as "must change".
        if (!chage.empty())
        {
            chage.insert(chage.end(), {"--", target.name});
            if (!Run(EShadowTool::Chage, chage))
                return NERR_InternalError;
        }
        // Runs only when a lock-out is being lifted; a tally of failures below the limit is left
        // to pam_faillock.
        if (before.lockedOut && !after.lockedOut && !ResetTally(target.name))
            return NERR_InternalError;
        return NERR_Success;
    }

    // The options of useradd (forUsers) or groupadd that make the new ids
    // higher than every retired one; false when the record cannot be read.
    bool AboveRetired(const CLoginDefs& defs, bool forUsers, std::vector<std::string>& arguments)
    {
        // An empty optional means that the record could not be read, unlike a record that holds no
        // ids yet, which adds no options and succeeds.
        const std::optional<CRetiredIds> retired = ReadRetiredIds(m_settings.retiredIdsFile);
        if (!retired)
            return false;
        // With UID_MIN 1000 and highest retired uid 1005, useradd gets UID_MIN=1006. A retired id
        // below the range cannot be given out again anyway and needs no option.
        if (forUsers && retired->uid && *retired->uid >= defs.uidMin)
            arguments.insert(arguments.end(),
                             {"-K", "UID_MIN=" + std::to_string(*retired->uid + 1)});
        // Given for new users too, since useradd may create a group for the user at the same time.
        if (retired->gid && *retired->gid >= defs.gidMin)
            arguments.insert(arguments.end(),
                             {"-K", "GID_MIN=" + std::to_string(*retired->gid + 1)});
        return true;
    }

    // Takes back an account made by halves, its ids retired as a deletion's.
    void RetireAndDelete(const std::string& name)
    {
        // A new reading is needed to learn which ids useradd chose.
        CSnapshot snapshot;
        const CPasswdEntry* entry =
            snapshot.Read() ? snapshot.FindListed(Utf16FromUtf8(name)) : nullptr;
        if (entry)
            RetireIds(m_settings.retiredIdsFile, {entry->uid, entry->gid});
        Run(EShadowTool::UserDel, {"--", name});
    }

    NET_API_STATUS FinishNewUser(const std::string& name, DWORD flags, const CUserChanges& fields,
                                 const std::optional<std::string>& password) const
    {
        // The account's ids and ages were picked by useradd from the system's defaults, and only a
        // reading after it shows them.
        CSnapshot snapshot;
        if (!snapshot.Read())
            return NERR_InternalError;
        const CPasswdEntry* entry = nullptr;
        // Searched by exact name among all entries, not through FindListed, as the name is known
        // just as it was given to useradd.
        for (const CPasswdEntry& candidate : snapshot.Files().passwd)
        {
            if (candidate.name == name)
                entry = &candidate;
        }
        if (!entry)
            return NERR_InternalError;
        // What useradd left is the "before", so Apply runs tools only where the wishes differ from
        // the defaults.
        const CAccountState before = StateOf(snapshot, *entry);
        CAccountState after = before;
        after.disabled = (flags & UF_ACCOUNTDISABLE) != 0;
        // Without given flags the default 511 set in AddUserAs lacks UF_DONT_EXPIRE_PASSWD, which
        // must not be taken as a wish: it would turn a system default of 99999 days into 90.
        after.neverExpires =
            fields.flags ? (flags & UF_DONT_EXPIRE_PASSWD) != 0 : before.neverExpires;
        after.cannotChange = (flags & UF_PASSWD_CANT_CHANGE) != 0;
        after.mustChange = fields.passwordExpired.value_or(0) != 0;
        // No GECOS text is passed, because useradd already received it with -c.
        return Apply(snapshot, *entry, before, after, std::nullopt, password);
    }

    // Why PAM refused: a locked-out or disabled account with the right
    // password hears so (pam_unix's own check refuses an expired account
    // before its account stack is asked); any other refusal reads alike.
    static NET_API_STATUS RefusalOf(const CPasswdEntry& account, const std::string& secret)
    {
        // Read after PAM's refusal, so a lock-out brought about by this very attempt is already
        // seen.
        CSnapshot snapshot;
        if (!snapshot.Read())
            return ERROR_LOGON_FAILURE;
        const CAccountState state = StateOf(snapshot, account);
        if (!state.lockedOut && !state.disabled)
            return ERROR_LOGON_FAILURE;
        const CShadowEntry* shadow = snapshot.ShadowOf(account.name);
        // Without a usable hash the password cannot be proved right, and the state of the account
        // is then not told.
        if (!shadow || !state.hasPassword)
            return ERROR_LOGON_FAILURE;
        // Zeroed because crypt_r requires its work area to be initialised before the first use.
        crypt_data data{};
        // The stored hash serves as the setting: crypt_r takes the method and salt from its start,
        // so the right password gives the same text again.
        const char* hashed = ::crypt_r(secret.c_str(), shadow->hash.c_str(), &data);
        // On failure crypt_r returns null or a text starting with "*". The latter cannot equal the
        // stored hash, since hasPassword rules out such a start.
        if (!hashed || shadow->hash != hashed)
            return ERROR_LOGON_FAILURE;
        // When both apply, the lock-out is named.
        return state.lockedOut ? ERROR_ACCOUNT_LOCKED_OUT : ERROR_ACCOUNT_DISABLED;
    }

    // Changes with every write of the account's lines, its administrator
    // rights and its lock-out.
    std::uint64_t GenerationOf(const CSnapshot& snapshot, const CPasswdEntry& entry) const
    {
        // Strings the fields that matter into one text and hashes it, so two readings can be
        // compared by one number. Adding or reordering a field changes the number of each account,
        // and generations handed out before no longer match.
        std::string text = entry.name + ":" + std::to_string(entry.uid) + ":" +
                           std::to_string(entry.gid) + ":" + entry.gecos + ":" + entry.home;
        // Absent numbers are written as -1, so an empty field and a 0 give different texts: a last
        // change of 0 means "must change", an empty one does not.
        if (const CShadowEntry* shadow = snapshot.ShadowOf(entry.name))
            text += ":" + shadow->hash + ":" + std::to_string(shadow->lastChange.value_or(-1)) +
                    ":" + std::to_string(shadow->minDays.value_or(-1)) + ":" +
                    std::to_string(shadow->maxDays.value_or(-1)) + ":" +
                    std::to_string(shadow->expire.value_or(-1));
        // Rights can change through the group's line alone, with the account's own lines
        // untouched, so they need a part of their own.
        text += snapshot.IsAdministrator(entry, m_settings.adminGroup) ? ":admin" : ":user";
        // Only the lock-out counts, not the number of failures, so a single mistyped password does
        // not change the generation.
        text += snapshot.TallyOf(entry).lockedOut ? ":locked" : ":open";
        std::uint64_t hash = 1469598103934665603ull; // FNV-1a
        // The bytes are taken as unsigned, since a sign-extended UTF-8 byte above 127 would flip
        // the upper bits of the hash as well. The product wraps modulo 2^64, as FNV-1a intends.
        for (unsigned char c : text)
            hash = (hash ^ c) * 1099511628211ull;
        return hash;
    }

    // Constant after construction, so it is read without the lock.
    const CSystemSettings m_settings;
    // This process's writes take turns; the tools' locks order them against
    // everyone else's.
    std::mutex m_writes;
};

} // namespace

// The one way in from outside, as the class itself is local to this source; the caller owns the
// backend.
std::unique_ptr<IAccountBackend> MakeSystemBackend(CSystemSettings settings)
{
    return std::make_unique<CSystemBackend>(std::move(settings));
}
