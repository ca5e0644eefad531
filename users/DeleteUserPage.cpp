/*
 * Asks for confirmation before an account is removed, then deletes it in a separate request and
 * turns the result code into a message pop-up. ConfirmDelete only hands the pop-up "DeleteUser" as
 * its follow-up command. CAdminExtension::DeleteUser then makes a page object of its own and
 * passes the selection on as the account name. The page objects keep nothing between the two
 * requests, so the name has to travel with the pop-up.
 */
#include "users/DeleteUserPage.h"

#include "accounts/WideString.h"
#include "admin/AdminExtension.h"
#include "pages/PopupDialog.h"
#include "users/Outcomes.h"

void CAdminExtension::DeleteUser(CRequestContext& ctxt, std::string_view /*buffer*/,
                                 std::string_view selection)
{
    CDeleteUserPage page;
    page.DeleteAccount(*this, ctxt, selection);
}

void CDeleteUserPage::ConfirmDelete(CAdminExtension& extension, CRequestContext& ctxt,
                                    std::string_view name)
{
    const CMessage question{"<BR>Are you sure you want to delete '", "'?<BR><BR>"};
    CPopupDialog dialog;
    dialog.OpenConfirmDialog(ctxt, "Confirm Delete", question.Compose(name), name, "DeleteUser",
                             extension.GetDllName());
}

namespace
{
struct CDeleteOutcome
{
    NET_API_STATUS code;
    const char* destination;
    CMessage message;
};

// Success goes on to "UserSelection", since the name no longer has details to show; the failure
// rows go to "UserDetail". Only the success text has a second part, so Compose leaves the name out
// of the others.
constexpr std::array kDeleteOutcomes = {
    CDeleteOutcome{
        NERR_Success, "UserSelection", {"<BR>The user '", "' has been deleted.<BR><BR>"}},
    CDeleteOutcome{ERROR_ACCESS_DENIED, "UserDetail", {"<BR>Access is denied.<BR><BR>"}},
    CDeleteOutcome{
        NERR_UserNotFound, "UserDetail", {"<BR>The selected user is not found.<BR><BR>"}},
    CDeleteOutcome{NERR_NotPrimary,
                   "UserDetail",
                   {"<BR>This operation is only allowed on a primary domain controller.<BR><BR>"}},
    CDeleteOutcome{NERR_InvalidComputer,
                   "UserDetail",
                   {"<BR>An error has occured locating the computer.<BR><BR>"}},
};
// The 0 here is never compared: FindOutcome returns this row only when the table has no match, and
// a real 0 has already matched NERR_Success.
constexpr CDeleteOutcome kOtherDeleteOutcome{
    0, "UserDetail", {"<BR>An unknown error has occured.<BR><BR>"}};
} // namespace

void CDeleteUserPage::DeleteAccount(CAdminExtension& extension, CRequestContext& ctxt,
                                    std::string_view name)
{
    NET_API_STATUS code;
    {
        const CWideString wideName(name);
        code = NetUserDel(nullptr, wideName.Get());
    }
    const CDeleteOutcome& outcome = FindOutcome(kDeleteOutcomes, code, kOtherDeleteOutcome);
    CPopupDialog dialog;
    dialog.OpenMessageDialog(ctxt, "Delete User", outcome.message.Compose(name), name,
                             outcome.destination, extension.GetDllName());
}
