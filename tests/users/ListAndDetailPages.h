// The expected bytes of the user list and the user detail page, built from
// their literals with the values put in.
#pragma once

#include "tests/support/PageRequest.h"
#include "tests/users/ExpectedOptionScripts.h"

#include <string>
#include <utility>

// One row of the user list; the values are given as they stand in the page.
inline std::string ListRow(const std::string& name, const std::string& fullName,
                           const std::string& comment, int index)
{
    // The values go in without any escaping, so the caller passes text that is already in page
    // form, such as &lt; for a less-than sign. The column spans add up to 5 + 5 + 8 + 2 = 20, the
    // COLS value of the table in ListPage. The index ties the row to its script variable: index 3
    // makes the button call SetSelection(user3), so the same page needs the line that
    // ListVariable(3, ...) builds, or the click refers to an undefined name.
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

// ListPage spells out the same markup in the header above the Select buttons. As a std::string it
// can be passed straight to ListRow as one of its values.
inline const std::string kEmptyCell = "<TABLE><TR><TH></TH></TR></TABLE>";

// The whole list page around its rows and script variables.
inline std::string ListPage(const std::string& path, const std::string& rows,
                            const std::string& variables)
{
    // The path stands in four places: the action of each of the three forms and the DllName value.
    // It goes in unchanged, so a path with special characters must come in its escaped form. The
    // rows follow the header row and the variables open the script block, each bringing its own
    // line ends; empty strings give a list with headers only. Selection holds VOID until a row's
    // button runs SetSelection, which happens before the browser submits MainForm, so the request
    // carries the chosen user's name.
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
    // Index 0 and the name bob give the line var user0 = "bob"; with a line end. The name lands
    // between double quotes in a script, not in HTML, so its escaping can differ from that of the
    // name given to ListRow for the same user. The index must be the one given to that row.
    return "var user" + std::to_string(index) + " = \"" + scriptName + "\";\r\n";
}

// What the detail page shows of an account; the strings as they stand in
// the page.
struct CDetailValues
{
    // Each argument has a default, so CDetailValues() describes an account with empty texts and no
    // option set. The constructor covers only the texts; a test sets the flags on the object
    // afterwards. The strings are taken by value and moved into the members, which spares a second
    // copy.
    CDetailValues(std::string name = {}, std::string fullName = {}, std::string comment = {})
        : Name(std::move(name)), FullName(std::move(fullName)), Comment(std::move(comment))
    {
    }

    // Used twice by DetailBody, in the hidden Username field inside double quotes and as visible
    // table text, so one escaped form has to suit both places.
    std::string Name;
    std::string FullName;
    std::string Comment;
    // This flag and the next three decide only whether CHECKED stands in their box; the box itself
    // is in the page either way.
    bool MustChange = false;
    bool CannotChange = false;
    bool NeverExpires = false;
    bool Disabled = false;
    // Unlike the other flags this one changes the page's structure: when false, the checkbox is
    // left out and the text reads "Account not locked out."
    bool LockedOut = false;
};

// The body of the detail page; backPath is the path as the Back button's
// script holds it.
inline std::string DetailBody(const std::string& path, const std::string& backPath,
                              const CDetailValues& v)
{
    // The trailing space belongs to the expected bytes. A set option gives TYPE='CHECKBOX' CHECKED
    // NAME=..., a clear one TYPE='CHECKBOX' NAME=..., with exactly one space between the
    // attributes in both cases.
    auto checked = [](bool on) { return std::string(on ? "CHECKED " : ""); };
    // All submit buttons send the same form and differ only in the word their onClick hands to
    // SetMe, which stores it in Selection; Save Change sends save, Password sends password. The
    // script at the end empties Selection on loading, so VOID remains only where scripts do not
    // run. The option scripts are appended inside the same SCRIPT element, after SetMe. The path
    // goes into an HTML attribute, while backPath stands in a script string within an attribute,
    // which is why the two are separate parameters.
    return "<CENTER>\r\n"
           "<FORM NAME='MainForm' METHOD='GET' ACTION='" +
           path +
           "'>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='MfcISAPICommand' VALUE='UserDetailOption'></INPUT>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='Buffer' VALUE='UserDetail'></INPUT>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='Selection' VALUE='VOID'></INPUT>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='Username' VALUE=\"" +
           v.Name +
           "\"></INPUT>\r\n"
           "<TABLE CELLPADDING='3' COLS=20 WIDTH='100%' >\r\n"
           "<TR>\r\n"
           "\t<TD COLSPAN='2' ALIGN='RIGHT'>Username:</TD>\r\n"
           "\t<TD COLSPAN='10' ALIGN='LEFT'>" +
           v.Name +
           "</TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='Save Change ' onClick='SetMe(\"save\");'></INPUT></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='2' ALIGN='RIGHT'>Full Name:</TD>\r\n"
           "\t<TD COLSPAN='10' ALIGN='LEFT'><INPUT TYPE='TEXT' SIZE='40' NAME='Fullname' VALUE=\"" +
           v.FullName +
           "\"></INPUT></TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE=' Create User  ' onClick='SetMe(\"create\");'></INPUT></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='2' ALIGN='RIGHT'>Description:</TD>\r\n"
           "\t<TD COLSPAN='10' ALIGN='LEFT'><INPUT Type='TEXT' SIZE='40' NAME='Description' VALUE=\"" +
           v.Comment +
           "\"></INPUT></TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='  Delete user  ' onClick='SetMe(\"delete\");'></INPUT></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='2'></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='1' ALIGN='RIGHT'><INPUT TYPE='CHECKBOX' " +
           checked(v.MustChange) +
           "NAME='MustChangePass' onClick='MustChange();'></INPUT></TD>\r\n"
           "\t<TD COLSPAN='11' ALIGN='LEFT'>User must change password at next logon.</TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='       Hours       ' onClick='SetMe(\"hours\");'></INPUT></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='1' ALIGN='RIGHT'><INPUT TYPE='CHECKBOX' " +
           checked(v.CannotChange) +
           "NAME='CannotChangePass' onClick='CannotChange();'></INPUT></TD>\r\n"
           "\t<TD COLSPAN='11' ALIGN='LEFT'>User Cannot change password.</TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='      Groups      ' onClick='SetMe(\"groups\");'></INPUT></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='1' ALIGN='RIGHT'><INPUT TYPE='CHECKBOX' " +
           checked(v.NeverExpires) +
           "NAME='NeverExpires' onClick='NeverExpire();'></INPUT></TD>\r\n"
           "\t<TD COLSPAN='11' ALIGN='LEFT'>Password never expires.</TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='     Account      ' onClick='SetMe(\"account\");'></INPUT></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='1' ALIGN='RIGHT'><INPUT TYPE='CHECKBOX' " +
           checked(v.Disabled) +
           "NAME='Disabled'></INPUT></TD>\r\n"
           "\t<TD COLSPAN='11' ALIGN='LEFT'>Account disabled.</TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='     Logon to     ' onClick='SetMe(\"logonto\");'></INPUT></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='1' ALIGN='RIGHT'>" +
           std::string(v.LockedOut ? "<INPUT TYPE='CHECKBOX' CHECKED NAME='LockedOut'></INPUT>"
                                   : "") +
           "</TD>\r\n"
           "\t<TD COLSPAN='11' ALIGN='LEFT'>Account " +
           std::string(v.LockedOut ? "" : "not ") +
           "locked out.</TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='   Password    ' onClick='SetMe(\"password\");'></INPUT></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='12'></TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='Dialin Access' onClick='SetMe(\"dialin\");'></INPUT></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='12' ALIGN='LEFT'>\r\n"
           "\t<INPUT TYPE='BUTTON' WIDTH='150%' VALUE='        Back        ' onClick='location=\"" +
           backPath +
           "?MfcISAPICommand=UserSelection\";'></INPUT>\r\n"
           "\t<INPUT TYPE='RESET' WIDTH='150%' VALUE='Reset Values '></INPUT>\r\n"
           "\t</TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'>\r\n"
           "\t<INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='       Profile       ' onClick='SetMe(\"profile\");'></INPUT>\r\n"
           "\t</TD>\r\n"
           "</TR>\r\n"
           "</TABLE>\r\n"
           "</FORM>\r\n"
           "</CENTER>\r\n"
           "<SCRIPT>\r\n"
           "document.MainForm.reset();\r\n"
           "document.MainForm.Selection.value = '';\r\n"
           "function SetMe(text)\r\n"
           "{\r\n"
           "\tthis.document.MainForm.Selection.value = text;\r\n"
           "}\r\n" +
           kExpectedOptionScripts + "</SCRIPT>\r\n";
}

inline std::string DetailPage(const std::string& path, const CDetailValues& v)
{
    // The path serves as both the form's action and the Back button's target. That holds only
    // where its HTML form and its script form are the same text, as with /v; for a path whose two
    // forms differ, call DetailBody with each and wrap the result in FullPage.
    return FullPage("Detailed user information", DetailBody(path, path, v));
}
