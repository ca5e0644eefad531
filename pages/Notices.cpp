// The two fixed notices: a page for browsers that run no scripts, and the
// pop-up for areas that have no function yet.
#include "extension/AdminExtension.h"
#include "pages/PopupDialog.h"

void CAdminExtension::WriteNoScriptNotice(CRequestContext& ctxt)
{
    BeginContent(ctxt);
    WriteHeader(ctxt, "JavaScript not enabled");
    ctxt.Write("<CENTER><P>Unable to process request, JavaScript must be enabled.</P>\r\n");
    ctxt.Write("<P>Please enable JavaScript and click your 'back' to continue.</P></CENTER>\r\n");
    FinishContent(ctxt);
}

void CAdminExtension::OpenUnderConstructionNotice(CRequestContext& ctxt)
{
    CPopupDialog dialog;
    dialog.OpenMessageDialog(ctxt, "Under Construction",
                             "<BR>This area is currently under construction.<BR><BR>", "", "BACK",
                             GetDllName());
}
