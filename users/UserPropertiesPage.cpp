/*
 * Writes the detail form's values into an existing account and tells the administrator how it
 * went. The work is a read, a change and a write of the same level 3 record, so whatever the form
 * does not carry goes back as it was read. ReadAndWrite does this and returns two results, whether
 * the read worked and what the write answered. SaveUserProperties turns them into one pop-up, and
 * a failed read ends the save before any write is tried.
 */
#include "users/UserPropertiesPage.h"

#include "accounts/NetBuffer.h"
#include "accounts/WideString.h"
#include "admin/AdminExtension.h"
#include "pages/PopupDialog.h"

#include <array>
#include <string>

namespace
{
// The text for each result of the write, tested in this order. The success
// text names the account; the others stand alone.
struct CWriteOutcome
{
    NET_API_STATUS code;
    std::string_view text;
};

constexpr std::array kWriteOutcomes = {
    CWriteOutcome{ERROR_ACCESS_DENIED, "<BR>Access is denied.<BR><BR>"},
    CWriteOutcome{NERR_InvalidComputer, "<BR>An error has occured resolving the computer.<BR><BR>"},
    CWriteOutcome{
        NERR_NotPrimary,
        "<BR>The operation can only be performed on a primary domain controller.<BR><BR>"},
    CWriteOutcome{NERR_SpeGroupOp, "<BR>The operation cannot be performed on this group.<BR><BR>"},
    CWriteOutcome{
        NERR_LastAdmin,
        "<BR>The operation cannot be performed on the last Administrator account.<BR><BR>"},
    CWriteOutcome{NERR_BadPassword, "<BR>The password entered is invalid.<BR><BR>"},
    CWriteOutcome{NERR_PasswordTooShort, "<BR>The password entered is too short.<BR><BR>"},
    CWriteOutcome{NERR_UserNotFound, "<BR>Unable to find the user.<BR><BR>"},
};
// Covers codes without an entry in the table, so each result gets some text.
constexpr std::string_view kWriteOutcomeOther = "<BR>An unknown error has occured.<BR><BR>";

// Success is handled ahead of the table because its text has to be put together with the name;
// that is also why the function returns a string and not a view.
std::string WriteOutcomeText(NET_API_STATUS result, std::string_view username)
{
    if (result == NERR_Success)
        return "<BR>The user '" + std::string(username) + "' has been modified.<BR><BR>";
    for (const CWriteOutcome& outcome : kWriteOutcomes)
    {
        if (outcome.code == result)
            return std::string(outcome.text);
    }
    return std::string(kWriteOutcomeOther);
}

// "on" is what a browser sends for a ticked box without a VALUE. A cleared box is not sent, so an
// empty value counts as off, as does any other spelling such as "ON".
bool IsOn(std::string_view value)
{
    return value == "on";
}

// Forces the bit either way, so a cleared box removes an option that was set: 0x0203 with bit
// 0x0002 and set false gives 0x0201.
DWORD WithBit(DWORD flags, DWORD bit, bool set)
{
    return set ? (flags | bit) : (flags & ~bit);
}

// The form controls three option bits and UF_SCRIPT; a locked-out account
// whose box the administrator cleared is unlocked. Every other bit is kept
// as read, so the account type and anything the form cannot show survive.
DWORD SavedFlags(DWORD flagsRead, std::string_view cannotChangePass, std::string_view neverExpires,
                 std::string_view disabled, std::string_view lockedOut)
{
    // For example, 0x0211 read from a locked-out account, with disabled "on" and the other values
    // empty, becomes 0x0213 through UF_ACCOUNTDISABLE and then 0x0203 once UF_LOCKOUT is removed.
    DWORD flags = flagsRead | UF_SCRIPT;
    flags = WithBit(flags, UF_PASSWD_CANT_CHANGE, IsOn(cannotChangePass));
    flags = WithBit(flags, UF_DONT_EXPIRE_PASSWD, IsOn(neverExpires));
    flags = WithBit(flags, UF_ACCOUNTDISABLE, IsOn(disabled));
    // Not done through WithBit, because "on" must leave the bit as read and not set a lockout that
    // the account does not have.
    if (!IsOn(lockedOut))
        flags &= ~UF_LOCKOUT;
    return flags;
}

// The read and the write. The 16-bit copies and the record are released
// when this returns, before anyone looks at the result.
struct CSaveResult
{
    // To be tested first: when it is false no write took place, and the NERR_Success in write
    // means nothing.
    bool read;
    NET_API_STATUS write;
};

CSaveResult ReadAndWrite(std::string_view username, std::string_view fullname,
                         std::string_view description, std::string_view mustChangePass,
                         std::string_view cannotChangePass, std::string_view neverExpires,
                         std::string_view disabled, std::string_view lockedOut)
{
    CWideString wideName(username);
    CNetBuffer buffer;
    if (NetUserGetInfo(nullptr, wideName.Get(), 3, buffer.Receive()) != NERR_Success || !buffer)
        return {false, NERR_Success};
    // The record will hold bare pointers into these two copies, so they have to live until
    // NetUserSetInfo has returned.
    CWideString wideFullName(fullname);
    CWideString wideComment(description);
    USER_INFO_3& record = *buffer.As<USER_INFO_3>();
    // Replacing the pointers loses no memory: the old texts lie in the same block as the record
    // and are released with it.
    record.usri3_full_name = wideFullName.Get();
    record.usri3_comment = wideComment.Get();
    record.usri3_password_expired = IsOn(mustChangePass) ? 1 : 0;
    record.usri3_flags =
        SavedFlags(record.usri3_flags, cannotChangePass, neverExpires, disabled, lockedOut);
    // The record goes back at the level it was read. NetUserGetInfo leaves the password pointer
    // null, and a null there keeps the present password. The last argument is null, so the index
    // of a rejected field is not asked for.
    return {true, NetUserSetInfo(nullptr, wideName.Get(), 3, buffer.As<BYTE>(), nullptr)};
}
} // namespace

void CUserPropertiesPage::SaveUserProperties(CAdminExtension& extension, CRequestContext& ctxt,
                                             std::string_view username, std::string_view fullname,
                                             std::string_view description,
                                             std::string_view mustChangePass,
                                             std::string_view cannotChangePass,
                                             std::string_view neverExpires,
                                             std::string_view disabled, std::string_view lockedOut)
{
    CPopupDialog dialog;
    const CSaveResult result = ReadAndWrite(username, fullname, description, mustChangePass,
                                            cannotChangePass, neverExpires, disabled, lockedOut);
    if (!result.read)
    {
        // Leads to the list, because the detail page would have to read the same account again.
        dialog.OpenMessageDialog(ctxt, "Internal Error",
                                 "<BR>An error has occured getting user detail.<BR><BR>", "",
                                 "UserSelection", extension.GetDllName());
        return;
    }
    // A refused write takes this path too. The detail page reads the account afresh, so it shows
    // what is stored and not what was typed into the form.
    dialog.OpenMessageDialog(ctxt, "Create User", WriteOutcomeText(result.write, username),
                             username, "UserDetail", extension.GetDllName());
}
