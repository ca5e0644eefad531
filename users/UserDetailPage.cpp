/*
 * Answers a request for one account with an HTML form that shows its data and offers the actions
 * on it. The account is read from the system into the page's members first, and the body is then
 * built from those members alone, so LoadUser has to succeed before BuildUserDetailBody has
 * anything to show. Nothing is written until the read has succeeded, which leaves a failure free
 * to answer with a pop-up instead. The form goes to UserDetailOption, with a script putting the
 * clicked button's action word into the hidden "Selection" field.
 */
#include "users/UserDetailPage.h"

#include "accounts/NetBuffer.h"
#include "accounts/StoreText.h"
#include "accounts/WideString.h"
#include "admin/AdminExtension.h"
#include "extension/HtmlEscape.h"
#include "pages/Encoders.h"
#include "pages/PopupDialog.h"
#include "platform/isapi/CommandKey.h"
#include "users/OptionScripts.h"

namespace
{
// Ends one row and starts the next, so the first row is opened and the last one closed by hand in
// BuildUserDetailBody.
constexpr std::string_view kRowBreak = "</TR>\r\n<TR>\r\n";
constexpr std::string_view kBoxCellStart =
    "\t<TD COLSPAN='1' ALIGN='RIGHT'><INPUT TYPE='CHECKBOX' ";

// The trailing space keeps the word apart from the NAME attribute that follows it in the tag.
std::string_view Checked(std::int32_t option)
{
    return option != 0 ? "CHECKED " : "";
}

// Reduces a flag to 0 or 1, whatever its position: flags 0x0210 tested for 0x0010 give 1, not 16.
std::int32_t Bit(DWORD flags, DWORD bit)
{
    return (flags & bit) != 0 ? 1 : 0;
}

} // namespace

// Here selection carries the account name that the list page's script filled in. The list's hidden
// field starts as "VOID", so that word arriving means no script ran, and it is answered with the
// notice instead of being looked up as a name.
void CAdminExtension::UserDetail(CRequestContext& ctxt, std::string_view,
                                 std::string_view selection)
{
    CUserDetailPage page;
    if (selection == "VOID")
    {
        WriteNoScriptNotice(ctxt);
        return;
    }
    page.ShowUserDetail(*this, ctxt, selection);
}

void CUserDetailPage::ShowUserDetail(CAdminExtension& extension, CRequestContext& ctxt,
                                     std::string_view userName)
{
    // An unknown account and a failed read are not told apart; both lead back to the list, since
    // there is no detail to show.
    if (!LoadUser(CWideString(userName)))
    {
        CPopupDialog dialog;
        dialog.OpenMessageDialog(ctxt, "Internal Error",
                                 "<BR>An error has occured getting user detail.<BR><BR>", "",
                                 "UserSelection", extension.GetDllName());
        return;
    }
    extension.BeginContent(ctxt);
    extension.WriteHeader(ctxt, "Detailed user information");
    ctxt.Write(BuildUserDetailBody(extension.GetDllName()));
    extension.FinishContent(ctxt);
}

bool CUserDetailPage::LoadUser(CWideString name)
{
    CNetBuffer buffer;
    // The null server name means the local computer. Level 3 makes the system return a
    // USER_INFO_3, so the level and the type used in the cast below must change together.
    const NET_API_STATUS result = NetUserGetInfo(nullptr, name.Get(), 3, buffer.Receive());
    // The second test catches a success that delivered no record, which would otherwise be
    // dereferenced.
    if (result != NERR_Success || !buffer)
        return false;
    FillFrom(*buffer.As<const USER_INFO_3>());
    return true;
}

// Converts the texts into the page's own strings, so the members stay valid after LoadUser's
// buffer is gone.
void CUserDetailPage::FillFrom(const USER_INFO_3& record)
{
    userName = StoreTextToAnsi(record.usri3_name);
    fullName = StoreTextToAnsi(record.usri3_full_name);
    comment = StoreTextToAnsi(record.usri3_comment);
    // The must-change state has a field of its own in the record, while the other four options are
    // bits of usri3_flags.
    mustChangePassword = record.usri3_password_expired != 0 ? 1 : 0;
    cannotChangePassword = Bit(record.usri3_flags, UF_PASSWD_CANT_CHANGE);
    passwordNeverExpires = Bit(record.usri3_flags, UF_DONT_EXPIRE_PASSWD);
    accountDisabled = Bit(record.usri3_flags, UF_ACCOUNTDISABLE);
    accountLockedOut = Bit(record.usri3_flags, UF_LOCKOUT);
}

// Each table row holds a piece of account data on the left and an action button on the right,
// which is why unrelated buttons stand between the options. The text is escaped as it is added,
// and the members keep the raw values.
std::string CUserDetailPage::BuildUserDetailBody(std::string_view path) const
{
    const std::string action = HtmlEscape(path);
    const std::string name = HtmlEscape(userName);
    std::string body;
    body += "<CENTER>\r\n";
    body += "<FORM NAME='MainForm' METHOD='GET' ACTION='" + action + "'>\r\n";
    body += "<INPUT TYPE='HIDDEN' NAME='" VARNHOLT_COMMAND_KEY
            "' VALUE='UserDetailOption'></INPUT>\r\n";
    body += "<INPUT TYPE='HIDDEN' NAME='Buffer' VALUE='UserDetail'></INPUT>\r\n";
    // The value sent by a browser that runs no script; the router answers it with the no-script
    // notice. The script at the end of the body empties it.
    body += "<INPUT TYPE='HIDDEN' NAME='Selection' VALUE='VOID'></INPUT>\r\n";
    // The name is shown as plain text, which a form does not send, so this hidden field tells the
    // router which account is meant.
    body += "<INPUT TYPE='HIDDEN' NAME='Username' VALUE=\"" + name + "\"></INPUT>\r\n";
    body += "<TABLE CELLPADDING='3' COLS=20 WIDTH='100%' >\r\n";
    body += "<TR>\r\n";

    body += "\t<TD COLSPAN='2' ALIGN='RIGHT'>Username:</TD>\r\n";
    body += "\t<TD COLSPAN='10' ALIGN='LEFT'>" + name + "</TD>\r\n";
    body +=
        "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='Save Change ' onClick='SetMe(\"save\");'></INPUT></TD>\r\n";
    body += kRowBreak;

    body += "\t<TD COLSPAN='2' ALIGN='RIGHT'>Full Name:</TD>\r\n";
    body +=
        "\t<TD COLSPAN='10' ALIGN='LEFT'><INPUT TYPE='TEXT' SIZE='40' NAME='Fullname' VALUE=\"" +
        HtmlEscape(fullName) + "\"></INPUT></TD>\r\n";
    body +=
        "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE=' Create User  ' onClick='SetMe(\"create\");'></INPUT></TD>\r\n";
    body += kRowBreak;

    body += "\t<TD COLSPAN='2' ALIGN='RIGHT'>Description:</TD>\r\n";
    body +=
        "\t<TD COLSPAN='10' ALIGN='LEFT'><INPUT Type='TEXT' SIZE='40' NAME='Description' VALUE=\"" +
        HtmlEscape(comment) + "\"></INPUT></TD>\r\n";
    body +=
        "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='  Delete user  ' onClick='SetMe(\"delete\");'></INPUT></TD>\r\n";
    body += kRowBreak;

    body += "\t<TD COLSPAN='2'></TD>\r\n";
    body += kRowBreak;

    // The option boxes are put together from three pieces, giving for a set option INPUT
    // TYPE='CHECKBOX' CHECKED NAME='MustChangePass'. They have no VALUE, so a browser sends "on"
    // for a ticked box and leaves a cleared one out, which is what the save action tests for.
    body += kBoxCellStart;
    body += Checked(mustChangePassword);
    body += "NAME='MustChangePass' onClick='MustChange();'></INPUT></TD>\r\n";
    body += "\t<TD COLSPAN='11' ALIGN='LEFT'>User must change password at next logon.</TD>\r\n";
    body +=
        "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='       Hours       ' onClick='SetMe(\"hours\");'></INPUT></TD>\r\n";
    body += kRowBreak;

    body += kBoxCellStart;
    body += Checked(cannotChangePassword);
    body += "NAME='CannotChangePass' onClick='CannotChange();'></INPUT></TD>\r\n";
    body += "\t<TD COLSPAN='11' ALIGN='LEFT'>User Cannot change password.</TD>\r\n";
    body +=
        "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='      Groups      ' onClick='SetMe(\"groups\");'></INPUT></TD>\r\n";
    body += kRowBreak;

    body += kBoxCellStart;
    body += Checked(passwordNeverExpires);
    body += "NAME='NeverExpires' onClick='NeverExpire();'></INPUT></TD>\r\n";
    body += "\t<TD COLSPAN='11' ALIGN='LEFT'>Password never expires.</TD>\r\n";
    body +=
        "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='     Account      ' onClick='SetMe(\"account\");'></INPUT></TD>\r\n";
    body += kRowBreak;

    body += kBoxCellStart;
    body += Checked(accountDisabled);
    body += "NAME='Disabled'></INPUT></TD>\r\n";
    body += "\t<TD COLSPAN='11' ALIGN='LEFT'>Account disabled.</TD>\r\n";
    body +=
        "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='     Logon to     ' onClick='SetMe(\"logonto\");'></INPUT></TD>\r\n";
    body += kRowBreak;

    body += "\t<TD COLSPAN='1' ALIGN='RIGHT'>";
    // The box appears for a locked-out account alone, so the form can lift a lockout but not
    // impose one. Without the box no "LockedOut" is sent, and the save then clears a bit that was
    // already clear when the page was built.
    if (accountLockedOut != 0)
        body += "<INPUT TYPE='CHECKBOX' CHECKED NAME='LockedOut'></INPUT>";
    body += "</TD>\r\n";
    body += "\t<TD COLSPAN='11' ALIGN='LEFT'>Account ";
    if (accountLockedOut == 0)
        body += "not ";
    body += "locked out.</TD>\r\n";
    body +=
        "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='   Password    ' onClick='SetMe(\"password\");'></INPUT></TD>\r\n";
    body += kRowBreak;

    body += "\t<TD COLSPAN='12'></TD>\r\n";
    body +=
        "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='Dialin Access' onClick='SetMe(\"dialin\");'></INPUT></TD>\r\n";
    body += kRowBreak;

    body += "\t<TD COLSPAN='12' ALIGN='LEFT'>\r\n";
    // The path sits in a script string inside an HTML attribute. The browser undoes the HTML
    // escaping first and the script escaping second, so they are applied in the opposite order:
    // ScriptEscape inside, HtmlEscape outside.
    body +=
        "\t<INPUT TYPE='BUTTON' WIDTH='150%' VALUE='        Back        ' onClick='location=\"" +
        HtmlEscape(ScriptEscape(path)) + "?" VARNHOLT_COMMAND_KEY "=UserSelection\";'></INPUT>\r\n";
    body += "\t<INPUT TYPE='RESET' WIDTH='150%' VALUE='Reset Values '></INPUT>\r\n";
    body += "\t</TD>\r\n";
    body += "\t<TD COLSPAN='2' ALIGN='CENTER'>\r\n";
    body +=
        "\t<INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='       Profile       ' onClick='SetMe(\"profile\");'></INPUT>\r\n";
    body += "\t</TD>\r\n";
    body += "</TR>\r\n";

    body += "</TABLE>\r\n";
    body += "</FORM>\r\n";
    body += "</CENTER>\r\n";

    // The script has to follow the form, because its first statements run while the page loads and
    // need MainForm to exist. The reset drops values a browser may have restored from an earlier
    // visit, so the boxes and texts show what was just read.
    body += "<SCRIPT>\r\n";
    body += "document.MainForm.reset();\r\n";
    body += "document.MainForm.Selection.value = '';\r\n";
    body += "function SetMe(text)\r\n";
    body += "{\r\n";
    // Runs in a button's onClick, which comes before the submission, so the word travels with the
    // same request.
    body += "\tthis.document.MainForm.Selection.value = text;\r\n";
    body += "}\r\n";
    body += kOptionBoxScripts;
    body += "</SCRIPT>\r\n";
    return body;
}
