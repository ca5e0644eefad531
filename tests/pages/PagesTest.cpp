/*
 * Drives a CAdminExtension with query strings through RunGet, or calls a method directly on a
 * CRequestContext with its own page stream, and compares what comes out with pages put together by
 * the builders below. The builders insert their arguments as given, so a test passes text already
 * escaped for the place it lands in: HTML, a script string or a query value. Launchers and pages
 * are two halves of one path: a launcher's script opens a page command in a child window, and that
 * page's buttons steer the main window by the name the launcher gave it. The module path lives in
 * the extension, so tests whose output contains it set it first.
 */
#include "pages/Encoders.h"
// The exact bytes of the main menu, the pop-up launchers, the pop-up pages
// and the notices.
#include "admin/MainMenuPage.h"
#include "pages/PopupDialog.h"
#include "tests/support/PageRequest.h"

#include <gtest/gtest.h>

namespace
{
// The action goes between single quotes unchanged, so callers pass it HTML-escaped. Both forms
// carry the command as a hidden field because a GET form replaces any query in its action with its
// own fields.
std::string MainMenuBody(const std::string& action)
{
    return "<CENTER>\r\n"
           "<P><FONT SIZE=+1>Please choose from the following:</FONT></P>\r\n"
           "<P>\r\n"
           "<TABLE CELLPADDING='1' COLS=1 WIDTH='100%'>\r\n"
           "<TR>\r\n"
           "\t<FORM NAME='MainForm' METHOD='GET' ACTION='" +
           action +
           "'>\r\n"
           "\t<INPUT TYPE='HIDDEN' NAME='MfcISAPICommand' VALUE='UserSelection'></INPUT>\r\n"
           "\t<TD ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE=' User Admin '></INPUT></TD>\r\n"
           "\t</FORM>\r\n"
           "</TR>\r\n"
           "<TR>\r\n"
           "\t<FORM NAME='MainForm' METHOD='GET' ACTION='" +
           action +
           "'>\r\n"
           "\t<INPUT TYPE='HIDDEN' NAME='MfcISAPICommand' VALUE='GroupSelection'></INPUT>\r\n"
           "\t<TD ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='Group Admin'></INPUT></TD>\r\n"
           "\t</FORM>\r\n"
           "</TR>\r\n"
           "</TABLE>\r\n"
           "</P>\r\n"
           "</CENTER>\r\n";
}

TEST(MainMenu, KeepsThePathAndWritesItIntoBothForms)
{
    CAdminExtension extension;
    // The last argument is the path the web server reports for the module. The DllName value
    // matches it only after decoding, since %2F stands for each slash.
    const PageResponse page =
        RunGet(extension, "MfcISAPICommand=Display&DllName=%2Fscripts%2Fusers", "/scripts/users");
    EXPECT_EQ(page.StatusLine, "200 OK");
    EXPECT_EQ(page.HeaderText, "Content-Type: text/html\r\n");
    EXPECT_EQ(page.Body, FullPage("NT Varnholt main selection", MainMenuBody("/scripts/users")));
    EXPECT_EQ(extension.GetDllName(), "/scripts/users");
}

TEST(MainMenu, EscapesThePathInTheActions)
{
    CAdminExtension extension;
    const PageResponse page = RunGet(extension, "MfcISAPICommand=Display&DllName=/a'b<c", "/a'b<c");
    // The attribute is single-quoted, so a bare ' in the path would end it early: /a'b<c has to
    // appear as /a&#39;b&lt;c.
    EXPECT_EQ(page.Body, FullPage("NT Varnholt main selection", MainMenuBody("/a&#39;b&lt;c")));
}

// The kept path is the form action of every user's later pages: only the
// path under which the web server reaches the module is kept. Everything
// else, on this server or another, leaves the path as it was.
TEST(MainMenu, OnlyTheModulesOwnPathIsKept)
{
    // The match is exact: another case, a trailing slash or a space at either end is enough for a
    // refusal. RunGet gets no server path here, so its default has to be /varnholt for the first
    // case to hold.
    struct Case
    {
        const char* Path;
        bool Kept;
    } cases[] = {
        {"/varnholt", true},
        {"", false},
        {"/varnholt/", false},
        {"/VARNHOLT", false},
        {"/varnholt ", false},
        {" /varnholt", false},
        {"relative/path", false},
        {"/a/b/", false},
        {"/varnholt?MfcISAPICommand=ChangePassword&Buffer=x&Selection=Administrator#", false},
        {"/varnholt#", false},
        {"/\\127.0.0.2/varnholt", false},
        {" //evil.example/x", false},
        {"http://evil.example/x", false},
        {"//evil.example/x", false},
        {"\\evil\\x", false},
        {"/x:y", false},
        {"javascript:alert(1)", false},
        {"/varnholt\r\nX: y", false},
    };
    for (const Case& c : cases)
    {
        // A new extension per case, so a path kept by one case cannot carry over into the next.
        CAdminExtension extension;
        // A known starting path tells a refusal from a reset: after a refused value GetDllName
        // must still return /before, not an empty string.
        extension.SetDllName("/before", "/before");
        // Encoding keeps the whole case inside one DllName value. In the case with a query, &
        // travels as %26; sent bare it would split the request into further parameters and the
        // path under test would end at the first one.
        const PageResponse page = RunGet(
            extension, std::string("MfcISAPICommand=Display&DllName=") + UrlEncodeValue(c.Path));
        const std::string expected = c.Kept ? c.Path : "/before";
        EXPECT_EQ(extension.GetDllName(), expected) << c.Path;
        // The menu is still served after a refusal, with the earlier path in its forms.
        EXPECT_EQ(page.Body,
                  FullPage("NT Varnholt main selection", MainMenuBody(HtmlEscape(expected))))
            << c.Path;
    }
}

TEST(MainMenu, AWebServerThatNamesNoPathGetsNoneKept)
{
    CAdminExtension extension;
    const PageResponse page = RunGet(extension, "MfcISAPICommand=Display&DllName=/varnholt", "");
    EXPECT_EQ(page.StatusLine, "200 OK");
    EXPECT_EQ(extension.GetDllName(), "");
}

TEST(PageHeader, EscapesTheTitle)
{
    CAdminExtension extension;
    // Empty values count as present: the page is built with an empty title, whereas leaving a
    // value out gives status 400.
    const PageResponse empty =
        RunGet(extension, "MfcISAPICommand=MakeDialog&Title=&Text=&Selection=&Destination=BACK");
    EXPECT_TRUE(
        empty.Body.starts_with("<html>\r\n<head>\r\n<title></title>\r\n</head>\r\n<body>\r\n"));
    const PageResponse escaped =
        RunGet(extension,
               "MfcISAPICommand=MakeDialog&Title=%22%26%3C%3E&Text=&Selection=&Destination=BACK");
    EXPECT_TRUE(escaped.Body.starts_with("<html>\r\n<head>\r\n<title>&QUOT;&amp;&lt;&gt;</title>"));
}

// Builds the script a launcher writes. The dllName must already be escaped for a script string and
// the values URL-encoded, as both land inside the single-quoted address given to open(). The name
// set on the current window is the one the pop-up pages later use to find it.
std::string LaunchScript(const std::string& command, const std::string& dllName,
                         const std::string& values)
{
    return "<SCRIPT>\r\n"
           "var top = 200;\r\n"
           "var left = 200;\r\n"
           "this.name='Iamtheparentwindow';\r\n"
           "var child = this.open('" +
           dllName + "?MfcISAPICommand=" + command + "&" + values +
           "','confirmdialog', 'directories=0,location=0,menubar=0,width=400,height=150,top=' + top + ',left=' + left);\r\n"
           "</SCRIPT>\r\n";
}

// Runs a launcher directly into a context with a page stream.
std::string Launch(void (CPopupDialog::*launcher)(CRequestContext&, std::string_view,
                                                  std::string_view, std::string_view,
                                                  std::string_view, std::string_view),
                   std::string_view title, std::string_view text, std::string_view selection,
                   std::string_view destination, std::string_view dllName)
{
    FakeRequest request("GET", "");
    CRequestContext ctxt(request.Block());
    ctxt.SetStream(std::make_unique<CPageStream>());
    CPopupDialog dialog;
    (dialog.*launcher)(ctxt, title, text, selection, destination, dllName);
    // A launcher adds only a script fragment to a page in progress, so no header block may be
    // started.
    EXPECT_EQ(ctxt.HeaderEnd, 0u);
    // Copies the bytes by pointer and length while the context that owns the stream is still
    // alive.
    return std::string(ctxt.Stream()->Data(), ctxt.Stream()->Length());
}

TEST(Launchers, EachNamesItsCommandAndEncodesEveryValue)
{
    // The selection a&b=c'd becomes a%26b%3dc%27d, so it can neither add a parameter nor close the
    // script string. The path is script-escaped instead, /it's giving /it\'s, because its slashes
    // must stay usable as an address.
    const std::string values =
        "Title=Change+Password&Text=%3cBR%3eAccess+is+denied.%3cBR%3e%3cBR%3e&Selection=a%26b%3dc%27d&Destination=UserDetail";
    EXPECT_EQ(Launch(&CPopupDialog::OpenMessageDialog, "Change Password",
                     "<BR>Access is denied.<BR><BR>", "a&b=c'd", "UserDetail", "/it's"),
              LaunchScript("MakeDialog", "/it\\'s", values));
    EXPECT_EQ(Launch(&CPopupDialog::OpenConfirmDialog, "Change Password",
                     "<BR>Access is denied.<BR><BR>", "a&b=c'd", "UserDetail", "/it's"),
              LaunchScript("MakeConfirm", "/it\\'s", values));
    EXPECT_EQ(Launch(&CPopupDialog::OpenPasswordDialog, "Change Password",
                     "<BR>Access is denied.<BR><BR>", "a&b=c'd", "UserDetail", "/it's"),
              LaunchScript("MakePassword", "/it\\'s", values));
    // Empty values keep their names in the address, which the dialog commands need in order to
    // accept the request.
    EXPECT_EQ(Launch(&CPopupDialog::OpenMessageDialog, "", "", "", "", ""),
              LaunchScript("MakeDialog", "", "Title=&Text=&Selection=&Destination="));
}

// Stops inside the open cell of the second row. The caller adds the buttons and closes the cell,
// row and table.
std::string MessageCell(const std::string& text)
{
    return "<CENTER><TABLE COLS=1 WIDTH='100%'>\r\n"
           "<TR>\r\n"
           "\t<TD ALIGN='CENTER'>\r\n" +
           text +
           "\t</TD>\r\n"
           "</TR>\r\n"
           "<TR>\r\n"
           "\t<TD ALIGN='CENTER'>\r\n";
}

// The clicked argument is a run of complete script lines, each with its own tab and line end,
// placed before the pop-up closes itself.
std::string MessagePage(const std::string& text, const std::string& clicked)
{
    return MessageCell(text) +
           "\t<FORM><INPUT TYPE='BUTTON' VALUE='     OK     ' onClick='Clicked();'></INPUT></FORM>\r\n"
           "\t</TD>\r\n"
           "</TR>\r\n"
           "</TABLE></CENTER>\r\n"
           "<SCRIPT>\r\n"
           "function Clicked()\r\n"
           "{\r\n" +
           clicked +
           "this.close();\r\n"
           "}\r\n"
           "</SCRIPT>\r\n"
           "</CENTER>\r\n";
}

// Opening an empty address under an existing window name returns that window without loading
// anything, so its history can then be stepped back.
const std::string kHistoryBack =
    "\tmain = this.open('', 'Iamtheparentwindow');\r\n\tmain.history.back();\r\n";

TEST(MessagePage, BackSendsTheMainWindowBack)
{
    CAdminExtension extension;
    // The text mixes both kinds of markup: the capital <BR> breaks survive, while <b> is shown as
    // text.
    const PageResponse page = RunGet(
        extension,
        "MfcISAPICommand=MakeDialog&Title=Create+User&Text=%3cBR%3eName+%3cb%3e+x.%3cBR%3e%3cBR%3e&Selection=bob&Destination=BACK");
    EXPECT_EQ(page.HeaderText, "Content-Type: text/html\r\n");
    EXPECT_EQ(page.Body,
              FullPage("Create User", MessagePage("<BR>Name &lt;b&gt; x.<BR><BR>", kHistoryBack)));
}

TEST(MessagePage, AnyOtherDestinationLoadsTheFollowUpCommand)
{
    // Only the capital BACK means going back; lower-case back is loaded as a command like any
    // other. In the second case the selection arrives with %3D and leaves with %3d, which shows it
    // is decoded and encoded again rather than copied from the query.
    const std::pair<const char*, std::string> cases[] = {
        {"Destination=back&Selection=",
         "\tthis.open('/v?MfcISAPICommand=back&Buffer=&Selection=', 'Iamtheparentwindow');\r\n"},
        {"Destination=UserDetail&Selection=a%26b%3D%27",
         "\tthis.open('/v?MfcISAPICommand=UserDetail&Buffer=&Selection=a%26b%3d%27', 'Iamtheparentwindow');\r\n"},
    };
    for (const auto& [values, clicked] : cases)
    {
        CAdminExtension extension;
        extension.SetDllName("/v", "/v");
        const PageResponse page =
            RunGet(extension, std::string("MfcISAPICommand=MakeDialog&Title=T&Text=x&") + values);
        EXPECT_EQ(page.Body, FullPage("T", MessagePage("x", clicked))) << values;
    }
}

TEST(ConfirmPage, OkAlwaysLoadsTheFollowUpEvenForBack)
{
    CAdminExtension extension;
    extension.SetDllName("/v", "/v");
    // BACK has no special meaning for OK on this page: it becomes the command name in the
    // follow-up address. Going back in the history belongs to Cancel.
    const PageResponse page = RunGet(
        extension,
        "MfcISAPICommand=MakeConfirm&Title=Delete+User&Text=Sure%3f&Selection=bob&Destination=BACK");
    const std::string body =
        MessageCell("Sure?") +
        "\t<FORM><TABLE COLS=2 WIDTH='100%'>\r\n"
        "\t<TR>\r\n"
        "\t\t<TD ALIGN='CENTER'>\r\n"
        "\t\t<INPUT TYPE='BUTTON' VALUE='     OK     ' onClick='Ok();'></INPUT>\r\n"
        "\t\t</TD>\r\n"
        "\t\t<TD ALIGN='CENTER'>\r\n"
        "\t\t<INPUT TYPE='BUTTON' VALUE='  Cancel   ' onClick='Cancel();'></INPUT>\r\n"
        "\t\t</TD>\r\n"
        "\t</TR></TABLE></FORM>\r\n"
        "\t</TD>\r\n"
        "</TR>\r\n"
        "</TABLE></CENTER>\r\n"
        "<SCRIPT>\r\n"
        "function Cancel()\r\n"
        "{\r\n"
        "\tmain = this.open('', 'Iamtheparentwindow');\r\n"
        "\tmain.history.back();\r\n"
        "\tthis.close();\r\n"
        "}\r\n"
        "function Ok()\r\n"
        "{\r\n"
        "\tthis.open('/v?MfcISAPICommand=BACK&Buffer=&Selection=bob', 'Iamtheparentwindow');\r\n"
        "\tthis.close();\r\n"
        "}\r\n"
        "</SCRIPT>\r\n"
        "</CENTER>\r\n";
    EXPECT_EQ(page.Body, FullPage("Delete User", body));
}

TEST(DialogCommands, NeedAllFourValues)
{
    CAdminExtension extension;
    // The first request lacks Destination and the second lacks Selection.
    EXPECT_EQ(RunGet(extension, "MfcISAPICommand=MakeDialog&Title=T&Text=x&Selection=s").Status,
              400u);
    EXPECT_EQ(RunGet(extension, "MfcISAPICommand=MakeConfirm&Title=T&Text=x&Destination=d").Status,
              400u);
}

TEST(Notices, NoScriptPage)
{
    CAdminExtension extension;
    FakeRequest request("GET", "");
    CRequestContext ctxt(request.Block());
    ctxt.SetStream(std::make_unique<CPageStream>());
    extension.WriteNoScriptNotice(ctxt);
    // Read straight from the stream, without RunGet splitting it, so the header line the notice
    // writes itself is part of the comparison.
    const std::string all(ctxt.Stream()->Data(), ctxt.Stream()->Length());
    EXPECT_EQ(
        all,
        "Content-Type: text/html\r\n" +
            FullPage(
                "JavaScript not enabled",
                "<CENTER><P>Unable to process request, JavaScript must be enabled.</P>\r\n"
                "<P>Please enable JavaScript and click your 'back' to continue.</P></CENTER>\r\n"));
    // The page is meant for browsers with scripting off, so it must not depend on a script.
    EXPECT_EQ(all.find("<SCRIPT"), std::string::npos);
}

TEST(Notices, UnderConstructionGoesBack)
{
    CAdminExtension extension;
    extension.SetDllName("/v", "/v");
    FakeRequest request("GET", "");
    CRequestContext ctxt(request.Block());
    ctxt.SetStream(std::make_unique<CPageStream>());
    // Goes through the message launcher with an empty selection, and the BACK destination makes
    // the pop-up's OK button return the main window to the page before.
    extension.OpenUnderConstructionNotice(ctxt);
    EXPECT_EQ(ctxt.HeaderEnd, 0u);
    EXPECT_EQ(
        std::string(ctxt.Stream()->Data(), ctxt.Stream()->Length()),
        LaunchScript(
            "MakeDialog", "/v",
            "Title=Under+Construction&Text=%3cBR%3eThis+area+is+currently+under+construction.%3cBR%3e%3cBR%3e&Selection=&Destination=BACK"));
}

TEST(Notices, WithoutAPageStreamNothingIsWrittenAndNothingFails)
{
    CAdminExtension extension;
    FakeRequest request("GET", "");
    CRequestContext ctxt(request.Block());
    // No SetStream call precedes these two, so both must cope with a null stream and must not
    // create one.
    extension.WriteNoScriptNotice(ctxt);
    extension.OpenUnderConstructionNotice(ctxt);
    EXPECT_EQ(ctxt.Stream(), nullptr);
}
} // namespace
