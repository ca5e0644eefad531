/*
 * Answers the Display command with a page of two forms, each sending a GET back to the extension
 * path. Display first offers the request's path to SetDllName, and the page then reads the kept
 * path through GetDllName, so a refused path does not reach the forms. The body is built as one
 * string and written after the header, before FinishContent.
 */
#include "admin/MainMenuPage.h"

#include "admin/AdminExtension.h"
#include "extension/HtmlEscape.h"
#include "extension/ServerVariable.h"
#include "platform/isapi/CommandKey.h"

void CAdminExtension::Display(CRequestContext& ctxt, std::string_view dllName)
{
    CMainMenuPage page;
    SetDllName(dllName, ReadServerVariable(ctxt.RequestBlock(), "SCRIPT_NAME"));
    page.ShowMainMenu(*this, ctxt);
}

void CMainMenuPage::ShowMainMenu(CAdminExtension& extension, CRequestContext& ctxt)
{
    extension.BeginContent(ctxt);
    extension.WriteHeader(ctxt, "NT Varnholt main selection");
    ctxt.Write(BuildMainMenuBody(extension.GetDllName()));
    extension.FinishContent(ctxt);
}

std::string CMainMenuPage::BuildMainMenuBody(std::string_view path)
{
    // The page's fixed text is 712 bytes; the path appears twice.
    std::string body;
    // The slack takes up some growth by escaping: a 20-byte path reserves 768 + 40 = 808 bytes,
    // and a longer result merely reallocates.
    body.reserve(768 + 2 * path.size());
    body += "<CENTER>\r\n";
    body += "<P><FONT SIZE=+1>Please choose from the following:</FONT></P>\r\n";
    body += "<P>\r\n";
    body += "<TABLE CELLPADDING='1' COLS=1 WIDTH='100%'>\r\n";
    body += "<TR>\r\n";
    body += "\t<FORM NAME='MainForm' METHOD='GET' ACTION='";
    // Single quotes delimit the attribute, so a raw one in path would end it early.
    AppendHtmlEscaped(body, path);
    body += "'>\r\n";
    // A browser replaces the action's query with the fields of a GET form, so the command travels
    // as a field.
    body +=
        "\t<INPUT TYPE='HIDDEN' NAME='" VARNHOLT_COMMAND_KEY "' VALUE='UserSelection'></INPUT>\r\n";
    body +=
        "\t<TD ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE=' User Admin '></INPUT></TD>\r\n";
    body += "\t</FORM>\r\n";
    body += "</TR>\r\n";
    body += "<TR>\r\n";
    body += "\t<FORM NAME='MainForm' METHOD='GET' ACTION='";
    AppendHtmlEscaped(body, path);
    body += "'>\r\n";
    body += "\t<INPUT TYPE='HIDDEN' NAME='" VARNHOLT_COMMAND_KEY
            "' VALUE='GroupSelection'></INPUT>\r\n";
    body +=
        "\t<TD ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='Group Admin'></INPUT></TD>\r\n";
    body += "\t</FORM>\r\n";
    body += "</TR>\r\n";
    body += "</TABLE>\r\n";
    body += "</P>\r\n";
    body += "</CENTER>\r\n";
    return body;
}
