/*
 * Maps result codes of the account API to a sentence for the operator and to a process exit code.
 * Both come from the same row of kResults, found by Find, so message and exit status agree for a
 * listed code. NERR_PasswordTooShort stands outside the table since its sentence depends on the
 * minimum length, and both public lookups test it first. A second table, kExits, supplies the help
 * text.
 */
#include "serve/ResultSentences.h"

#include <algorithm>
#include <iterator>

namespace varnholt::host
{

namespace
{
// Ties a code to its exit and its sentence in one row, so that neither can be added without the
// other.
struct CResultRow
{
    NET_API_STATUS result;
    EAccountExit exit;
    const char* sentence;
};

// Every code the account API answers, as the operator reads it.
constexpr CResultRow kResults[] = {
    {NERR_Success, EAccountExit::Done, "done"},
    {ERROR_ACCESS_DENIED, EAccountExit::AccessDenied,
     "access denied: only an administrator may change accounts and groups"},
    {ERROR_NOT_ENOUGH_MEMORY, EAccountExit::Refused, "there was not enough memory"},
    {ERROR_NOT_SUPPORTED, EAccountExit::Refused, "this account database cannot do that"},
    {ERROR_INVALID_PARAMETER, EAccountExit::Refused, "a value given is not valid here"},
    {ERROR_INVALID_LEVEL, EAccountExit::Refused, "this account database cannot do that"},
    {ERROR_LOGON_FAILURE, EAccountExit::Unreachable, "the name or the password is wrong"},
    {ERROR_ACCOUNT_DISABLED, EAccountExit::Unreachable, "the account is disabled"},
    {ERROR_PASSWORD_EXPIRED, EAccountExit::Unreachable, "the account's password has expired"},
    {ERROR_PASSWORD_MUST_CHANGE, EAccountExit::Unreachable,
     "the account must change its password first (in the browser)"},
    {ERROR_ACCOUNT_LOCKED_OUT, EAccountExit::Unreachable, "the account is locked out"},
    {ERROR_SPECIAL_ACCOUNT, EAccountExit::Refused,
     "the built-in Administrator and Guest cannot be deleted"},
    {ERROR_MEMBER_NOT_IN_ALIAS, EAccountExit::Refused, "it is not a member of that group"},
    {ERROR_MEMBER_IN_ALIAS, EAccountExit::Refused, "it is already a member of that group"},
    {ERROR_NO_SUCH_MEMBER, EAccountExit::NotFound,
     "there is no user or global group of that name to be a member"},
    {NERR_BadUsername, EAccountExit::Refused,
     "the name is not allowed: 1 to 20 characters, not only dots and blanks, no blank at either "
     "end, none of \" / \\ [ ] : ; | = , + * ? < > and no control characters"},
    {NERR_BadPassword, EAccountExit::Refused, "the password is too long: at most 256 characters"},
    {NERR_GroupNotFound, EAccountExit::NotFound, "there is no group of that name"},
    {NERR_UserNotFound, EAccountExit::NotFound, "there is no user of that name"},
    {NERR_GroupExists, EAccountExit::Refused, "a group of that name exists already"},
    {NERR_UserExists, EAccountExit::Refused, "a user of that name exists already"},
    {NERR_SpeGroupOp, EAccountExit::Refused, "a built-in group cannot be deleted"},
    {NERR_UserInGroup, EAccountExit::Refused, "the user is already a member of that group"},
    {NERR_UserNotInGroup, EAccountExit::Refused, "the user is not a member of that group"},
    {NERR_InvalidComputer, EAccountExit::Unreachable, "that computer cannot be reached"},
    {NERR_LastAdmin, EAccountExit::Refused,
     "it is the last administrator that can log on: make another one first"},
    {NERR_InternalError, EAccountExit::Unreachable,
     "the account database failed (is the file writable, the disk full, the controller up?)"},
};

// Scans from the front and returns the first match, so a code listed twice would take the earlier
// row. Null means the code is not listed; both callers supply a fallback for that. The pointer
// stays valid because kResults has static storage.
const CResultRow* Find(NET_API_STATUS result)
{
    const auto* row = std::find_if(std::begin(kResults), std::end(kResults),
                                   [result](const CResultRow& r) { return r.result == result; });
    return row == std::end(kResults) ? nullptr : row;
}

struct CExitRow
{
    EAccountExit exit;
    const char* meaning;
};

// ExitCodeHelp prints the rows in this order. The table is kept by hand beside EAccountExit: a new
// enumerator shows up in the help only after a row is added here.
constexpr CExitRow kExits[] = {
    {EAccountExit::Done, "done"},
    {EAccountExit::Refused, "the account database refused it (see the message)"},
    {EAccountExit::Usage, "the command line is wrong"},
    {EAccountExit::Unreachable,
     "the account database could not be opened or reached, or the logon failed"},
    {EAccountExit::AccessDenied, "the account acting lacks the rights"},
    {EAccountExit::NotFound, "no such user, group or member"},
    {EAccountExit::RowsRejected, "import: rows of the file cannot be applied"},
};
} // namespace

// Tests whether a minimum is known, not its value: 12 gives "at least 12 characters", and only
// nullopt gives the sentence about the domain's rules.
std::string ResultSentence(NET_API_STATUS result, std::optional<unsigned> minPasswordLength)
{
    if (result == NERR_PasswordTooShort)
        return minPasswordLength ? "the password is too short: at least " +
                                       std::to_string(*minPasswordLength) + " characters"
                                 : "the password does not meet the domain's password rules";
    if (const CResultRow* row = Find(result))
        return row->sentence;
    return "the account database refused it for a reason it did not name";
}

// An unlisted code counts as Refused, exit status 1, which matches the fallback sentence of
// ResultSentence saying that the database refused it. NERR_Success is listed and gives Done, 0.
EAccountExit ExitFor(NET_API_STATUS result)
{
    if (result == NERR_PasswordTooShort)
        return EAccountExit::Refused;
    const CResultRow* row = Find(result);
    return row ? row->exit : EAccountExit::Refused;
}

// Builds lines such as "  2  the command line is wrong"; the cast is needed because a scoped enum
// does not convert to int by itself.
std::string ExitCodeHelp()
{
    std::string text = "exit codes of user, group, import and export:\n";
    for (const CExitRow& row : kExits)
        text += "  " + std::to_string(static_cast<int>(row.exit)) + "  " + row.meaning + "\n";
    return text;
}

} // namespace varnholt::host
