#include "users/CreateUserPage.h"

#include "accounts/NetBuffer.h"
#include "accounts/WideString.h"
#include "admin/AdminExtension.h"
#include "extension/AnsiScan.h"
#include "extension/HtmlEscape.h"
#include "pages/PopupDialog.h"
#include "platform/isapi/CommandKey.h"
#include "platform/netapi/AnsiCodePage.h"
#include "users/OptionScripts.h"
#include "users/Outcomes.h"

#include <string>

void CCreateUserPage::WriteCreateForm(CAdminExtension& extension, CRequestContext& ctxt,
                                      std::string_view buffer)
{
    extension.BeginContent(ctxt);
    extension.WriteHeader(ctxt, "Create user profile");
    ctxt.Write(BuildCreateForm(extension.GetDllName(), buffer));
    extension.FinishContent(ctxt);
}

std::string CCreateUserPage::BuildCreateForm(std::string_view path, std::string_view buffer)
{
    static constexpr const char* kRowBreak = "</TR>\r\n<TR>\r\n";
    std::string body;
    body += "<CENTER>\r\n";
    body += "<FORM NAME='MainForm' METHOD='GET' ACTION='" + HtmlEscape(path) + "'>\r\n";
    body += "<INPUT TYPE='HIDDEN' NAME='" VARNHOLT_COMMAND_KEY
            "' VALUE='UserDetailOption'></INPUT>\r\n";
    body += "<INPUT TYPE='HIDDEN' NAME='Buffer' VALUE='" + HtmlEscape(buffer) + "'></INPUT>\r\n";
    body += "<INPUT TYPE='HIDDEN' NAME='Selection' VALUE='VOID'></INPUT>\r\n";
    body += "<TABLE CELLPADDING='3' COLS=20>\r\n";
    body += "<CAPTION><FONT SIZE+=1>Create a new User:</FONT></CAPTION>\r\n";
    body += "<TR>\r\n";
    body += "\t<TD COLSPAN='2' ALIGN='RIGHT'>Username:</TD>\r\n";
    body +=
        "\t<TD COLSPAN='10' ALIGN='LEFT'><INPUT TYPE='TEXT' SIZE='40' NAME='Username'></INPUT></TD>\r\n";
    body +=
        "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='Save Change '></INPUT></TD>\r\n";
    body += kRowBreak;
    body += "\t<TD COLSPAN='2' ALIGN='RIGHT'>Full Name:</TD>\r\n";
    body +=
        "\t<TD COLSPAN='10' ALIGN='LEFT'><INPUT TYPE='TEXT' SIZE='40' NAME='Fullname'></INPUT></TD>\r\n";
    body +=
        "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='RESET' WIDTH='150%' VALUE='Reset Values '></INPUT></TD>\r\n";
    body += kRowBreak;
    body += "\t<TD COLSPAN='2' ALIGN='RIGHT'>Description:</TD>\r\n";
    body +=
        "\t<TD COLSPAN='10' ALIGN='LEFT'><INPUT Type='TEXT' SIZE='40' NAME='Description'></INPUT></TD>\r\n";
    body += kRowBreak;
    body += "\t<TD COLSPAN='2'></TD>\r\n";
    body += kRowBreak;
    body +=
        "\t<TD COLSPAN='1' ALIGN='RIGHT'><INPUT TYPE='CHECKBOX' CHECKED NAME='MustChangePass' onClick='MustChange();'></TD>\r\n";
    body += "\t<TD COLSPAN='11' ALIGN='LEFT'>User must change password at next logon.</TD>\r\n";
    body += kRowBreak;
    body +=
        "\t<TD COLSPAN='1' ALIGN='RIGHT'><INPUT TYPE='CHECKBOX' NAME='CannotChangePass' onClick='CannotChange();'></TD>\r\n";
    body += "\t<TD COLSPAN='11' ALIGN='LEFT'>User Cannot change password.</TD>\r\n";
    body += kRowBreak;
    body +=
        "\t<TD COLSPAN='1' ALIGN='RIGHT'><INPUT TYPE='CHECKBOX' NAME='NeverExpires' onClick='NeverExpire();'></TD>\r\n";
    body += "\t<TD COLSPAN='11' ALIGN='LEFT'>Password never expires.</TD>\r\n";
    body += kRowBreak;
    body += "\t<TD COLSPAN='1' ALIGN='RIGHT'><INPUT TYPE='CHECKBOX' NAME='Disabled'></TD>\r\n";
    body += "\t<TD COLSPAN='11' ALIGN='LEFT'>Account disabled.</TD>\r\n";
    body += kRowBreak;
    body += "\t<TD></TD>\r\n";
    body += kRowBreak;
    body += "\t<TD></TD>\r\n";
    body += "</TR>\r\n";
    body += "</TABLE>\r\n";
    body += "</CENTER>\r\n";
    body +=
        "<P><INPUT TYPE='BUTTON' WIDTH='150%' VALUE='        Back        ' onClick='GoBack();'></INPUT></P>\r\n";
    body += "</FORM>\r\n";
    body += "<SCRIPT>\r\n";
    // Without scripting Selection stays "VOID" and the router answers with
    // the scripting notice.
    body += "document.MainForm.reset();\r\n";
    body += "document.MainForm.Selection.value = 'saveuser';\r\n";
    body += kOptionBoxScripts;
    body += "function GoBack()\r\n";
    body += "{\r\n";
    body += "\tself.history.back();\r\n";
    body += "}\r\n";
    body += "</SCRIPT>\r\n";
    return body;
}

namespace
{
// What a creation reports. Selection is the name as the request gave it,
// except for the backslash refusal; ToBuffer: OK goes on to the form's
// "Buffer" command, otherwise back to the form.
struct CCreateOutcome
{
    CMessage message;
    bool toBuffer;
    bool namesSelection = true;
};

constexpr CCreateOutcome kBackslash{
    {"<BR>The username cannot contain a backslash.<BR><BR>"}, false, false};
constexpr CCreateOutcome kUserExists{{"<BR>The user '", "' already exists.<BR><BR>"}, true};
constexpr CCreateOutcome kCreated{{"<BR>The user '", "' has been created.<BR><BR>"}, true};
constexpr CCreateOutcome kCreatedNotAllSet{
    {"<BR>The user '", "' has been created, however not all properties have been set.<BR><BR>"},
    true};

struct CAddRefusal
{
    NET_API_STATUS code;
    CCreateOutcome outcome;
};

// NERR_UserExists reaches this table only when the add is not a repeat of
// the previous creation.
constexpr std::array kAddRefusals = {
    CAddRefusal{ERROR_ACCESS_DENIED, {{"<BR>Access to create users is denied.<BR><BR>"}, false}},
    CAddRefusal{NERR_GroupExists, {{"<BR>The group specified already exists.<BR><BR>"}, false}},
    CAddRefusal{NERR_UserExists, kUserExists},
    CAddRefusal{
        NERR_NotPrimary,
        {{"<BR>The operation is allowed only on the primary domain controller of the domain.<BR>"},
         false}},
    CAddRefusal{NERR_PasswordTooShort, {{"<BR>Cannot accept password, try again.<BR><BR>"}, false}},
    CAddRefusal{NERR_InvalidComputer, {{"<BR>The computer name cannot be found.<BR><BR>"}, false}},
};
constexpr CAddRefusal kOtherAddRefusal{0, {{"<BR>An unknown error has occured.<BR><BR>"}, false}};

void Report(CAdminExtension& extension, CRequestContext& ctxt, const CCreateOutcome& outcome,
            std::string_view name, std::string_view buffer)
{
    CPopupDialog dialog;
    dialog.OpenMessageDialog(ctxt, "Create User", outcome.message.Compose(name),
                             outcome.namesSelection ? name : std::string_view(),
                             outcome.toBuffer ? buffer : std::string_view("BACK"),
                             extension.GetDllName());
}

// The web server's record of finished creations, which every process of the
// server shares: a repeated submission of the form has to be told the same
// whichever process takes it. A server that keeps no record answers FALSE.
bool AskServer(CRequestContext& ctxt, DWORD request, std::string_view name)
{
    EXTENSION_CONTROL_BLOCK& ecb = ctxt.RequestBlock();
    if (ecb.ServerSupportFunction == nullptr)
        return false;
    std::string copy(name);
    DWORD size = static_cast<DWORD>(copy.size());
    return ecb.ServerSupportFunction(ecb.ConnID, request, copy.data(), &size, nullptr) != FALSE;
}

// The primary group that a level-3 add must name for a user account.
constexpr DWORD kDomainUsersRid = 513;

bool IsOn(std::string_view option)
{
    return option == "on";
}

DWORD SetOrClear(DWORD flags, DWORD bit, bool set)
{
    return set ? flags | bit : flags & ~bit;
}

// The properties of the form, written over the record read back. Bits the
// form does not control (the account type among them) stay as read.
void ApplyForm(USER_INFO_3& record, LPWSTR fullName, LPWSTR comment, std::string_view mustChange,
               std::string_view cannotChange, std::string_view neverExpires,
               std::string_view disabled)
{
    record.usri3_full_name = fullName;
    record.usri3_comment = comment;
    record.usri3_password_expired = IsOn(mustChange) ? 1 : 0;
    DWORD flags = record.usri3_flags | UF_SCRIPT;
    flags = SetOrClear(flags, UF_PASSWD_CANT_CHANGE, IsOn(cannotChange));
    flags = SetOrClear(flags, UF_DONT_EXPIRE_PASSWD, IsOn(neverExpires));
    flags = SetOrClear(flags, UF_ACCOUNTDISABLE, IsOn(disabled));
    record.usri3_flags = flags;
}

// Reads the new account back and writes the form's properties into it. The
// strings and the record are released before the caller looks at the code.
NET_API_STATUS WriteProperties(LPCWSTR wideName, std::string_view fullname,
                               std::string_view description, std::string_view mustChangePass,
                               std::string_view cannotChangePass, std::string_view neverExpires,
                               std::string_view disabled)
{
    CNetBuffer buffer;
    NET_API_STATUS code = NetUserGetInfo(nullptr, wideName, 3, buffer.Receive());
    if (code != NERR_Success)
        return code;
    if (!buffer)
        return NERR_InternalError;
    USER_INFO_3* const record = buffer.As<USER_INFO_3>();
    CWideString wideFullName(fullname);
    CWideString wideComment(description);
    ApplyForm(*record, wideFullName.Get(), wideComment.Get(), mustChangePass, cannotChangePass,
              neverExpires, disabled);
    return NetUserSetInfo(nullptr, wideName, 3, reinterpret_cast<LPBYTE>(record), nullptr);
}
} // namespace

bool CCreateUserPage::NameHoldsBackslash(std::string_view name, LeadBytePredicate isLeadByte)
{
    std::string copy(name);
    char* const end = copy.data() + copy.size();
    return FindByte(copy.data(), end, '\\', isLeadByte) != end;
}

bool CCreateUserPage::AddAccount(CAdminExtension& extension, CRequestContext& ctxt,
                                 LPCWSTR wideName, std::string_view name, std::string_view buffer)
{
    // A plain user account with nothing else set: no password, no
    // properties; the record only borrows the name.
    USER_INFO_3 record{};
    record.usri3_name = const_cast<LPWSTR>(wideName);
    record.usri3_priv = USER_PRIV_USER;
    record.usri3_flags = UF_NORMAL_ACCOUNT;
    record.usri3_acct_expires = TIMEQ_FOREVER;
    record.usri3_max_storage = USER_MAXSTORAGE_UNLIMITED;
    record.usri3_primary_group_id = kDomainUsersRid;
    const NET_API_STATUS code = NetUserAdd(nullptr, 3, reinterpret_cast<LPBYTE>(&record), nullptr);
    if (code == NERR_Success)
    {
        AskServer(ctxt, HSE_REQ_REMEMBER_CREATION, name);
        return true;
    }
    // Only a repeated submission of the form goes on with an existing
    // account: the same logged-on account, the same name, sent after its own
    // creation had finished and within seconds of it, once. Any account that
    // existed before, or that another account or another request made, is
    // never touched.
    if (code == NERR_UserExists && AskServer(ctxt, HSE_REQ_CLAIM_REPEATED_CREATION, name))
        return true;
    extension.CreateSubmitCount.store(0);
    Report(extension, ctxt, FindOutcome(kAddRefusals, code, kOtherAddRefusal).outcome, name,
           buffer);
    return false;
}

void CCreateUserPage::CreateUser(CAdminExtension& extension, CRequestContext& ctxt,
                                 std::string_view buffer, std::string_view username,
                                 std::string_view fullname, std::string_view description,
                                 std::string_view mustChangePass, std::string_view cannotChangePass,
                                 std::string_view neverExpires, std::string_view disabled)
{
    if (NameHoldsBackslash(username))
    {
        extension.CreateSubmitCount.store(0);
        Report(extension, ctxt, kBackslash, username, buffer);
        return;
    }
    NET_API_STATUS code;
    {
        const CWideString wideName(username);
        if (!AddAccount(extension, ctxt, wideName.Get(), username, buffer))
            return;
        code = WriteProperties(wideName.Get(), fullname, description, mustChangePass,
                               cannotChangePass, neverExpires, disabled);
    }
    Report(extension, ctxt, code == NERR_Success ? kCreated : kCreatedNotAllSet, username, buffer);
}
