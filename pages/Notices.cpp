#include "pages/Notices.h"

#include "extension/RequestContext.h"
#include "pages/PageSite.h"
#include "pages/PopupDialog.h"

void WriteNoScriptPage(IPageSite& site, CRequestContext& ctxt)
{
    site.BeginContent(ctxt);
    site.WriteHeader(ctxt, "JavaScript not enabled");
    ctxt.Write("<CENTER><P>Unable to process request, JavaScript must be enabled.</P>\r\n");
    ctxt.Write("<P>Please enable JavaScript and click your 'back' to continue.</P></CENTER>\r\n");
    site.FinishContent(ctxt);
}

void OpenUnderConstructionDialog(CRequestContext& ctxt, std::string_view dllName)
{
    CPopupDialog dialog;
    dialog.OpenMessageDialog(ctxt, "Under Construction",
                             "<BR>This area is currently under construction.<BR><BR>", "", "BACK",
                             dllName);
}
