// The launch scripts that open a pop-up dialog.
#include "extension/RequestContext.h"
#include "pages/Encoders.h"
#include "pages/PopupDialog.h"
#include "platform/isapi/CommandKey.h"

// Writes the script for all three launchers, which differ only in the command they pass. The path
// is escaped for the quoted script string around it, while the four values are URL-encoded so that
// an "&" inside one cannot start a new parameter. The command is written as it stands, so it must
// be a plain word that needs neither.
void CPopupDialog::OpenDialog(CRequestContext& ctxt, std::string_view command,
                              std::string_view title, std::string_view text,
                              std::string_view selection, std::string_view destination,
                              std::string_view dllName)
{
    ctxt.Write("<SCRIPT>\r\n");
    ctxt.Write("var top = 200;\r\n");
    ctxt.Write("var left = 200;\r\n");
    // Named before the pop-up opens, so that a page in the pop-up can address this window by name.
    ctxt.Write("this.name='Iamtheparentwindow';\r\n");
    ctxt.Write("var child = this.open('");
    ctxt.Write(ScriptEscape(dllName));
    // The key is a macro so that it joins the literals beside it; a message dialog gets
    // "?MfcISAPICommand=MakeDialog&".
    ctxt.Write("?" VARNHOLT_COMMAND_KEY "=").Write(command).Write("&");
    ctxt.Write("Title=").Write(UrlEncodeValue(title));
    ctxt.Write("&Text=").Write(UrlEncodeValue(text));
    ctxt.Write("&Selection=").Write(UrlEncodeValue(selection));
    ctxt.Write("&Destination=").Write(UrlEncodeValue(destination));
    // The leading quote closes the URL string. Because the window name is fixed, a second launch
    // loads into a pop-up that is still open.
    ctxt.Write("','confirmdialog', 'directories=0,location=0,menubar=0,width=400,height=150,"
               "top=' + top + ',left=' + left);\r\n");
    ctxt.Write("</SCRIPT>\r\n");
}

void CPopupDialog::OpenMessageDialog(CRequestContext& ctxt, std::string_view title,
                                     std::string_view text, std::string_view selection,
                                     std::string_view destination, std::string_view dllName)
{
    OpenDialog(ctxt, "MakeDialog", title, text, selection, destination, dllName);
}

void CPopupDialog::OpenConfirmDialog(CRequestContext& ctxt, std::string_view title,
                                     std::string_view text, std::string_view selection,
                                     std::string_view destination, std::string_view dllName)
{
    OpenDialog(ctxt, "MakeConfirm", title, text, selection, destination, dllName);
}

void CPopupDialog::OpenPasswordDialog(CRequestContext& ctxt, std::string_view title,
                                      std::string_view text, std::string_view selection,
                                      std::string_view destination, std::string_view dllName)
{
    OpenDialog(ctxt, "MakePassword", title, text, selection, destination, dllName);
}
