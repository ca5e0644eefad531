// The commands of the pop-up window that show a message or ask a question;
// their pages are the pop-up dialog's.
#include "admin/AdminExtension.h"
#include "pages/PopupDialog.h"

void CAdminExtension::MakeDialog(CRequestContext& ctxt, std::string_view title,
                                 std::string_view text, std::string_view selection,
                                 std::string_view destination)
{
    CPopupDialog dialog;
    dialog.WriteMessagePage(PageSite(), ctxt, title, text, selection, destination);
}

void CAdminExtension::MakeConfirm(CRequestContext& ctxt, std::string_view title,
                                  std::string_view text, std::string_view selection,
                                  std::string_view destination)
{
    CPopupDialog dialog;
    dialog.WriteConfirmPage(PageSite(), ctxt, title, text, selection, destination);
}
