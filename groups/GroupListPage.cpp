/*
 * Builds the page on which a group is picked, or a pop-up when the groups cannot be read.
 * WriteGroupListPage reads both kinds into the page object, then has BuildGroupForm assemble the
 * table, the buttons and the script into one string. The rows and the script are tied together by
 * a running index: a row's button names two script variables, and clicking it copies their values
 * into the hidden fields that the form submits. BuildGroupRows fills the members that
 * BuildScriptVariables reads, so it has to run first.
 */
#include "groups/GroupListPage.h"

#include "admin/AdminExtension.h"
#include "extension/HtmlEscape.h"
#include "pages/CellText.h"
#include "pages/Encoders.h"
#include "pages/ListButtons.h"
#include "pages/PopupDialog.h"
#include "platform/isapi/CommandKey.h"

#include <array>

namespace
{
struct CRefusalText
{
    NET_API_STATUS status;
    std::string_view text;
};

// What follows the opening sentence of the refusal message, per store code.
constexpr std::array kRefusalTexts = {
    CRefusalText{ERROR_ACCESS_DENIED, "<BR>Access is denied.<BR><BR>"},
};
constexpr std::string_view kUnknownRefusalText = "<BR>An unknown error has occured.<BR><BR>";

std::string_view RefusalText(NET_API_STATUS status)
{
    // A linear search by exact code: ERROR_ACCESS_DENIED finds its row, and a code without a row
    // falls through to the unknown-error text. A new message needs just another row.
    for (const CRefusalText& row : kRefusalTexts)
        if (row.status == status)
            return row.text;
    return kUnknownRefusalText;
}
} // namespace

void CAdminExtension::GroupSelection(CRequestContext& ctxt, std::string_view, std::string_view)
{
    CGroupListPage page;
    page.WriteGroupListPage(*this, ctxt, "GroupDetail");
}

void CGroupListPage::WriteGroupListPage(CAdminExtension& extension, CRequestContext& ctxt,
                                        std::string_view command)
{
    // Both kinds are read before anything is written, so that a refusal gets
    // its pop-up rather than an empty or half list.
    if (NET_API_STATUS status = ReadGroups())
    {
        ReportRefusedEnumeration(extension, ctxt, status);
        return;
    }
    extension.BeginContent(ctxt);
    extension.WriteHeader(ctxt, "Select a group to administer");
    ctxt.Write(BuildGroupForm(extension.GetDllName(), command));
    extension.FinishContent(ctxt);
}

// A failure on the local groups returns at once, without asking for the global ones.
// EnumerateAllGroups appends and nothing here clears the vectors, so a page object serves one
// read; a second would list the groups twice.
NET_API_STATUS CGroupListPage::ReadGroups()
{
    if (NET_API_STATUS status = EnumerateAllGroups(EGroupKind::Local, m_localGroups))
        return status;
    return EnumerateAllGroups(EGroupKind::Global, m_globalGroups);
}

void CGroupListPage::ReportRefusedEnumeration(CAdminExtension& extension, CRequestContext& ctxt,
                                              NET_API_STATUS status)
{
    const std::string text =
        "<BR>The list of groups could not be read." + std::string(RefusalText(status));
    CPopupDialog dialog;
    dialog.OpenMessageDialog(ctxt, "Internal Error", text, "", "BACK", extension.GetDllName());
}

std::string CGroupListPage::BuildGroupForm(std::string_view path, std::string_view command)
{
    // Escaped once here, because it goes into a quoted attribute; AppendListButtons receives the
    // escaped form too.
    const std::string action = HtmlEscape(path);
    // The rows and the script first, so that the body is made once with room
    // for all of it.
    const std::string rows = BuildGroupRows();
    // Has to follow BuildGroupRows, which sets the counts, names and scopes that this reads.
    const std::string script = BuildScriptVariables();
    std::string body;
    // An estimate, not a limit: 4096 bytes stand for the fixed markup, and the string still grows
    // if the total is larger.
    body.reserve(rows.size() + script.size() + 4096 + 4 * action.size());
    body += "<CENTER>\r\n";
    body += "<FORM NAME='MainForm' METHOD='GET' ACTION='" + action + "'>\r\n";
    body += "<INPUT TYPE='HIDDEN' NAME='" VARNHOLT_COMMAND_KEY "' VALUE='";
    // Written as it is, without HtmlEscape, so callers must pass a plain command name such as
    // "GroupDetail".
    body += command;
    body += "'></INPUT>\r\n";
    // GroupDetail recognises an unset selection by the VOID in these fields, so the two sides must
    // keep the same word.
    body += "<INPUT TYPE='HIDDEN' NAME='Buffer' VALUE='VOID'></INPUT>\r\n";
    body += "<INPUT TYPE='HIDDEN' NAME='Selection' VALUE='VOID'></INPUT>\r\n";
    body += "<TABLE BORDER='1' CELLPADDING='3' COLS=20 WIDTH='100%' >\r\n";
    body += "<CAPTION><FONT SIZE=+1>Please select a group:</FONT></CAPTION>\r\n";
    body += "<TR>\r\n";
    body += "\t<TH COLSPAN='8' ALIGN='LEFT'>Group Name</TH>\r\n";
    body += "\t<TH COLSPAN='8' ALIGN='LEFT'>Description</TH>\r\n";
    body += "\t<TH COLSPAN='2' ALIGN='CENTER'>Scope</TH>\r\n";
    body += "\t<TH COLSPAN='2' ALIGN='CENTER'><TABLE><TR><TH></TH></TR></TABLE></TH>\r\n";
    body += "</TR>\r\n";
    body += rows;
    body += "</TABLE>\r\n";
    body += "</FORM>\r\n";
    body += "</CENTER><P>\r\n";
    AppendListButtons(body, action);
    body += "<SCRIPT>\r\n";
    body += script;
    // The click handler runs before the browser submits the form, so the request already carries
    // the chosen values.
    body += "function SetSelection(group, scope)\r\n";
    body += "{\r\n";
    body += "\tthis.document.MainForm.Buffer.value=scope;\r\n";
    body += "\tthis.document.MainForm.Selection.value=group;\r\n";
    body += "}\r\n";
    body += "</SCRIPT>\r\n";
    return body;
}

namespace
{
// The button passes the names of script variables rather than the group name itself, so the name
// needs no quoting inside the onClick attribute. The index must be the one under which
// BuildScriptVariables declares the pair, and both use AppendRowIndex to spell it.
void AppendGroupRow(std::string& rows, std::string_view name, std::string_view comment,
                    std::string_view scope, std::int32_t index)
{
    rows += "<TR>\r\n";
    rows += "\t<TD COLSPAN='8'>";
    AppendCellText(rows, name);
    rows += "</TD>\r\n";
    rows += "\t<TD COLSPAN='8'>";
    AppendCellText(rows, comment);
    rows += "</TD>\r\n";
    rows += "\t<TD COLSPAN='2' ALIGN='CENTER'>";
    rows += CellText(scope);
    rows += "</TD>\r\n";
    rows += "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' VALUE='Select' "
            "onClick='SetSelection(group";
    AppendRowIndex(rows, index);
    rows += ", scope";
    AppendRowIndex(rows, index);
    rows += ")';></INPUT></TD>\r\n";
    rows += "</TR>\r\n";
}
} // namespace

std::string CGroupListPage::BuildGroupRows()
{
    m_localCount = static_cast<std::int32_t>(m_localGroups.size());
    m_globalCount = static_cast<std::int32_t>(m_globalGroups.size());
    // Sized before the loop, because addRows stores by index instead of appending. With two local
    // and three global groups there are five slots: 0 and 1 are local, 2 to 4 global.
    m_names.assign(m_localGroups.size() + m_globalGroups.size(), std::string());
    m_scopes.assign(m_names.size(), std::string());

    std::string rows;
    std::int32_t index = 0;
    const auto addRows = [&](const std::vector<CGroupEntry>& groups, std::string_view scope)
    {
        for (const CGroupEntry& group : groups)
        {
            AppendGroupRow(rows, group.name, group.comment, scope, index);
            m_names[index] = ScriptEscape(group.name);
            m_scopes[index] = scope;
            ++index;
        }
    };
    // One index runs on through both calls, so their order fixes the order of the rows and of the
    // variables alike.
    addRows(m_localGroups, "Local");
    addRows(m_globalGroups, "Global");
    return rows;
}

std::string CGroupListPage::BuildGroupRow(std::string_view name, std::string_view comment,
                                          std::string_view scope, std::int32_t index)
{
    std::string row;
    AppendGroupRow(row, name, comment, scope, index);
    return row;
}

// Declares one group and one scope variable per listed row. The names are already script-escaped
// and go straight between the quotes; before BuildGroupRows has run the counts are zero and the
// result is empty.
std::string CGroupListPage::BuildScriptVariables() const
{
    std::string variables;
    for (std::int32_t i = 0; i < m_localCount + m_globalCount; ++i)
    {
        variables += "var group";
        AppendRowIndex(variables, i);
        variables += " = \"";
        variables += m_names[i];
        variables += "\";\r\nvar scope";
        AppendRowIndex(variables, i);
        variables += " = \"";
        variables += m_scopes[i];
        variables += "\";\r\n";
    }
    return variables;
}
