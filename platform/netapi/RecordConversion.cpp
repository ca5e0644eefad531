/*
 * Translates between the numbered record layouts of the account API and the normalised records the
 * backend works with. On the way out, one fill function per layout both measures and copies, so
 * the sizes used for paging match the block that is returned. On the way in, pointers become
 * optional changes, and their texts have to be storable before the record is accepted. The
 * measuring and packing functions treat any level they do not list as a valid one, so callers ask
 * IsUserReadLevel or IsGroupReadLevel first.
 */
#include "platform/netapi/RecordConversion.h"

#include "platform/netapi/AnsiCodePage.h"
#include "platform/netapi/PackedBuffer.h"

#include <cstring>

namespace
{
// ---- Reading: normalised record -> USER_INFO_n -----------------------------

constexpr auto kFillUser0 = [](const CUserRecord& user, USER_INFO_0& info, auto& sink)
{ info.usri0_name = sink.String(user.name); };

// sink is a CSizeCounter in the first pass and a CPackedBuffer in the second. In the first, String
// returns null and only the total counts. For the name "ann" and three empty texts the tail is 8 +
// 2 + 2 + 2 = 14 bytes.
constexpr auto kFillUser1 = [](const CUserRecord& user, USER_INFO_1& info, auto& sink)
{
    info.usri1_name = sink.String(user.name);
    // Passwords are never given out; the field exists because the same structure is used for
    // writing.
    info.usri1_password = nullptr;
    info.usri1_password_age = user.passwordAge;
    info.usri1_priv = user.priv;
    info.usri1_home_dir = sink.String(user.homeDir);
    info.usri1_comment = sink.String(user.comment);
    info.usri1_flags = user.flags;
    info.usri1_script_path = sink.String(user.scriptPath);
};

// Both passes have to make the same sink calls, so a text added here is measured without further
// work. A sink call that depended on info or on the pass would make the two disagree, and
// CPackedBuffer aborts when it runs over.
constexpr auto kFillUser3 = [](const CUserRecord& user, USER_INFO_3& info, auto& sink)
{
    info.usri3_name = sink.String(user.name);
    info.usri3_password = nullptr;
    info.usri3_password_age = user.passwordAge;
    info.usri3_priv = user.priv;
    info.usri3_home_dir = sink.String(user.homeDir);
    info.usri3_comment = sink.String(user.comment);
    info.usri3_flags = user.flags;
    info.usri3_script_path = sink.String(user.scriptPath);
    info.usri3_auth_flags = user.authFlags;
    info.usri3_full_name = sink.String(user.fullName);
    info.usri3_usr_comment = sink.String(user.usrComment);
    info.usri3_parms = sink.String(user.parms);
    info.usri3_workstations = sink.String(user.workstations);
    info.usri3_last_logon = user.lastLogon;
    info.usri3_last_logoff = user.lastLogoff;
    info.usri3_acct_expires = user.acctExpires;
    info.usri3_max_storage = user.maxStorage;
    info.usri3_units_per_week = UNITS_PER_WEEK;
    // More strings follow these bytes in the tail, so an odd size is padded: 21 bytes take 22.
    info.usri3_logon_hours = sink.Bytes(user.logonHours.data(), user.logonHours.size());
    info.usri3_bad_pw_count = user.badPwCount;
    info.usri3_num_logons = user.numLogons;
    info.usri3_logon_server = sink.String(user.logonServer);
    info.usri3_country_code = user.countryCode;
    info.usri3_code_page = user.codePage;
    info.usri3_user_id = user.userId;
    info.usri3_primary_group_id = user.primaryGroupId;
    info.usri3_profile = sink.String(user.profile);
    info.usri3_home_dir_drive = sink.String(user.homeDirDrive);
    info.usri3_password_expired = user.passwordExpired;
};

// UserFieldsForLevel asks the backend for Summary at this level. A field added here has to be one
// that Summary covers, or enumerations would pack it unfilled.
constexpr auto kFillUser10 = [](const CUserRecord& user, USER_INFO_10& info, auto& sink)
{
    info.usri10_name = sink.String(user.name);
    info.usri10_comment = sink.String(user.comment);
    info.usri10_usr_comment = sink.String(user.usrComment);
    info.usri10_full_name = sink.String(user.fullName);
};

constexpr auto kFillGroup0 = [](const CGroupRecord& group, GROUP_INFO_0& info, auto& sink)
{ info.grpi0_name = sink.String(group.name); };

// Local groups have their own fill functions although they carry the same texts, because the
// structures are separate types with differently named members.
constexpr auto kFillGroup1 = [](const CGroupRecord& group, GROUP_INFO_1& info, auto& sink)
{
    info.grpi1_name = sink.String(group.name);
    info.grpi1_comment = sink.String(group.comment);
};

constexpr auto kFillLocalGroup0 = [](const CGroupRecord& group, LOCALGROUP_INFO_0& info, auto& sink)
{ info.lgrpi0_name = sink.String(group.name); };

constexpr auto kFillLocalGroup1 = [](const CGroupRecord& group, LOCALGROUP_INFO_1& info, auto& sink)
{
    info.lgrpi1_name = sink.String(group.name);
    info.lgrpi1_comment = sink.String(group.comment);
};

// ---- Writing: USER_INFO_n -> normalised changes ----------------------------

std::optional<std::u16string> Given(LPCWSTR text)
{
    // Null means "leave this field alone", while an empty string is a value and clears the text.
    // The two have to stay apart, so null must not become an empty string.
    if (!text)
        return std::nullopt;
    return std::u16string(text);
}

// The same rule as Given, but the copy is held in a CSecret from the start and never in a plain
// string.
std::optional<CSecret> GivenPassword(LPCWSTR text)
{
    if (!text)
        return std::nullopt;
    return CSecret(std::u16string_view(text));
}

// Takes the fields a caller can change at level 1. The name and the privilege are not among them;
// NewUserFromInfo reads those itself, and a change to an existing user ignores them.
void ChangesFrom1(const USER_INFO_1& info, CUserChanges& changes)
{
    changes.password = GivenPassword(info.usri1_password);
    changes.homeDir = Given(info.usri1_home_dir);
    changes.comment = Given(info.usri1_comment);
    // A number has no null to say "not given", so the flags always count as a change. A caller who
    // wants to keep them has to send the present value.
    changes.flags = info.usri1_flags;
    changes.scriptPath = Given(info.usri1_script_path);
}

// The level 1 fields and the further ones of level 3. Logon times, counters, the password age and
// the user id in the record are not taken over.
void ChangesFrom3(const USER_INFO_3& info, CUserChanges& changes)
{
    changes.password = GivenPassword(info.usri3_password);
    changes.homeDir = Given(info.usri3_home_dir);
    changes.comment = Given(info.usri3_comment);
    changes.flags = info.usri3_flags;
    changes.scriptPath = Given(info.usri3_script_path);
    changes.fullName = Given(info.usri3_full_name);
    changes.usrComment = Given(info.usri3_usr_comment);
    changes.parms = Given(info.usri3_parms);
    changes.workstations = Given(info.usri3_workstations);
    // Numbers again, so these are always set, like the flags; the same goes for the country code,
    // code page and expiry mark below.
    changes.acctExpires = info.usri3_acct_expires;
    changes.maxStorage = info.usri3_max_storage;
    // A null pointer leaves the logon hours unchanged. Otherwise the caller's array has to be at
    // least hours.size() bytes long, since that many are copied whatever the record's units per
    // week say.
    if (info.usri3_logon_hours)
    {
        LogonHours hours;
        std::memcpy(hours.data(), info.usri3_logon_hours, hours.size());
        changes.logonHours = hours;
    }
    changes.countryCode = info.usri3_country_code;
    changes.codePage = info.usri3_code_page;
    changes.profile = Given(info.usri3_profile);
    changes.homeDirDrive = Given(info.usri3_home_dir_drive);
    changes.passwordExpired = info.usri3_password_expired;
}
} // namespace

// The gate for PackedUserSize and PackUsers, which pack every level other than 0, 1 and 3 as level
// 10. A new read level has to be added in all three places.
bool IsUserReadLevel(DWORD level)
{
    return level == 0 || level == 1 || level == 3 || level == 10;
}

EUserFields UserFieldsForLevel(DWORD level)
{
    switch (level)
    {
    case 0:
        return EUserFields::Name;
    case 10:
        return EUserFields::Summary;
    // Levels 1 and 3 come here. Asking for everything is the cautious answer for a level not
    // listed: it costs more but leaves no packed field unfilled.
    default:
        return EUserFields::All;
    }
}

// Has to choose the same structure and fill function for a level as PackUsers does, or the page
// would be cut by the wrong sizes.
std::size_t PackedUserSize(const CUserRecord& user, DWORD level)
{
    switch (level)
    {
    case 0:
        return PackedRecordSize<USER_INFO_0>(user, kFillUser0);
    case 1:
        return PackedRecordSize<USER_INFO_1>(user, kFillUser1);
    case 3:
        return PackedRecordSize<USER_INFO_3>(user, kFillUser3);
    default:
        return PackedRecordSize<USER_INFO_10>(user, kFillUser10);
    }
}

// Returns null when count is 0, so an empty page has no block to free.
LPBYTE PackUsers(const CUserRecord* users, std::size_t count, DWORD level)
{
    switch (level)
    {
    case 0:
        return PackRecords<USER_INFO_0>(users, count, kFillUser0);
    case 1:
        return PackRecords<USER_INFO_1>(users, count, kFillUser1);
    case 3:
        return PackRecords<USER_INFO_3>(users, count, kFillUser3);
    default:
        return PackRecords<USER_INFO_10>(users, count, kFillUser10);
    }
}

namespace
{
// Every text of the changes is one the store keeps and gives back as it is
// (no marks of ill-formed bytes).
bool AreStorable(const CUserChanges& changes)
{
    // Every optional text in ChangesFrom3 is listed here. A text field added there has to be added
    // here too, or it would reach the backend unchecked.
    const std::optional<std::u16string>* texts[] = {
        &changes.comment,      &changes.usrComment, &changes.fullName,
        &changes.homeDir,      &changes.scriptPath, &changes.parms,
        &changes.workstations, &changes.profile,    &changes.homeDirDrive,
    };
    for (const auto* text : texts)
    {
        // A field that was not given passes. The first star reaches the optional, the second its
        // text.
        if (*text && !IsStorableText(**text))
            return false;
    }
    return !changes.password || IsStorableText(changes.password->View());
}

// info must not be null and has to be the structure that belongs to level, because the casts rely
// on the number alone.
NET_API_STATUS ReadChanges(DWORD level, const BYTE* info, CUserChanges& changes)
{
    switch (level)
    {
    case 1:
        ChangesFrom1(*reinterpret_cast<const USER_INFO_1*>(info), changes);
        return NERR_Success;
    case 3:
        ChangesFrom3(*reinterpret_cast<const USER_INFO_3*>(info), changes);
        return NERR_Success;
    case 1003:
    {
        const auto& record = *reinterpret_cast<const USER_INFO_1003*>(info);
        // The password is all this record holds, so null would ask for no change at all and is an
        // error. At levels 1 and 3 a null password just leaves the old one in place.
        if (!record.usri1003_password)
            return ERROR_INVALID_PARAMETER;
        changes.password = GivenPassword(record.usri1003_password);
        return NERR_Success;
    }
    default:
        return ERROR_INVALID_LEVEL;
    }
}
} // namespace

// When a text is refused, changes has already been filled in, so the caller must use it only on
// success.
NET_API_STATUS UserChangesFromInfo(DWORD level, const BYTE* info, CUserChanges& changes)
{
    if (NET_API_STATUS status = ReadChanges(level, info, changes))
        return status;
    return AreStorable(changes) ? NERR_Success : ERROR_INVALID_PARAMETER;
}

NET_API_STATUS NewUserFromInfo(DWORD level, const BYTE* info, CNewUser& user)
{
    LPCWSTR name = nullptr;
    switch (level)
    {
    case 1:
    {
        const auto& record = *reinterpret_cast<const USER_INFO_1*>(info);
        name = record.usri1_name;
        // The privilege is kept beside the fields and not among them, because CUserChanges, which
        // also serves changes to existing users, does not get it from these records.
        user.priv = record.usri1_priv;
        ChangesFrom1(record, user.fields);
        break;
    }
    case 3:
    {
        const auto& record = *reinterpret_cast<const USER_INFO_3*>(info);
        name = record.usri3_name;
        user.priv = record.usri3_priv;
        ChangesFrom3(record, user.fields);
        break;
    }
    default:
        return ERROR_INVALID_LEVEL;
    }
    // A new user has to have a name, unlike the other texts, where null means "not given". The
    // test also comes before the assignment, which cannot take a null pointer.
    if (!name)
        return ERROR_INVALID_PARAMETER;
    user.name = name;
    return IsStorableText(user.name) && AreStorable(user.fields) ? NERR_Success
                                                                 : ERROR_INVALID_PARAMETER;
}

bool IsGroupReadLevel(DWORD level)
{
    return level == 0 || level == 1;
}

// Any level other than 0 is measured as level 1, which is right only after IsGroupReadLevel. With
// 8-byte pointers, a group "ops" with no comment takes 8 + 8 = 16 bytes at level 0 and 16 + 8 + 2
// = 26 at level 1.
std::size_t PackedGroupSize(const CGroupRecord& group, EGroupScope scope, DWORD level)
{
    if (scope == EGroupScope::Global)
        return level == 0 ? PackedRecordSize<GROUP_INFO_0>(group, kFillGroup0)
                          : PackedRecordSize<GROUP_INFO_1>(group, kFillGroup1);
    return level == 0 ? PackedRecordSize<LOCALGROUP_INFO_0>(group, kFillLocalGroup0)
                      : PackedRecordSize<LOCALGROUP_INFO_1>(group, kFillLocalGroup1);
}

// Makes the same choice by scope and level as PackedGroupSize; the two have to be changed
// together.
LPBYTE PackGroups(const CGroupRecord* groups, std::size_t count, EGroupScope scope, DWORD level)
{
    if (scope == EGroupScope::Global)
        return level == 0 ? PackRecords<GROUP_INFO_0>(groups, count, kFillGroup0)
                          : PackRecords<GROUP_INFO_1>(groups, count, kFillGroup1);
    return level == 0 ? PackRecords<LOCALGROUP_INFO_0>(groups, count, kFillLocalGroup0)
                      : PackRecords<LOCALGROUP_INFO_1>(groups, count, kFillLocalGroup1);
}
