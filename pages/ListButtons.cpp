/*
 * Appends a one-row table with two GET forms, each submitting a fixed command to the path in
 * action.
 */
#include "pages/ListButtons.h"

#include "platform/isapi/CommandKey.h"

void AppendListButtons(std::string& body, std::string_view action)
{
    body += "<TABLE COLS=2 WIDTH='100%' >\r\n";
    body += "<TR>\r\n";
    body += "\t<TD ALIGN='LEFT'>\r\n";
    body += "\t<FORM METHOD='GET' ACTION='";
    body += action;
    body += "'>\r\n";
    // A browser replaces the query of a GET form's address with the form's fields, so the command
    // travels in hidden inputs and not in ACTION.
    body += "\t<INPUT TYPE='HIDDEN' NAME='" VARNHOLT_COMMAND_KEY "' VALUE='Display'></INPUT>\r\n";
    body += "\t<INPUT TYPE='HIDDEN' NAME='DllName' VALUE='";
    // The value stands in single quotes, so an unescaped one in action would end the attribute
    // early.
    body += action;
    body += "'></INPUT>\r\n";
    body += "\t<INPUT TYPE='SUBMIT' ALIGN='LEFT' VALUE='Back to Menu'></INPUT>\r\n";
    body += "\t</FORM>\r\n";
    body += "\t</TD>\r\n";
    body += "\t<TD ALIGN='RIGHT'>\r\n";
    body += "\t<FORM METHOD='GET' ACTION='";
    body += action;
    body += "'>\r\n";
    body += "\t<INPUT TYPE='HIDDEN' NAME='" VARNHOLT_COMMAND_KEY
            "' VALUE='UserDetailOption'></INPUT>\r\n";
    body += "\t<INPUT TYPE='HIDDEN' NAME='Buffer' VALUE='UserSelection'></INPUT>\r\n";
    body += "\t<INPUT TYPE='HIDDEN' NAME='Selection' VALUE='create'></INPUT>\r\n";
    body += "\t<INPUT TYPE='SUBMIT' ALIGN='LEFT' VALUE=' Create User '></INPUT>\r\n";
    body += "\t</FORM>\r\n";
    body += "\t</TD>\r\n";
    body += "</TR></TABLE></P>\r\n";
}
