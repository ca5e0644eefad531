// The fixed parts of the responses that the group commands write.
#pragma once

#include <string>

// The launch script of a message pop-up; values is the pop-up URL's query
// after "MakeDialog&", already encoded.
inline std::string MessageLaunchScript(const std::string& dllName, const std::string& values)
{
    // Both arguments end up inside a script string delimited by apostrophes and are not escaped
    // here, so neither may hold a bare one. The top and left values are joined in by the browser
    // when the script runs, not by this function.
    return "<SCRIPT>\r\n"
           "var top = 200;\r\n"
           "var left = 200;\r\n"
           "this.name='Iamtheparentwindow';\r\n"
           "var child = this.open('" +
           dllName + "?MfcISAPICommand=MakeDialog&" + values +
           "','confirmdialog', 'directories=0,location=0,menubar=0,width=400,height=150,top=' + top + ',left=' + left);\r\n"
           "</SCRIPT>\r\n";
}

// One row of the group list, its cells as they appear on the page.
inline std::string GroupRow(const std::string& nameCell, const std::string& commentCell,
                            const std::string& scope, int index)
{
    // The button passes the variables by name, such as group3 and scope3, which GroupVariables
    // must have defined for the same index. The cells are inserted as given, so callers pass them
    // already escaped, with kEmptyCell for a missing comment.
    const std::string i = std::to_string(index);
    return "<TR>\r\n"
           "\t<TD COLSPAN='8'>" +
           nameCell +
           "</TD>\r\n"
           "\t<TD COLSPAN='8'>" +
           commentCell +
           "</TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'>" +
           scope +
           "</TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' VALUE='Select' onClick='SetSelection(group" +
           i + ", scope" + i +
           ")';></INPUT></TD>\r\n"
           "</TR>\r\n";
}

// The two script variables of one row; name as the script holds it.
inline std::string GroupVariables(const std::string& scriptName, const std::string& scope,
                                  int index)
{
    // The name lands between double quotes in the script, so its quotes and backslashes must
    // already be escaped. Index 2 with the name Staff in the global scope defines group2 as
    // "Staff" and scope2 as "Global".
    const std::string i = std::to_string(index);
    return "var group" + i + " = \"" + scriptName + "\";\r\n" + "var scope" + i + " = \"" + scope +
           "\";\r\n";
}

// The body of the group list around its rows and script variables; action is
// the extension path as the page's attributes hold it.
inline std::string GroupListBody(const std::string& action, const std::string& rows,
                                 const std::string& variables)
{
    // The hidden Buffer and Selection start as VOID, and SetSelection overwrites them when a
    // button is clicked. If scripting is off, VOID is what reaches GroupDetail. The variables may
    // follow the table because the buttons read them only on a click. The action appears four
    // times, each inside an attribute delimited by apostrophes, so it must arrive escaped. Empty
    // rows leave a table with just its headings.
    return "<CENTER>\r\n"
           "<FORM NAME='MainForm' METHOD='GET' ACTION='" +
           action +
           "'>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='MfcISAPICommand' VALUE='GroupDetail'></INPUT>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='Buffer' VALUE='VOID'></INPUT>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='Selection' VALUE='VOID'></INPUT>\r\n"
           "<TABLE BORDER='1' CELLPADDING='3' COLS=20 WIDTH='100%' >\r\n"
           "<CAPTION><FONT SIZE=+1>Please select a group:</FONT></CAPTION>\r\n"
           "<TR>\r\n"
           "\t<TH COLSPAN='8' ALIGN='LEFT'>Group Name</TH>\r\n"
           "\t<TH COLSPAN='8' ALIGN='LEFT'>Description</TH>\r\n"
           "\t<TH COLSPAN='2' ALIGN='CENTER'>Scope</TH>\r\n"
           "\t<TH COLSPAN='2' ALIGN='CENTER'><TABLE><TR><TH></TH></TR></TABLE></TH>\r\n"
           "</TR>\r\n" +
           rows +
           "</TABLE>\r\n"
           "</FORM>\r\n"
           "</CENTER><P>\r\n"
           "<TABLE COLS=2 WIDTH='100%' >\r\n"
           "<TR>\r\n"
           "\t<TD ALIGN='LEFT'>\r\n"
           "\t<FORM METHOD='GET' ACTION='" +
           action +
           "'>\r\n"
           "\t<INPUT TYPE='HIDDEN' NAME='MfcISAPICommand' VALUE='Display'></INPUT>\r\n"
           "\t<INPUT TYPE='HIDDEN' NAME='DllName' VALUE='" +
           action +
           "'></INPUT>\r\n"
           "\t<INPUT TYPE='SUBMIT' ALIGN='LEFT' VALUE='Back to Menu'></INPUT>\r\n"
           "\t</FORM>\r\n"
           "\t</TD>\r\n"
           "\t<TD ALIGN='RIGHT'>\r\n"
           "\t<FORM METHOD='GET' ACTION='" +
           action +
           "'>\r\n"
           "\t<INPUT TYPE='HIDDEN' NAME='MfcISAPICommand' VALUE='UserDetailOption'></INPUT>\r\n"
           "\t<INPUT TYPE='HIDDEN' NAME='Buffer' VALUE='UserSelection'></INPUT>\r\n"
           "\t<INPUT TYPE='HIDDEN' NAME='Selection' VALUE='create'></INPUT>\r\n"
           "\t<INPUT TYPE='SUBMIT' ALIGN='LEFT' VALUE=' Create User '></INPUT>\r\n"
           "\t</FORM>\r\n"
           "\t</TD>\r\n"
           "</TR></TABLE></P>\r\n"
           "<SCRIPT>\r\n" +
           variables +
           "function SetSelection(group, scope)\r\n"
           "{\r\n"
           "\tthis.document.MainForm.Buffer.value=scope;\r\n"
           "\tthis.document.MainForm.Selection.value=group;\r\n"
           "}\r\n"
           "</SCRIPT>\r\n";
}

// The cell content expected for a group whose comment is empty. As an inline variable it is one
// object for the whole program, and it is initialised before the tables of a file that includes
// this header and builds its rows from it.
inline const std::string kEmptyCell = "<TABLE><TR><TH></TH></TR></TABLE>";
