// The machine's own accounts as an account backend: the local files read
// directly (SystemFiles.h), written only through the shadow tools
// (ShadowTools.h), logons through PAM (PamCheck.h). It must run as root:
// behind `varnholt serve --system` it runs in the account helper
// (SystemHelper.h), never in the process that speaks HTTP.
//
// Which accounts: root (the built-in administrator, never deleted or
// disabled) and the accounts from UID_MIN to UID_MAX of /etc/login.defs;
// other system accounts are neither listed nor written. Local groups: those
// from GID_MIN to GID_MAX and the administrators' group; no global groups.
// Administrators: root and the members of the administrators' group.
//
// Members of a local group: the names on its line, the listed accounts
// whose primary group it is, and root in the administrators' group. Writes
// are groupadd, groupdel and gpasswd -a/-d, every member checked before any
// tool runs: a member that is no listed account is ERROR_NO_SUCH_MEMBER,
// leaving or deleting a primary group ERROR_NOT_SUPPORTED, root leaving the
// administrators' group ERROR_SPECIAL_ACCOUNT (NERR_LastAdmin where it is
// the last usable administrator), and the administrators' group cannot be
// deleted (NERR_SpeGroupOp). A group's comment is not kept. Global groups:
// none are found and none can be made (ERROR_NOT_SUPPORTED).
//
// The mapping of the account API's fields:
//   full name, comment      GECOS fields 1 and 5 (the others are kept)
//   home folder             passwd's home (read only)
//   disabled                an expired account (usermod -e 1; enabling clears
//                           the expiry date)
//   locked out              pam_faillock's tally at its deny limit; writing
//                           the flags without it resets the tally
//   must change             chage -d 0; clearing it sets the last change to
//                           today
//   never expires           a maximum age of 99999 days or none; clearing it
//                           sets PASS_MAX_DAYS, or 90 days where that is
//                           99999
//   cannot change           a minimum age above the maximum; clearing it sets
//                           PASS_MIN_DAYS
//   password                chpasswd (ENCRYPT_METHOD of login.defs), at least
//                           PASS_MIN_LEN characters (8 where login.defs names
//                           none); "must change" stays as it was
//   administrator           membership of the administrators' group
// A deleted account's UID and GID, and a deleted group's GID, are recorded
// before the tool runs and never given again (RetiredIds.h): new accounts
// and groups are made above them, so that nothing the old ones left behind
// (the kept home folder above all) belongs to them.
// An account's own change of its password (ChangePassword) is proved by the
// old one through PAM, allowed also while it must change, refused with
// ERROR_ACCESS_DENIED where "cannot change" is set, and clears "must
// change"; a wrong old password counts towards pam_faillock's lock-out.
// Other fields read as empty or their defaults, and writes of them are
// ignored. Names are compared without regard to letter case (ASCII), as the
// account API does; one name in two spellings cannot be created.
#pragma once

#include "platform/netapi/Backend.h"
#include "platform/system/RetiredIds.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

struct CSystemSettings
{
    // The group whose members are administrators besides root.
    std::string adminGroup = "sudo";
    // The PAM service of logons: /etc/pam.d/<pamService>.
    std::string pamService = "varnholt";
    // How long a wrong password holds up every session of the account
    // helper (SystemHelper.h) before its next check of one.
    std::chrono::milliseconds refusalPause{500};
    // How long a session of the helper takes a name and password PAM
    // accepted as checked; the host's own logon cache keeps them no longer.
    std::chrono::milliseconds checkedLifetime{60000};
    // The system log's socket that the helper records its writes to
    // (HelperAudit.h); "" for none.
    std::string auditSocket = "/dev/log";
    // The record of the ids of deleted accounts and groups, which are not
    // given again (RetiredIds.h).
    std::string retiredIdsFile = kRetiredIdsFile;
};

// Where login.defs names no PASS_MIN_LEN.
inline constexpr unsigned kDefaultSystemMinPasswordLength = 8;
// The longest password (UTF-8 bytes) an account's own change takes: the
// longest that pam_unix checks (below PAM's answer size of 512), so that
// the new one can log on.
inline constexpr std::size_t kMaxSystemPasswordBytes = 511;

std::unique_ptr<IAccountBackend> MakeSystemBackend(CSystemSettings settings);
