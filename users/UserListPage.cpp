#include "users/UserListPage.h"

#include "accounts/Enumeration.h"
#include "accounts/StoreText.h"
#include "admin/AdminExtension.h"
#include "extension/HtmlEscape.h"
#include "pages/CellText.h"
#include "pages/Encoders.h"
#include "pages/ListButtons.h"
#include "pages/PopupDialog.h"
#include "platform/isapi/CommandKey.h"

#include <algorithm>
#include <array>

namespace
{
// The store's answer to a refused list. Not shown as an empty or half list:
// an administrator would take it for the truth.
struct CListFailure
{
    NET_API_STATUS code;
    std::string_view text;
};

constexpr std::array kListFailures = {
    CListFailure{
        ERROR_ACCESS_DENIED,
        "<BR>An error has occured reading the list of users.<BR><BR>Access is denied.<BR><BR>"},
};
constexpr std::string_view kListFailureOther =
    "<BR>An error has occured reading the list of users.<BR><BR>";

std::string_view ListFailureText(NET_API_STATUS code)
{
    for (const CListFailure& failure : kListFailures)
    {
        if (failure.code == code)
            return failure.text;
    }
    return kListFailureOther;
}

// Each call asks for at most this much; the list goes on with the resume
// handle until the store has delivered every account.
constexpr DWORD kPreferredSize = 3200;

// The most room reserved ahead for the rows; beyond it they grow as needed.
constexpr std::size_t kMaxReservedRows = 256u << 20;

} // namespace

void CAdminExtension::UserSelection(CRequestContext& ctxt, std::string_view, std::string_view)
{
    CUserListPage page;
    page.ShowUserList(*this, ctxt, "UserDetail");
}

void CUserListPage::ShowUserList(CAdminExtension& extension, CRequestContext& ctxt,
                                 std::string_view nextCommand)
{
    // The body is built before anything is written, so that a refused list
    // can still be answered with a pop-up alone.
    const std::string body = BuildUserListBody(extension.GetDllName(), nextCommand);
    if (m_enumerationResult != NERR_Success)
    {
        CPopupDialog dialog;
        dialog.OpenMessageDialog(ctxt, "Internal Error", ListFailureText(m_enumerationResult), "",
                                 "BACK", extension.GetDllName());
        return;
    }
    extension.BeginContent(ctxt);
    extension.WriteHeader(ctxt, "Select a user to administer");
    ctxt.Write(body);
    extension.FinishContent(ctxt);
}

std::string CUserListPage::BuildUserListBody(std::string_view path, std::string_view nextCommand)
{
    const std::string action = HtmlEscape(path);
    // The rows go straight into the body, which makes room for all of them
    // once the store has told how many accounts there are.
    std::string body;
    body.reserve(4096 + 4 * action.size());
    body += "<CENTER>\r\n";
    body += "<FORM NAME='MainForm' METHOD='GET' ACTION='" + action + "'>\r\n";
    body += "<INPUT TYPE='HIDDEN' NAME='" VARNHOLT_COMMAND_KEY "' VALUE='";
    body += nextCommand;
    body += "'></INPUT>\r\n";
    body += "<INPUT TYPE='HIDDEN' NAME='Buffer' VALUE=''></INPUT>\r\n";
    body += "<INPUT TYPE='HIDDEN' NAME='Selection' VALUE='VOID'></INPUT>\r\n";
    body += "<TABLE BORDER='1' CELLPADDING='3' COLS=20 WIDTH='100%' >\r\n";
    body += "<CAPTION><FONT SIZE=+1>Please select a user:</FONT></CAPTION>\r\n";
    body += "<TR>\r\n";
    body += "\t<TH COLSPAN='5' ALIGN='LEFT'>Username</TH>\r\n";
    body += "\t<TH COLSPAN='5' ALIGN='LEFT'>FullName</TH>\r\n";
    body += "\t<TH COLSPAN='8' ALIGN='LEFT'>Description</TH>\r\n";
    body += "\t<TH COLSPAN='2' ALIGN='CENTER'><TABLE><TR><TH></TH></TR></TABLE></TH>\r\n";
    body += "</TR>\r\n";
    AppendUserRows(body);
    body += "</TABLE>\r\n";
    body += "</FORM>\r\n";
    body += "</CENTER><P>\r\n";
    AppendListButtons(body, action);
    body += "<SCRIPT>\r\n";
    AppendScriptVariables(body);
    body += "function SetSelection(user)\r\n";
    body += "{\r\n";
    body += "\tthis.document.MainForm.Selection.value=user;\r\n";
    body += "}\r\n";
    body += "</SCRIPT>\r\n";
    return body;
}

std::string CUserListPage::BuildUserRows()
{
    std::string rows;
    AppendUserRows(rows);
    return rows;
}

void CUserListPage::AppendUserRows(std::string& rows)
{
    m_userCount = 0;
    m_script.clear();
    m_enumerationResult = NERR_Success;
    const std::size_t rowsStart = rows.size();
    DWORD resumeHandle = 0;
    m_enumerationResult = EnumerateBlocks(
        [&](LPBYTE* buffer, DWORD* entriesRead, DWORD* totalEntries)
        {
            return NetUserEnum(nullptr, 10, 0, buffer, kPreferredSize, entriesRead, totalEntries,
                               &resumeHandle);
        },
        [&](const CNetBuffer& buffer, DWORD entriesRead, DWORD totalEntries)
        {
            AppendEntries(buffer.As<const USER_INFO_10>(), entriesRead, rows);
            // The first block tells how many accounts follow and about how
            // long their rows are: room for all of them, so that the rows of
            // a large store are not copied over and over while they grow.
            // (The script variables, about 40 bytes an account, come after
            // them.)
            if (m_userCount == static_cast<std::int32_t>(entriesRead) && entriesRead > 0 &&
                totalEntries > entriesRead)
            {
                const std::size_t expected = (rows.size() - rowsStart) / entriesRead * totalEntries;
                rows.reserve(rowsStart + std::min<std::size_t>(expected + expected / 8 +
                                                                   40 * std::size_t{totalEntries},
                                                               kMaxReservedRows));
                m_script.reserve(std::min<std::size_t>(
                    m_script.size() / entriesRead * totalEntries * 9 / 8, kMaxReservedRows));
            }
        });
}

namespace
{
// The row's fixed text, in as few pieces as the cells between allow.
constexpr std::string_view kRowOpen = "<TR>\r\n\t<TD COLSPAN='5'>";
constexpr std::string_view kAfterName = "</TD>\r\n\t<TD COLSPAN='5'>";
constexpr std::string_view kAfterFullName = "</TD>\r\n\t<TD COLSPAN='8'>";
constexpr std::string_view kAfterComment =
    "</TD>\r\n\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' VALUE='Select' "
    "onClick='SetSelection(user";
constexpr std::string_view kRowClose = ")';></INPUT></TD>\r\n</TR>\r\n";

void AppendUserRow(std::string& rows, std::string_view name, std::string_view fullName,
                   std::string_view comment, std::int32_t index)
{
    rows += kRowOpen;
    AppendCellText(rows, name);
    rows += kAfterName;
    AppendCellText(rows, fullName);
    rows += kAfterFullName;
    AppendCellText(rows, comment);
    rows += kAfterComment;
    AppendRowIndex(rows, index);
    rows += kRowClose;
}

void AppendScriptVariable(std::string& script, std::string_view name, std::int32_t index)
{
    script += "var user";
    AppendRowIndex(script, index);
    script += " = \"";
    AppendScriptEscaped(script, name);
    script += "\";\r\n";
}
} // namespace

void CUserListPage::AppendEntries(const USER_INFO_10* entries, DWORD count, std::string& rows)
{
    // The name goes into the row and the script, so it is converted once;
    // the full name and the description go from the store's units straight
    // into the row. The same strings serve every entry.
    std::string name, scratch;
    for (DWORD i = 0; i < count; ++i)
    {
        const USER_INFO_10& entry = entries[i];
        StoreTextToAnsi(entry.usri10_name, name);
        rows += kRowOpen;
        AppendCellText(rows, name);
        rows += kAfterName;
        AppendCellStoreText(rows, entry.usri10_full_name, scratch);
        rows += kAfterFullName;
        AppendCellStoreText(rows, entry.usri10_comment, scratch);
        rows += kAfterComment;
        AppendRowIndex(rows, m_userCount);
        rows += kRowClose;
        AppendScriptVariable(m_script, name, m_userCount);
        ++m_userCount;
    }
}

std::string CUserListPage::BuildUserRow(std::string_view name, std::string_view fullName,
                                        std::string_view comment, std::int32_t index)
{
    std::string row;
    AppendUserRow(row, name, fullName, comment, index);
    return row;
}

std::string CUserListPage::BuildScriptVariables() const
{
    return m_script;
}

void CUserListPage::AppendScriptVariables(std::string& script) const
{
    script += m_script;
}
