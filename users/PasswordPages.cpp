// The pages of the password pop-up: the entry form of "MakePassword", and
// the two answers of "CheckPassword" (the hand-over to the main window, or
// the mismatch page). The entry form posts to the pop-up's own URL and the
// hand-over posts into the main window, so a password never stands in a URL.
#include "admin/AdminExtension.h"
#include "extension/ServerBase.h"
#include "pages/Encoders.h"
#include "pages/PageHeader.h"
#include "pages/PageSite.h"
#include "pages/PopupDialog.h"
#include "platform/isapi/CommandKey.h"

void CAdminExtension::MakePassword(CRequestContext& ctxt, std::string_view title,
                                   std::string_view text, std::string_view selection,
                                   std::string_view destination)
{
    CPopupDialog dialog;
    dialog.WritePasswordPage(PageSite(), ctxt, title, text, selection, destination);
}

// Takes destination before selection, the reverse of MakePassword. Both are string views, so a
// swapped pair would still compile.
void CAdminExtension::CheckPassword(CRequestContext& ctxt, std::string_view destination,
                                    std::string_view selection, std::string_view password1,
                                    std::string_view password2)
{
    CPopupDialog dialog;
    dialog.CheckPasswords(PageSite(), ctxt, destination, selection, password1, password2);
}

namespace
{
// Writes one centred table row around field. The markup goes out unescaped, so field must be
// finished HTML and not request data.
void WritePasswordRow(CRequestContext& ctxt, const char* field)
{
    ctxt.Write("<TR>\r\n");
    ctxt.Write("\t<TD ALIGN='CENTER'>\r\n");
    ctxt.Write(field);
    ctxt.Write("\t</TD>\r\n");
    ctxt.Write("</TR>\r\n");
}

// Only value is escaped; name is written as it stands and must be a fixed field name.
void WriteHiddenField(CRequestContext& ctxt, std::string_view name, std::string_view value)
{
    ctxt.Write("<INPUT TYPE='HIDDEN' NAME='").Write(name).Write("' VALUE='");
    ctxt.Write(HtmlEscape(value));
    ctxt.Write("'></INPUT>\r\n");
}

// Passes the accepted password from the pop-up to the main window. The page shows nothing to fill
// in: its script submits the hidden form at once, and TARGET makes the answer load in the window
// called 'Iamtheparentwindow' instead of the pop-up.
void WriteHandOverPage(const CPageSite& site, CRequestContext& ctxt, std::string_view destination,
                       std::string_view selection, std::string_view password)
{
    site.server.BeginContent(ctxt);
    WritePageHeader(ctxt, "");
    ctxt.Write("<FORM NAME='MainForm' METHOD='POST' TARGET='Iamtheparentwindow' ACTION='");
    ctxt.Write(HtmlEscape(site.dllName));
    ctxt.Write("'>\r\n");
    // The destination given when the pop-up was opened becomes the command of this post. With
    // "ChangePassword", the Buffer and Selection fields below arrive as that method's password and
    // account name.
    WriteHiddenField(ctxt, VARNHOLT_COMMAND_KEY, destination);
    WriteHiddenField(ctxt, "Buffer", password);
    WriteHiddenField(ctxt, "Selection", selection);
    ctxt.Write("</FORM>\r\n");
    ctxt.Write("<SCRIPT>\r\n");
    // The submit has to come before the close, because closing the pop-up first would take the
    // form away with it.
    ctxt.Write("document.MainForm.submit();\r\n");
    ctxt.Write("this.close();\r\n");
    ctxt.Write("</SCRIPT>\r\n");
    site.server.FinishContent(ctxt);
}

// Sends no command and changes nothing. Its button steps back in the pop-up's history to the entry
// form, whose script clears both fields for another try.
void WriteMismatchPage(const CPageSite& site, CRequestContext& ctxt)
{
    site.server.BeginContent(ctxt);
    WritePageHeader(ctxt, "Password Mismatch");
    ctxt.Write("<CENTER><BR>The passwords you entered don't match.\r\n");
    ctxt.Write("<BR>Please try again.<BR><BR>\r\n");
    ctxt.Write("<FORM NAME='MainForm'>\r\n");
    ctxt.Write(
        "<INPUT TYPE='BUTTON' VALUE='     OK     ' onClick='self.history.back();'></INPUT>\r\n");
    ctxt.Write("</FORM></CENTER>\r\n");
    site.server.FinishContent(ctxt);
}
} // namespace

// Builds the entry form. Destination and selection are not used here; they ride along as hidden
// fields so that CheckPassword gets them back with the two entries and can pass them to the main
// window.
void CPopupDialog::WritePasswordPage(const CPageSite& site, CRequestContext& ctxt,
                                     std::string_view title, std::string_view text,
                                     std::string_view selection, std::string_view destination)
{
    site.server.BeginContent(ctxt);
    WritePageHeader(ctxt, title);
    // A form without an ACTION posts to the address of the page that holds it, so the command in
    // the body, not the URL, has to tell the server that this is the check.
    ctxt.Write("<CENTER><FORM NAME='MainForm' METHOD='POST'>");
    ctxt.Write("<TABLE COLS=1 WIDTH='100%'>\r\n");
    // The command comes first so that the posted body begins with it.
    ctxt.Write("<INPUT TYPE='HIDDEN' NAME='" VARNHOLT_COMMAND_KEY
               "' VALUE='CheckPassword'></INPUT>\r\n");
    ctxt.Write("<INPUT TYPE='HIDDEN' NAME='Destination' VALUE='");
    ctxt.Write(HtmlEscape(destination));
    ctxt.Write("'></INPUT>\r\n");
    ctxt.Write("<INPUT TYPE='HIDDEN' NAME='Selection' VALUE=\"");
    ctxt.Write(HtmlEscape(selection));
    ctxt.Write("\"></INPUT>\r\n");
    ctxt.Write("<TR>\r\n");
    ctxt.Write("\t<TD ALIGN='CENTER'>\r\n");
    ctxt.Write(HtmlEscapeMessage(text));
    ctxt.Write("\t</TD>\r\n");
    ctxt.Write("</TR>\r\n");
    WritePasswordRow(
        ctxt, "\t<INPUT TYPE='PASSWORD' SIZE='18' MAXLENGTH='14' NAME='Password1'></INPUT>\r\n");
    WritePasswordRow(
        ctxt, "\t<INPUT TYPE='PASSWORD' SIZE='18' MAXLENGTH='14' NAME='Password2'></INPUT>\r\n");
    ctxt.Write("<TR>\r\n");
    ctxt.Write("\t<TD ALIGN='CENTER'>\r\n");
    ctxt.Write("\t<TABLE COLS=2 WIDTH='100%'>\r\n");
    ctxt.Write("\t<TR>\r\n");
    ctxt.Write("\t\t<TD ALIGN='CENTER'>\r\n");
    ctxt.Write("\t\t<INPUT TYPE='SUBMIT' VALUE='     OK     '></INPUT>\r\n");
    ctxt.Write("\t\t</TD>\r\n");
    ctxt.Write("\t\t<TD ALIGN='CENTER'>\r\n");
    ctxt.Write("\t\t<INPUT TYPE='BUTTON' VALUE='  Cancel   ' onClick='Cancel();'></INPUT>\r\n");
    ctxt.Write("\t\t</TD>\r\n");
    ctxt.Write("\t</TR>\r\n");
    ctxt.Write("\t</TABLE>\r\n");
    ctxt.Write("\t</TD>\r\n");
    ctxt.Write("</TR>\r\n");
    ctxt.Write("</TABLE></FORM></CENTER>\r\n");
    ctxt.Write("<SCRIPT>\r\n");
    // Runs also when the page is shown again by going back, so the fields
    // are always empty.
    ctxt.Write("document.MainForm.reset();\r\n");
    ctxt.Write("function Cancel()\r\n");
    ctxt.Write("{\r\n");
    // Opening an empty address under an existing window name returns that window without loading
    // anything into it. The main window is then sent back one page, away from the script that
    // launched the pop-up, before the pop-up closes itself.
    ctxt.Write("\tmain = this.open('', 'Iamtheparentwindow');\r\n");
    ctxt.Write("\tmain.history.back();\r\n");
    ctxt.Write("\tthis.close();\r\n");
    ctxt.Write("}\r\n");
    ctxt.Write("</SCRIPT>\r\n");
    site.server.FinishContent(ctxt);
}

void CPopupDialog::CheckPasswords(const CPageSite& site, CRequestContext& ctxt,
                                  std::string_view destination, std::string_view selection,
                                  std::string_view password1, std::string_view password2)
{
    // The comparison is exact, byte by byte: "Secret" and "secret" give the mismatch page, and two
    // empty entries count as equal. Either copy could be handed over, since they are identical at
    // this point. No account is touched here; the store is called only once the main window runs
    // the destination command.
    if (password1 == password2)
        WriteHandOverPage(site, ctxt, destination, selection, password1);
    else
        WriteMismatchPage(site, ctxt);
}
