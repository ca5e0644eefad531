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
    const SMessage question{"<BR>Are you sure you want to delete '", "'?<BR><BR>"};
    CPopupDialog dialog;
    dialog.OpenConfirmDialog(ctxt, "Confirm Delete", question.Compose(name), name, "DeleteUser",
                             extension.GetDllName());
}

namespace
{
struct SDeleteOutcome
{
    NET_API_STATUS Code;
    const char* Destination;
    SMessage Message;
};

constexpr std::array kDeleteOutcomes = {
    SDeleteOutcome{
        NERR_Success, "UserSelection", {"<BR>The user '", "' has been deleted.<BR><BR>"}},
    SDeleteOutcome{ERROR_ACCESS_DENIED, "UserDetail", {"<BR>Access is denied.<BR><BR>"}},
    SDeleteOutcome{
        NERR_UserNotFound, "UserDetail", {"<BR>The selected user is not found.<BR><BR>"}},
    SDeleteOutcome{NERR_NotPrimary,
                   "UserDetail",
                   {"<BR>This operation is only allowed on a primary domain controller.<BR><BR>"}},
    SDeleteOutcome{NERR_InvalidComputer,
                   "UserDetail",
                   {"<BR>An error has occured locating the computer.<BR><BR>"}},
};
constexpr SDeleteOutcome kOtherDeleteOutcome{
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
    const SDeleteOutcome& outcome = FindOutcome(kDeleteOutcomes, code, kOtherDeleteOutcome);
    CPopupDialog dialog;
    dialog.OpenMessageDialog(ctxt, "Delete User", outcome.Message.Compose(name), name,
                             outcome.Destination, extension.GetDllName());
}
