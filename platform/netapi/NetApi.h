// The NT account API that the module calls: records, flags, result codes and
// the calls themselves. Strings are 16-bit (WCHAR). Every buffer a call
// returns is one heap block holding the records and their strings; the caller
// releases it with NetApiBufferFree, once. A call made on a thread without a
// logged-on identity (platform/netapi/Identity.h) is refused with
// ERROR_ACCESS_DENIED. A server name other than null, empty or the local
// computer's name gives NERR_InvalidComputer.
#pragma once

#include "platform/netapi/NetApiExport.h"

#include <cstdint>

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using NET_API_STATUS = std::uint32_t;
using DWORD = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using BYTE = unsigned char;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;

// Result codes.
inline constexpr NET_API_STATUS NERR_Success = 0;
inline constexpr NET_API_STATUS ERROR_ACCESS_DENIED = 5;
inline constexpr NET_API_STATUS ERROR_NOT_ENOUGH_MEMORY = 8;
// A change this account store cannot make (its backend says which).
inline constexpr NET_API_STATUS ERROR_NOT_SUPPORTED = 50;
// NetUserChangePassword: the old password is wrong (or the account unknown).
inline constexpr NET_API_STATUS ERROR_INVALID_PASSWORD = 86;
inline constexpr NET_API_STATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr NET_API_STATUS ERROR_INVALID_LEVEL = 124;
inline constexpr NET_API_STATUS ERROR_MORE_DATA = 234;
inline constexpr NET_API_STATUS ERROR_PASSWORD_EXPIRED = 1330;
inline constexpr NET_API_STATUS ERROR_LOGON_FAILURE = 1326;
inline constexpr NET_API_STATUS ERROR_ACCOUNT_DISABLED = 1331;
// The built-in Administrator and Guest cannot be deleted.
inline constexpr NET_API_STATUS ERROR_SPECIAL_ACCOUNT = 1371;
inline constexpr NET_API_STATUS ERROR_PASSWORD_MUST_CHANGE = 1907;
inline constexpr NET_API_STATUS ERROR_ACCOUNT_LOCKED_OUT = 1909;
inline constexpr NET_API_STATUS NERR_BadUsername = 2202;
inline constexpr NET_API_STATUS NERR_BadPassword = 2203;
inline constexpr NET_API_STATUS NERR_GroupNotFound = 2220;
inline constexpr NET_API_STATUS NERR_UserNotFound = 2221;
inline constexpr NET_API_STATUS NERR_GroupExists = 2223;
inline constexpr NET_API_STATUS NERR_UserExists = 2224;
inline constexpr NET_API_STATUS NERR_NotPrimary = 2226;
inline constexpr NET_API_STATUS NERR_SpeGroupOp = 2234;
inline constexpr NET_API_STATUS NERR_PasswordTooShort = 2245;
inline constexpr NET_API_STATUS NERR_InvalidComputer = 2351;
inline constexpr NET_API_STATUS NERR_LastAdmin = 2452;
// The account store could not be reached or failed inside (the backend's own
// errors are mapped to this, never passed up raw).
inline constexpr NET_API_STATUS NERR_InternalError = 2140;

// Account control flags (usri*_flags).
inline constexpr DWORD UF_SCRIPT = 0x0001;
inline constexpr DWORD UF_ACCOUNTDISABLE = 0x0002;
inline constexpr DWORD UF_HOMEDIR_REQUIRED = 0x0008;
inline constexpr DWORD UF_LOCKOUT = 0x0010;
inline constexpr DWORD UF_PASSWD_NOTREQD = 0x0020;
inline constexpr DWORD UF_PASSWD_CANT_CHANGE = 0x0040;
inline constexpr DWORD UF_TEMP_DUPLICATE_ACCOUNT = 0x0100;
inline constexpr DWORD UF_NORMAL_ACCOUNT = 0x0200;
inline constexpr DWORD UF_INTERDOMAIN_TRUST_ACCOUNT = 0x0800;
inline constexpr DWORD UF_WORKSTATION_TRUST_ACCOUNT = 0x1000;
inline constexpr DWORD UF_SERVER_TRUST_ACCOUNT = 0x2000;
inline constexpr DWORD UF_DONT_EXPIRE_PASSWD = 0x10000;

// Account privilege levels (usri*_priv).
inline constexpr DWORD USER_PRIV_GUEST = 0;
inline constexpr DWORD USER_PRIV_USER = 1;
inline constexpr DWORD USER_PRIV_ADMIN = 2;

// NetUserEnum filters; 0 lists every kind of account.
inline constexpr DWORD FILTER_TEMP_DUPLICATE_ACCOUNT = 0x0001;
inline constexpr DWORD FILTER_NORMAL_ACCOUNT = 0x0002;
inline constexpr DWORD FILTER_INTERDOMAIN_TRUST_ACCOUNT = 0x0008;
inline constexpr DWORD FILTER_WORKSTATION_TRUST_ACCOUNT = 0x0010;
inline constexpr DWORD FILTER_SERVER_TRUST_ACCOUNT = 0x0020;

inline constexpr DWORD MAX_PREFERRED_LENGTH = 0xFFFFFFFF;
inline constexpr DWORD TIMEQ_FOREVER = 0xFFFFFFFF;
inline constexpr DWORD USER_MAXSTORAGE_UNLIMITED = 0xFFFFFFFF;
// usri3_logon_hours holds one bit per hour of the week.
inline constexpr DWORD UNITS_PER_WEEK = 168;

struct USER_INFO_0
{
    LPWSTR usri0_name;
};

struct USER_INFO_1
{
    LPWSTR usri1_name;
    LPWSTR usri1_password; // always null when read; a new password when written
    DWORD usri1_password_age;
    DWORD usri1_priv;
    LPWSTR usri1_home_dir;
    LPWSTR usri1_comment;
    DWORD usri1_flags;
    LPWSTR usri1_script_path;
};

struct USER_INFO_3
{
    LPWSTR usri3_name;
    LPWSTR usri3_password; // always null when read; a new password when written
    DWORD usri3_password_age;
    DWORD usri3_priv;
    LPWSTR usri3_home_dir;
    LPWSTR usri3_comment;
    DWORD usri3_flags;
    LPWSTR usri3_script_path;
    DWORD usri3_auth_flags;
    LPWSTR usri3_full_name;
    LPWSTR usri3_usr_comment;
    LPWSTR usri3_parms;
    LPWSTR usri3_workstations;
    DWORD usri3_last_logon;
    DWORD usri3_last_logoff;
    DWORD usri3_acct_expires;
    DWORD usri3_max_storage;
    DWORD usri3_units_per_week;
    LPBYTE usri3_logon_hours;
    DWORD usri3_bad_pw_count;
    DWORD usri3_num_logons;
    LPWSTR usri3_logon_server;
    DWORD usri3_country_code;
    DWORD usri3_code_page;
    DWORD usri3_user_id;
    DWORD usri3_primary_group_id;
    LPWSTR usri3_profile;
    LPWSTR usri3_home_dir_drive;
    DWORD usri3_password_expired;
};

struct USER_INFO_10
{
    LPWSTR usri10_name;
    LPWSTR usri10_comment;
    LPWSTR usri10_usr_comment;
    LPWSTR usri10_full_name;
};

struct USER_INFO_1003
{
    LPWSTR usri1003_password;
};

struct GROUP_INFO_0
{
    LPWSTR grpi0_name;
};

struct GROUP_INFO_1
{
    LPWSTR grpi1_name;
    LPWSTR grpi1_comment;
};

struct LOCALGROUP_INFO_0
{
    LPWSTR lgrpi0_name;
};

struct LOCALGROUP_INFO_1
{
    LPWSTR lgrpi1_name;
    LPWSTR lgrpi1_comment;
};

extern "C"
{
    // Lists accounts from *resumeHandle on (0 starts at the beginning). Returns
    // ERROR_MORE_DATA with *resumeHandle advanced when more entries remain
    // than fit into prefMaxLen bytes; *totalEntries is the number of entries
    // left from the resume point, those delivered included.
    VARNHOLT_NETAPI_API NET_API_STATUS NetUserEnum(LPCWSTR serverName, DWORD level, DWORD filter,
                                                   LPBYTE* buffer, DWORD prefMaxLen,
                                                   LPDWORD entriesRead, LPDWORD totalEntries,
                                                   LPDWORD resumeHandle);
    VARNHOLT_NETAPI_API NET_API_STATUS NetUserGetInfo(LPCWSTR serverName, LPCWSTR userName,
                                                      DWORD level, LPBYTE* buffer);
    // parmErr, when not null, receives the index of a faulty field (0 here).
    VARNHOLT_NETAPI_API NET_API_STATUS NetUserSetInfo(LPCWSTR serverName, LPCWSTR userName,
                                                      DWORD level, LPBYTE buffer, LPDWORD parmErr);
    VARNHOLT_NETAPI_API NET_API_STATUS NetUserAdd(LPCWSTR serverName, DWORD level, LPBYTE buffer,
                                                  LPDWORD parmErr);
    VARNHOLT_NETAPI_API NET_API_STATUS NetUserDel(LPCWSTR serverName, LPCWSTR userName);
    // An account's own change of its password, proved by the old one; needs
    // no logged-on identity (the account may be one that must change its
    // password before it can log on) and clears "must change". domainName
    // as serverName elsewhere. ERROR_INVALID_PASSWORD for a wrong old
    // password or an unknown account alike (a wrong one counts towards a
    // lock-out), ERROR_ACCOUNT_DISABLED, ERROR_ACCOUNT_LOCKED_OUT,
    // ERROR_ACCESS_DENIED where the account may not change its password,
    // NERR_PasswordTooShort, ERROR_NOT_SUPPORTED where the store cannot.
    VARNHOLT_NETAPI_API NET_API_STATUS NetUserChangePassword(LPCWSTR domainName, LPCWSTR userName,
                                                             LPCWSTR oldPassword,
                                                             LPCWSTR newPassword);
    VARNHOLT_NETAPI_API NET_API_STATUS NetGroupEnum(LPCWSTR serverName, DWORD level, LPBYTE* buffer,
                                                    DWORD prefMaxLen, LPDWORD entriesRead,
                                                    LPDWORD totalEntries, DWORD_PTR* resumeHandle);
    VARNHOLT_NETAPI_API NET_API_STATUS NetLocalGroupEnum(LPCWSTR serverName, DWORD level,
                                                         LPBYTE* buffer, DWORD prefMaxLen,
                                                         LPDWORD entriesRead, LPDWORD totalEntries,
                                                         DWORD_PTR* resumeHandle);
    VARNHOLT_NETAPI_API NET_API_STATUS NetApiBufferFree(void* buffer);
}
