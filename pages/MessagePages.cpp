// The pages shown in the pop-up window: the message of "MakeDialog" and the
// question of "MakeConfirm".
#include "extension/RequestContext.h"
#include "extension/ServerBase.h"
#include "pages/Encoders.h"
#include "pages/PageHeader.h"
#include "pages/PageSite.h"
#include "pages/PopupDialog.h"
#include "platform/isapi/CommandKey.h"

namespace
{
// The line that loads the follow-up command into the main window.
void WriteFollowUp(CRequestContext& ctxt, std::string_view dllName, std::string_view destination,
                   std::string_view selection)
{
    // The path lands inside a single-quoted script string, hence ScriptEscape. The two values
    // after it need only URL encoding, which leaves no quote or backslash: "O'Neil & Co" becomes
    // "O%27Neil+%26+Co".
    ctxt.Write("\tthis.open('").Write(ScriptEscape(dllName));
    ctxt.Write("?" VARNHOLT_COMMAND_KEY "=").Write(UrlEncodeValue(destination));
    ctxt.Write("&Buffer=&Selection=").Write(UrlEncodeValue(selection));
    // The second argument of open is a window name: the address loads into the window that bears
    // it, or into a new one if there is none.
    ctxt.Write("', 'Iamtheparentwindow');\r\n");
}

// Leaves the second row's cell, the table and the CENTER open, so that the caller can put its
// buttons there; the caller must then write the closing tags.
void WriteMessageCell(CRequestContext& ctxt, std::string_view text)
{
    ctxt.Write("<CENTER><TABLE COLS=1 WIDTH='100%'>\r\n");
    ctxt.Write("<TR>\r\n");
    ctxt.Write("\t<TD ALIGN='CENTER'>\r\n");
    ctxt.Write(HtmlEscapeMessage(text));
    ctxt.Write("\t</TD>\r\n");
    ctxt.Write("</TR>\r\n");
    ctxt.Write("<TR>\r\n");
    ctxt.Write("\t<TD ALIGN='CENTER'>\r\n");
}
} // namespace

// Writes a message with one OK button, whose script acts on the main window and then closes the
// pop-up. BeginContent has to come before the first write and FinishContent after the last.
void CPopupDialog::WriteMessagePage(const CPageSite& site, CRequestContext& ctxt,
                                    std::string_view title, std::string_view text,
                                    std::string_view selection, std::string_view destination)
{
    site.server.BeginContent(ctxt);
    WritePageHeader(ctxt, title);
    WriteMessageCell(ctxt, text);
    ctxt.Write(
        "\t<FORM><INPUT TYPE='BUTTON' VALUE='     OK     ' onClick='Clicked();'></INPUT></FORM>\r\n");
    ctxt.Write("\t</TD>\r\n");
    ctxt.Write("</TR>\r\n");
    ctxt.Write("</TABLE></CENTER>\r\n");
    ctxt.Write("<SCRIPT>\r\n");
    ctxt.Write("function Clicked()\r\n");
    ctxt.Write("{\r\n");
    // "BACK" is no command: it returns the main window to its previous page, and selection goes
    // unused. Any other destination is sent as the command, together with selection.
    if (destination == "BACK")
    {
        // Opening an empty address under an existing window's name returns that window without
        // loading anything, so its history is still there to step back through.
        ctxt.Write("\tmain = this.open('', 'Iamtheparentwindow');\r\n");
        ctxt.Write("\tmain.history.back();\r\n");
    }
    else
        WriteFollowUp(ctxt, site.dllName, destination, selection);
    ctxt.Write("this.close();\r\n");
    ctxt.Write("}\r\n");
    ctxt.Write("</SCRIPT>\r\n");
    ctxt.Write("</CENTER>\r\n");
    site.server.FinishContent(ctxt);
}

// Writes a question with two buttons. OK loads destination into the main window, and here "BACK"
// has no special meaning; Cancel takes the main window one page back. Both then close the pop-up.
void CPopupDialog::WriteConfirmPage(const CPageSite& site, CRequestContext& ctxt,
                                    std::string_view title, std::string_view text,
                                    std::string_view selection, std::string_view destination)
{
    site.server.BeginContent(ctxt);
    WritePageHeader(ctxt, title);
    WriteMessageCell(ctxt, text);
    ctxt.Write("\t<FORM><TABLE COLS=2 WIDTH='100%'>\r\n");
    ctxt.Write("\t<TR>\r\n");
    ctxt.Write("\t\t<TD ALIGN='CENTER'>\r\n");
    ctxt.Write("\t\t<INPUT TYPE='BUTTON' VALUE='     OK     ' onClick='Ok();'></INPUT>\r\n");
    ctxt.Write("\t\t</TD>\r\n");
    ctxt.Write("\t\t<TD ALIGN='CENTER'>\r\n");
    ctxt.Write("\t\t<INPUT TYPE='BUTTON' VALUE='  Cancel   ' onClick='Cancel();'></INPUT>\r\n");
    ctxt.Write("\t\t</TD>\r\n");
    ctxt.Write("\t</TR></TABLE></FORM>\r\n");
    ctxt.Write("\t</TD>\r\n");
    ctxt.Write("</TR>\r\n");
    ctxt.Write("</TABLE></CENTER>\r\n");
    ctxt.Write("<SCRIPT>\r\n");
    ctxt.Write("function Cancel()\r\n");
    ctxt.Write("{\r\n");
    ctxt.Write("\tmain = this.open('', 'Iamtheparentwindow');\r\n");
    ctxt.Write("\tmain.history.back();\r\n");
    ctxt.Write("\tthis.close();\r\n");
    ctxt.Write("}\r\n");
    ctxt.Write("function Ok()\r\n");
    ctxt.Write("{\r\n");
    // Both values are fixed in the script when the page is written, but the command is requested
    // only once OK is clicked.
    WriteFollowUp(ctxt, site.dllName, destination, selection);
    ctxt.Write("\tthis.close();\r\n");
    ctxt.Write("}\r\n");
    ctxt.Write("</SCRIPT>\r\n");
    ctxt.Write("</CENTER>\r\n");
    site.server.FinishContent(ctxt);
}
