// The normalised records that pass between the account API and a backend.
// The API converts every USER_INFO_n / GROUP_INFO_n level to and from these
// in one place (UserConversion.cpp); a backend sees nothing else.
#pragma once

#include "platform/netapi/NetApi.h"
#include "platform/netapi/Secret.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using LogonHours = std::array<BYTE, UNITS_PER_WEEK / 8>;

// Everything a user account shows at any level. Strings are never null here:
// an unset string is empty.
struct CUserRecord
{
    // The key that resumes an enumeration right after this record.
    std::uint32_t resumeKey = 0;

    std::u16string name;
    std::u16string comment;
    std::u16string usrComment;
    std::u16string fullName;
    std::u16string homeDir;
    std::u16string scriptPath;
    std::u16string parms;
    std::u16string workstations;
    std::u16string logonServer;
    std::u16string profile;
    std::u16string homeDirDrive;

    DWORD passwordAge = 0; // seconds since the password was set
    DWORD priv = USER_PRIV_USER;
    DWORD flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
    DWORD authFlags = 0;
    DWORD lastLogon = 0; // seconds since 1970, 0 = never
    DWORD lastLogoff = 0;
    DWORD acctExpires = TIMEQ_FOREVER;
    DWORD maxStorage = USER_MAXSTORAGE_UNLIMITED;
    DWORD badPwCount = 0;
    DWORD numLogons = 0;
    DWORD countryCode = 0;
    DWORD codePage = 0;
    DWORD userId = 0;
    DWORD primaryGroupId = 0;
    DWORD passwordExpired = 0; // non-zero: must change the password at next logon
    LogonHours logonHours = AllHours();

    static LogonHours AllHours()
    {
        LogonHours hours;
        hours.fill(0xFF);
        return hours;
    }
};

// The fields a write gives; an empty optional leaves the field as it is.
// The name is not among them: a write never renames.
struct CUserChanges
{
    std::optional<std::u16string> comment;
    std::optional<std::u16string> usrComment;
    std::optional<std::u16string> fullName;
    std::optional<std::u16string> homeDir;
    std::optional<std::u16string> scriptPath;
    std::optional<std::u16string> parms;
    std::optional<std::u16string> workstations;
    std::optional<std::u16string> profile;
    std::optional<std::u16string> homeDirDrive;
    std::optional<DWORD> flags;
    std::optional<DWORD> acctExpires;
    std::optional<DWORD> maxStorage;
    std::optional<DWORD> countryCode;
    std::optional<DWORD> codePage;
    std::optional<DWORD> passwordExpired;
    std::optional<LogonHours> logonHours;
    std::optional<CSecret> password;
};

// A new account: its name, privilege (USER_PRIV_ADMIN makes an
// administrator; anything lower a plain user) and the fields it starts with.
struct CNewUser
{
    std::u16string name;
    DWORD priv = USER_PRIV_USER;
    CUserChanges fields;
};

// How much of a user record an enumeration needs; a backend for which whole
// records are expensive may fill only these fields.
enum class EUserFields
{
    Name,    // level 0
    Summary, // level 10: name, comment, usrComment, fullName
    All,     // levels 1 and 3
};

enum class EGroupScope
{
    Local,
    Global,
};

struct CGroupRecord
{
    std::uint32_t resumeKey = 0;
    std::u16string name;
    std::u16string comment;
};

// A member of a group, or a group of a user. domain is where a local
// group's member lives ("" when a caller names a member without it); a
// global group's members and a user's groups leave it empty.
struct CMemberName
{
    std::u16string domain;
    std::u16string name;
};

enum class EMembershipChange
{
    Add,
    Remove,
};

// One page of an enumeration, in resume-key order.
template <class Record> struct CRecordPage
{
    std::vector<Record> records;
    // Entries from the resume point on, those of this page included.
    DWORD totalFromResume = 0;
};

// What a successful logon learns about the account.
struct CLogonResult
{
    std::u16string name; // as the store spells it
    bool isAdministrator = false;
    std::uint64_t generation = 0; // see IAccountBackend::GetAccountGeneration
};
