/*
 * Answers the form submitted by the group list: the scope in buffer and the group in selection
 * decide which notice or message pop-up becomes the response.
 */
#include "groups/GroupDetailPage.h"

#include "admin/AdminExtension.h"
#include "pages/PopupDialog.h"

// The VOID test has to come first, because an untouched form has VOID in buffer too and would
// otherwise end in the "Unrecognised request" pop-up. The scopes are compared exactly, so "local"
// lands there as well.
void CAdminExtension::GroupDetail(CRequestContext& ctxt, std::string_view buffer,
                                  std::string_view selection)
{
    CGroupDetailPage page;
    // The list's form still holds its initial "VOID" when the browser ran none
    // of its scripts.
    if (selection == "VOID")
        WriteNoScriptNotice(ctxt);
    else if (buffer == "Local")
        page.ReportGroupDetail(*this, ctxt, selection);
    else if (buffer == "Global")
        OpenUnderConstructionNotice(ctxt);
    else
    {
        CPopupDialog dialog;
        dialog.OpenMessageDialog(ctxt, "Unrecognised request",
                                 "<BR>Unable to recognise the request made.<BR><BR>", "", "BACK",
                                 GetDllName());
    }
}

void CGroupDetailPage::ReportGroupDetail(CAdminExtension& extension, CRequestContext& ctxt,
                                         std::string_view)
{
    CPopupDialog dialog;
    dialog.OpenMessageDialog(ctxt, "Internal Error",
                             "<BR>An error has occured getting group detail.<BR><BR>", "",
                             "GroupSelection", extension.GetDllName());
}
