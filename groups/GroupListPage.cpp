#include "groups/GroupListPage.h"

#include <array>

#include "admin/AdminExtension.h"
#include "extension/HtmlEscape.h"
#include "pages/CellText.h"
#include "pages/Encoders.h"
#include "pages/ListButtons.h"
#include "pages/PopupDialog.h"
#include "platform/isapi/CommandKey.h"

namespace
{
struct SRefusalText
{
    NET_API_STATUS Status;
    std::string_view Text;
};

// What follows the opening sentence of the refusal message, per store code.
constexpr std::array kRefusalTexts = {
    SRefusalText{ERROR_ACCESS_DENIED, "<BR>Access is denied.<BR><BR>"},
};
constexpr std::string_view kUnknownRefusalText = "<BR>An unknown error has occured.<BR><BR>";

std::string_view RefusalText(NET_API_STATUS status)
{
    for (const SRefusalText& row : kRefusalTexts)
        if (row.Status == status)
            return row.Text;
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

NET_API_STATUS CGroupListPage::ReadGroups()
{
    if (NET_API_STATUS status = EnumerateAllGroups(EGroupKind::Local, localGroups))
        return status;
    return EnumerateAllGroups(EGroupKind::Global, globalGroups);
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
    const std::string action = HtmlEscape(path);
    // The rows and the script first, so that the body is made once with room
    // for all of it.
    const std::string rows = BuildGroupRows();
    const std::string script = BuildScriptVariables();
    std::string body;
    body.reserve(rows.size() + script.size() + 4096 + 4 * action.size());
    body += "<CENTER>\r\n";
    body += "<FORM NAME='MainForm' METHOD='GET' ACTION='" + action + "'>\r\n";
    body += "<INPUT TYPE='HIDDEN' NAME='" VARNHOLT_COMMAND_KEY "' VALUE='";
    body += command;
    body += "'></INPUT>\r\n";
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
    localCount = static_cast<std::int32_t>(localGroups.size());
    globalCount = static_cast<std::int32_t>(globalGroups.size());
    names.assign(localGroups.size() + globalGroups.size(), std::string());
    scopes.assign(names.size(), std::string());

    std::string rows;
    std::int32_t index = 0;
    const auto addRows = [&](const std::vector<SGroupEntry>& groups, std::string_view scope)
    {
        for (const SGroupEntry& group : groups)
        {
            AppendGroupRow(rows, group.Name, group.Comment, scope, index);
            names[index] = ScriptEscape(group.Name);
            scopes[index] = scope;
            ++index;
        }
    };
    addRows(localGroups, "Local");
    addRows(globalGroups, "Global");
    return rows;
}

std::string CGroupListPage::BuildGroupRow(std::string_view name, std::string_view comment,
                                          std::string_view scope, std::int32_t index)
{
    std::string row;
    AppendGroupRow(row, name, comment, scope, index);
    return row;
}

std::string CGroupListPage::BuildScriptVariables() const
{
    std::string variables;
    for (std::int32_t i = 0; i < localCount + globalCount; ++i)
    {
        variables += "var group";
        AppendRowIndex(variables, i);
        variables += " = \"";
        variables += names[i];
        variables += "\";\r\nvar scope";
        AppendRowIndex(variables, i);
        variables += " = \"";
        variables += scopes[i];
        variables += "\";\r\n";
    }
    return variables;
}
