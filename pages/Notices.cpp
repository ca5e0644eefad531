/*
 * Produces two fixed responses: a full page, which the server's begin and finish calls must
 * enclose, and a pop-up launch script, which is written without that frame.
 */
#include "pages/Notices.h"

#include "extension/RequestContext.h"
#include "extension/ServerBase.h"
#include "pages/PageHeader.h"
#include "pages/PageSite.h"
#include "pages/PopupDialog.h"

void WriteNoScriptPage(const CPageSite& site, CRequestContext& ctxt)
{
    site.server.BeginContent(ctxt);
    WritePageHeader(ctxt, "JavaScript not enabled");
    ctxt.Write("<CENTER><P>Unable to process request, JavaScript must be enabled.</P>\r\n");
    ctxt.Write("<P>Please enable JavaScript and click your 'back' to continue.</P></CENTER>\r\n");
    site.server.FinishContent(ctxt);
}

void OpenUnderConstructionDialog(CRequestContext& ctxt, std::string_view dllName)
{
    CPopupDialog dialog;
    // The empty selection still travels in the pop-up's URL, as "Selection=" with nothing after
    // it.
    dialog.OpenMessageDialog(ctxt, "Under Construction",
                             "<BR>This area is currently under construction.<BR><BR>", "", "BACK",
                             dllName);
}
