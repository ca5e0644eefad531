// Samba's view of accounts against the NT one that the account API speaks:
// result codes, account-control flags and strings. Kept apart from the
// worker plumbing so that the tables can be tested without a controller.
#pragma once

#include "platform/netapi/NetApi.h"

#include <string>
#include <string_view>

// libnetapi's result codes that the backend meets, by name.
namespace samba_status
{
inline constexpr NET_API_STATUS kAccessDenied = 5;
inline constexpr NET_API_STATUS kNotSupported = 50;
inline constexpr NET_API_STATUS kInvalidParameter = 87;
inline constexpr NET_API_STATUS kInvalidLevel = 124;
inline constexpr NET_API_STATUS kLogonFailed = 1003; // any failed session: see ELogonReason
inline constexpr NET_API_STATUS kAccountExists = 1316;
inline constexpr NET_API_STATUS kNoSuchAccount = 1317;
inline constexpr NET_API_STATUS kPasswordRestriction = 1325;
inline constexpr NET_API_STATUS kNoneMapped = 1332;
inline constexpr NET_API_STATUS kInvalidAccountName = 1358;
} // namespace samba_status

// The NT code for a libnetapi result of a call on one named user or on a
// list. 1316 (an existing name) is not handled here: whether it is a user's
// or a group's takes a look-up (see CSambaBackend::AddUser). A 1003 on a
// credential that logged on before means the controller no longer accepts
// it, which the caller sees as a refusal. Any code not measured as an
// answer of the controller (a broken connection gives 64, then 2152 for
// ever) is NERR_InternalError.
NET_API_STATUS MapSambaStatus(NET_API_STATUS samba);

// Whether a worker that answered with this code can serve the next call:
// only the controller's own answers leave it so. After anything else (a
// lost connection, a refused credential) libnetapi's cached connection is
// not to be trusted, and the worker is replaced.
bool IsControllerAnswer(NET_API_STATUS samba);

// The domain's account-control bits (ACB_*) that a write passes for the
// UF_* flags a caller asked for, given the account's present UF_* flags
// (those of a new account for an add). UF_SCRIPT and UF_PASSWORD_EXPIRED are
// only ever read; UF_LOCKOUT can be kept or cleared, never set;
// UF_PASSWD_CANT_CHANGE has no bit (the domain keeps it in the account's
// security descriptor, which the backend writes apart). Fails with
// ERROR_INVALID_PARAMETER when the flags name another account type.
NET_API_STATUS AccountControlFromFlags(DWORD requested, DWORD current, DWORD& accountControl);

// The UF_* flags of a fresh normal account, for AccountControlFromFlags.
inline constexpr DWORD kNewAccountFlags = UF_SCRIPT | UF_NORMAL_ACCOUNT;

// libnetapi speaks UTF-8; the account API 16-bit units (UTF-16).
// Broken sequences become U+FFFD.
std::string Utf8FromWide(std::u16string_view text);
std::u16string WideFromUtf8(std::string_view text);
