// The expected bytes of the user pages and of the launch scripts that the
// user commands write, built from their literals with the values put in.
#pragma once

#include <string>

#include "pages/Encoders.h"
#include "tests/support/PageRequest.h"

// The launch script of a message pop-up; the values are given raw and
// encoded here as the pop-up URL carries them.
inline std::string MessageScript(const std::string& dllName, const std::string& title,
                                 const std::string& text, const std::string& selection,
                                 const std::string& destination)
{
    return "<SCRIPT>\r\n"
           "var top = 200;\r\n"
           "var left = 200;\r\n"
           "this.name='Iamtheparentwindow';\r\n"
           "var child = this.open('" +
           dllName + "?MfcISAPICommand=MakeDialog&Title=" + UrlEncodeValue(title) +
           "&Text=" + UrlEncodeValue(text) + "&Selection=" + UrlEncodeValue(selection) +
           "&Destination=" + UrlEncodeValue(destination) +
           "','confirmdialog', 'directories=0,location=0,menubar=0,width=400,height=150,top=' + top + ',left=' + left);\r\n"
           "</SCRIPT>\r\n";
}

// One row of the user list; the values are given as they stand in the page.
inline std::string ListRow(const std::string& name, const std::string& fullName,
                           const std::string& comment, int index)
{
    return "<TR>\r\n"
           "\t<TD COLSPAN='5'>" +
           name +
           "</TD>\r\n"
           "\t<TD COLSPAN='5'>" +
           fullName +
           "</TD>\r\n"
           "\t<TD COLSPAN='8'>" +
           comment +
           "</TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' VALUE='Select' onClick='SetSelection(user" +
           std::to_string(index) +
           ")';></INPUT></TD>\r\n"
           "</TR>\r\n";
}

inline const std::string kEmptyCell = "<TABLE><TR><TH></TH></TR></TABLE>";

// The whole list page around its rows and script variables.
inline std::string ListPage(const std::string& path, const std::string& rows,
                            const std::string& variables)
{
    return FullPage(
        "Select a user to administer",
        "<CENTER>\r\n"
        "<FORM NAME='MainForm' METHOD='GET' ACTION='" +
            path +
            "'>\r\n"
            "<INPUT TYPE='HIDDEN' NAME='MfcISAPICommand' VALUE='UserDetail'></INPUT>\r\n"
            "<INPUT TYPE='HIDDEN' NAME='Buffer' VALUE=''></INPUT>\r\n"
            "<INPUT TYPE='HIDDEN' NAME='Selection' VALUE='VOID'></INPUT>\r\n"
            "<TABLE BORDER='1' CELLPADDING='3' COLS=20 WIDTH='100%' >\r\n"
            "<CAPTION><FONT SIZE=+1>Please select a user:</FONT></CAPTION>\r\n"
            "<TR>\r\n"
            "\t<TH COLSPAN='5' ALIGN='LEFT'>Username</TH>\r\n"
            "\t<TH COLSPAN='5' ALIGN='LEFT'>FullName</TH>\r\n"
            "\t<TH COLSPAN='8' ALIGN='LEFT'>Description</TH>\r\n"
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
            path +
            "'>\r\n"
            "\t<INPUT TYPE='HIDDEN' NAME='MfcISAPICommand' VALUE='Display'></INPUT>\r\n"
            "\t<INPUT TYPE='HIDDEN' NAME='DllName' VALUE='" +
            path +
            "'></INPUT>\r\n"
            "\t<INPUT TYPE='SUBMIT' ALIGN='LEFT' VALUE='Back to Menu'></INPUT>\r\n"
            "\t</FORM>\r\n"
            "\t</TD>\r\n"
            "\t<TD ALIGN='RIGHT'>\r\n"
            "\t<FORM METHOD='GET' ACTION='" +
            path +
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
            "function SetSelection(user)\r\n"
            "{\r\n"
            "\tthis.document.MainForm.Selection.value=user;\r\n"
            "}\r\n"
            "</SCRIPT>\r\n");
}

inline std::string ListVariable(int index, const std::string& scriptName)
{
    return "var user" + std::to_string(index) + " = \"" + scriptName + "\";\r\n";
}
