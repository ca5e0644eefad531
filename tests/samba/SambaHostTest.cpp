// The module's flows through the real program over the test domain
// controller: `varnholt serve --samba` on a loopback port, spoken to over
// HTTP with Basic credentials, and every effect checked on the controller
// itself through a backend of the test's own.
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/samba/SambaDomainFixture.h"

#include <barrier>
#include <memory>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
using varnholt::host::test::BasicAuthorization;
using varnholt::host::test::CExit;
using varnholt::host::test::CReply;
using varnholt::host::test::CServerProcess;
using varnholt::host::test::ReadWholeFile;
using varnholt::host::test::TemporaryPath;

// An account as the controller holds it.
struct COnController
{
    // OnController overwrites it; after a failed lookup the other fields keep their defaults, so a
    // test checks it before it trusts an empty name or zero flags.
    NET_API_STATUS status = NERR_Success;
    std::string fullName;
    std::string comment;
    DWORD flags = 0;
};

// Gives each test a server process of its own, pointed at the fixture's controller. Get and Post
// go through that server, while OnController asks the controller directly, so a page that merely
// claims success cannot pass for the change itself.
class SambaHostTest : public CSambaDomainTest
{
protected:
    void SetUp() override
    {
        CSambaDomainTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked for here; otherwise a server would be started for a controller that may not
        // be there. m_server then stays null, which TearDown allows for.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_accessLog = TemporaryPath("access.log");
        m_server = std::make_unique<CServerProcess>(std::vector<std::string>{
            "--module", VARNHOLT_MODULE, "--samba", m_controller.settings.server,
            "--samba-workgroup", m_controller.settings.workgroup, "--access-log", m_accessLog});
        // A failed start ends SetUp with m_server already set, and GoogleTest still runs TearDown,
        // which then signals the process and waits for it.
        ASSERT_TRUE(m_server->Started()) << m_server->FirstLine();
        // Made without Auth(), so the Administrator's password is searched for in the output only
        // where a test adds it to m_passwords itself.
        m_adminAuth = BasicAuthorization("Administrator", Utf8FromWide(m_controller.adminPassword));
    }

    // The program stops as an operator stops it, and nothing it wrote holds
    // a password.
    void TearDown() override
    {
        if (m_server)
        {
            m_server->Signal(SIGTERM);
            // The wait comes before the output and the log are read, so that what the program
            // writes while stopping is searched too.
            const CExit exit = m_server->WaitExit(20000);
            EXPECT_TRUE(exit.exited && exit.status == 0) << exit.err;
            const std::string written = exit.out + exit.err + ReadWholeFile(m_accessLog);
            // No empty string may get into m_passwords: find("") returns 0, which would count as a
            // password found.
            for (const std::string& password : m_passwords)
                EXPECT_EQ(written.find(password), std::string::npos) << "a password was written";
            ::unlink(m_accessLog.c_str());
        }
        CSambaDomainTest::TearDown();
    }

    // Remembers the password for the search in TearDown as well as building the header, so tests
    // use it for the accounts they send requests as.
    std::string Auth(const std::string& name, const std::string& password)
    {
        m_passwords.push_back(password);
        return BasicAuthorization(name, password);
    }

    // The query is appended as it stands, so the caller writes it already URL-coded.
    CReply Get(const std::string& auth, const std::string& query)
    {
        return varnholt::host::test::Request(m_server->Port(), "GET", "/varnholt?" + query, "",
                                             {auth});
    }
    // The body is sent as it stands under the form content type: callers write '+' for a blank and
    // %23 for '#'.
    CReply Post(const std::string& auth, const std::string& body)
    {
        return varnholt::host::test::Request(
            m_server->Port(), "POST", "/varnholt", body,
            {auth, "Content-Type: application/x-www-form-urlencoded"});
    }

    // Reads the account at level 3 with the Administrator's token, whichever account sent the
    // request under test. A missing account is no test failure here but comes back in status, as
    // NERR_UserNotFound.
    COnController OnController(const std::u16string& name)
    {
        CImpersonationScope scope(m_admin);
        CBuffer buffer;
        COnController account;
        account.status = NetUserGetInfo(nullptr, name.c_str(), 3, buffer.Out());
        if (account.status != NERR_Success)
            return account;
        // The record lies in buffer, so its strings are copied into account as UTF-8 before the
        // function returns; a null string becomes "".
        const USER_INFO_3& record = *buffer.As<USER_INFO_3>();
        account.fullName = Utf8FromWide(record.usri3_full_name ? record.usri3_full_name : u"");
        account.comment = Utf8FromWide(record.usri3_comment ? record.usri3_comment : u"");
        account.flags = record.usri3_flags;
        return account;
    }

    std::unique_ptr<CServerProcess> m_server;
    std::string m_accessLog;
    std::string m_adminAuth;
    std::vector<std::string> m_passwords;
};

// The ASSERT leaves only this helper, not the calling test: an incomplete reply is reported, its
// body is not examined, and the test goes on with its next step.
void ExpectPage(const CReply& reply, const std::string& text)
{
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find(text), std::string::npos) << "wanted: " << text << "\n" << reply.body;
}

// The text of the message pop-up that a page launches, decoded as the
// browser decodes the pop-up's URL; "" when the page launches none.
std::string DialogText(const std::string& page)
{
    const std::string key = "&Text=";
    const auto start = page.find(key);
    if (start == std::string::npos)
        return "";
    // When Text is the last parameter, end is npos; the length is then far larger than the rest of
    // the page and substr cuts it to what is there.
    const auto end = page.find('&', start + key.size());
    const std::string coded = page.substr(start + key.size(), end - start - key.size());
    std::string text;
    // Decodes byte by byte: "a+b%21" becomes "a b!", since 0x21 is '!'. The i += 2 skips the two
    // digits and the loop's own step the '%'. A '%' with fewer than two characters after it is
    // copied unchanged. Coded UTF-8 comes out as its bytes, so the result compares directly with a
    // UTF-8 string.
    for (std::size_t i = 0; i < coded.size(); ++i)
    {
        if (coded[i] == '+')
            text += ' ';
        else if (coded[i] == '%' && i + 2 < coded.size())
        {
            text += static_cast<char>(std::stoi(coded.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        else
            text += coded[i];
    }
    return text;
}

// Compares the whole decoded text, where ExpectPage looks for a part. Refusals are expected with
// status 200 too, so only the text tells success from failure; a page without a pop-up yields ""
// and fails against any real message.
void ExpectMessage(const CReply& reply, const std::string& text)
{
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(DialogText(reply.body), text) << reply.body;
}

// fields must start with '&' and be coded already; name goes in uncoded, which suits the plain hf-
// names used here. "save" changes an existing account, where the "saveuser" of the creation
// requests makes a new one. A box left out of fields counts as unticked.
std::string SaveBody(const std::string& name, const std::string& fields)
{
    return "MfcISAPICommand=UserDetailOption&Buffer=&Selection=save&Username=" + name + fields;
}

// The steps build on one another: hf-one is created, shown, given a password, saved twice and
// deleted, so an early failure shows up again in the steps after it.
TEST_F(SambaHostTest, AnAdministratorCreatesListsShowsSavesChangesThePasswordAndDeletes)
{
    // m_adminAuth does not pass through Auth(), so the password is added by hand for the search in
    // TearDown.
    m_passwords.push_back(Utf8FromWide(m_controller.adminPassword));
    ExpectMessage(Post(m_adminAuth,
                       "MfcISAPICommand=UserDetailOption&Buffer=BACK&Selection=saveuser"
                       "&Username=hf-one&Fullname=Flow+One"
                       "&Description=Made+through+the+host&NeverExpires=on"),
                  "<BR>The user 'hf-one' has been created.<BR><BR>");
    COnController made = OnController(u"hf-one");
    ASSERT_EQ(made.status, NERR_Success);
    EXPECT_EQ(made.fullName, "Flow One");
    EXPECT_EQ(made.comment, "Made through the host");
    EXPECT_TRUE(made.flags & UF_DONT_EXPIRE_PASSWD);
    EXPECT_FALSE(made.flags & UF_ACCOUNTDISABLE);

    // All four boxes at once (a hand-made request: the form's script keeps
    // "must change" apart from two of them): the creation is whole.
    ExpectMessage(Post(m_adminAuth,
                       "MfcISAPICommand=UserDetailOption&Buffer=BACK&Selection=saveuser"
                       "&Username=hf-four&MustChangePass=on&CannotChangePass=on"
                       "&NeverExpires=on&Disabled=on"),
                  "<BR>The user 'hf-four' has been created.<BR><BR>");
    COnController four = OnController(u"hf-four");
    ASSERT_EQ(four.status, NERR_Success);
    // The mask keeps the other bits, such as the account type, out of the comparison.
    EXPECT_EQ(four.flags & (UF_PASSWD_CANT_CHANGE | UF_DONT_EXPIRE_PASSWD | UF_ACCOUNTDISABLE),
              UF_PASSWD_CANT_CHANGE | UF_DONT_EXPIRE_PASSWD | UF_ACCOUNTDISABLE);
    {
        // Removed directly through the Net API, since deletion through the server is tried on
        // hf-one further down. The inner block ends the Administrator's scope before the next
        // requests.
        CImpersonationScope scope(m_admin);
        EXPECT_EQ(NetUserDel(nullptr, u"hf-four"), NERR_Success);
    }

    const CReply list = Get(m_adminAuth, "MfcISAPICommand=UserSelection");
    ExpectPage(list, "<TD COLSPAN='5'>Administrator</TD>");
    ExpectPage(list, "<TD COLSPAN='5'>hf-one</TD>");

    const CReply detail = Get(m_adminAuth, "MfcISAPICommand=UserDetail&Buffer=&Selection=hf-one");
    ExpectPage(detail, "NAME='Fullname' VALUE=\"Flow One\"");
    ExpectPage(detail, "NAME='Description' VALUE=\"Made through the host\"");
    ExpectPage(detail, "CHECKED NAME='NeverExpires'");
    // The creation sent no Disabled field, so the box must be there without its CHECKED mark.
    EXPECT_EQ(detail.body.find("CHECKED NAME='Disabled'"), std::string::npos);

    // The password as the pop-up hands it over; the controller takes it.
    m_passwords.push_back("Flow#Pass1");
    // %23 is the coded '#'. The server has to decode it before it sets the password, and the logon
    // below with Flow#Pass1 fails if the coded form was stored.
    ExpectMessage(Post(m_adminAuth, "MfcISAPICommand=ChangePassword&Buffer=Flow%23Pass1"
                                    "&Selection=hf-one"),
                  "<BR>The password for 'hf-one' has been changed.<BR><BR>");
    AccountTokenPtr token;
    EXPECT_EQ(LogonAccount(u"hf-one", u"Flow#Pass1", token), NERR_Success);
    // "ab" has 2 characters, below the test controller's minimum of 8.
    ExpectMessage(Post(m_adminAuth, "MfcISAPICommand=ChangePassword&Buffer=ab&Selection=hf-one"),
                  "The password entered is too short.<BR>Please try again.<BR><BR>");

    ExpectMessage(Post(m_adminAuth,
                       SaveBody("hf-one", "&Fullname=Renamed&Description=Saved+here&Disabled=on")),
                  "<BR>The user 'hf-one' has been modified.<BR><BR>");
    COnController saved = OnController(u"hf-one");
    EXPECT_EQ(saved.fullName, "Renamed");
    EXPECT_EQ(saved.comment, "Saved here");
    EXPECT_TRUE(saved.flags & UF_ACCOUNTDISABLE);
    // The save sent no NeverExpires, so the bit set at creation must be gone: a save replaces all
    // the boxes, not just those it names.
    EXPECT_FALSE(saved.flags & UF_DONT_EXPIRE_PASSWD);

    // "Cannot change password" is saved with the rest, and the detail page
    // shows it again.
    ExpectMessage(Post(m_adminAuth, SaveBody("hf-one", "&Fullname=Saved+too&Description=Saved+here"
                                                       "&CannotChangePass=on&Disabled=on")),
                  "<BR>The user 'hf-one' has been modified.<BR><BR>");
    COnController cannot = OnController(u"hf-one");
    // The name and the "cannot change" box came in one request; checking both shows that neither
    // part was dropped.
    EXPECT_EQ(cannot.fullName, "Saved too");
    EXPECT_TRUE(cannot.flags & UF_PASSWD_CANT_CHANGE);
    ExpectPage(Get(m_adminAuth, "MfcISAPICommand=UserDetail&Buffer=&Selection=hf-one"),
               "CHECKED NAME='CannotChangePass'");

    ExpectMessage(Post(m_adminAuth, "MfcISAPICommand=DeleteUser&Buffer=&Selection=hf-one"),
                  "<BR>The user 'hf-one' has been deleted.<BR><BR>");
    EXPECT_EQ(OnController(u"hf-one").status, NERR_UserNotFound);
    const CReply after = Get(m_adminAuth, "MfcISAPICommand=UserSelection");
    // Finding the Administrator proves that this is the real list; without it, the missing hf-one
    // below would hold for an error page as well.
    ExpectPage(after, "<TD COLSPAN='5'>Administrator</TD>");
    EXPECT_EQ(after.body.find("hf-one"), std::string::npos);

    const CReply groups = Get(m_adminAuth, "MfcISAPICommand=GroupSelection");
    ExpectPage(groups, "<TD COLSPAN='8'>Domain Admins</TD>");
    ExpectPage(groups, "<TD COLSPAN='8'>Domain Users</TD>");
}

// Each refused request is checked twice, by the text the sender gets and by the state of the
// controller afterwards.
TEST_F(SambaHostTest, AnOrdinaryDomainAccountGetsTheAccessDeniedTexts)
{
    ASSERT_EQ(Add(u"hf-plain", Password().c_str()), NERR_Success);
    ASSERT_EQ(Add(u"hf-target", Password().c_str()), NERR_Success);
    const std::string plain = Auth("hf-plain", Utf8FromWide(Password()));

    // Creation has a denial text of its own; saving, changing a password and deleting share the
    // shorter one.
    ExpectMessage(Post(plain, "MfcISAPICommand=UserDetailOption&Buffer=BACK&Selection=saveuser"
                              "&Username=hf-new&Fullname=New"),
                  "<BR>Access to create users is denied.<BR><BR>");
    EXPECT_EQ(OnController(u"hf-new").status, NERR_UserNotFound);

    ExpectMessage(Post(plain, SaveBody("hf-target", "&Fullname=Taken&Description=Taken")),
                  "<BR>Access is denied.<BR><BR>");
    ExpectMessage(Post(plain, "MfcISAPICommand=ChangePassword&Buffer=Other%23Pass1"
                              "&Selection=hf-target"),
                  "<BR>Access is denied.<BR><BR>");
    ExpectMessage(Post(plain, "MfcISAPICommand=DeleteUser&Buffer=&Selection=hf-target"),
                  "<BR>Access is denied.<BR><BR>");

    const COnController target = OnController(u"hf-target");
    // The lookup succeeding shows that the deletion was refused in fact; the empty name does the
    // same for the save, which would have left "Taken".
    ASSERT_EQ(target.status, NERR_Success);
    EXPECT_EQ(target.fullName, "");
    AccountTokenPtr token;
    // The first password still logs on, so the refused change to Other#Pass1 did not reach the
    // account.
    EXPECT_EQ(LogonAccount(u"hf-target", Password(), token), NERR_Success);
}

// The Administrator, a second Domain Admin and an ordinary account send
// their saves at once, round by round, each on accounts of its own: the
// administrators' all land, the ordinary account's are all refused, and the
// controller holds exactly the administrators' names.
TEST_F(SambaHostTest, ThreeAccountsAtOnceEachActWithTheirOwnRights)
{
    constexpr int kRounds = 5;
    // The index into owners also picks the credentials in auths and the sender's answers, and
    // indexes 0 and 1 are the administrators; the three lists must keep the same order.
    const std::vector<std::string> owners = {"adm", "sec", "pln"};
    for (const std::string& owner : owners)
        for (int i = 0; i < kRounds; ++i)
            ASSERT_EQ(Add(WideFromUtf8("hf-" + owner + std::to_string(i)), Password().c_str()),
                      NERR_Success);
    ASSERT_EQ(Add(u"hf-second", Password().c_str(), USER_PRIV_ADMIN), NERR_Success);
    ASSERT_EQ(Add(u"hf-plain", Password().c_str()), NERR_Success);
    // Auth() appends to m_passwords without a lock, so it is called here, before the threads
    // start; they only read the finished headers.
    const std::string auths[] = {m_adminAuth, Auth("hf-second", Utf8FromWide(Password())),
                                 Auth("hf-plain", Utf8FromWide(Password()))};
    m_passwords.push_back(Utf8FromWide(m_controller.adminPassword));

    // The count must equal the number of senders, and each has to arrive in every round: one that
    // left early would keep the others waiting for ever.
    std::barrier<> round(3);
    // One list for each sender, made beforehand, so that no two threads touch the same vector and
    // no lock is needed. The answers are judged after the joins.
    std::vector<std::vector<std::string>> answers(3);
    std::vector<std::thread> senders;
    // who is captured by value because the loop changes it while the threads run; the rest is
    // captured by reference and outlives them, as they are joined below.
    for (std::size_t who = 0; who < 3; ++who)
        senders.emplace_back(
            [&, who]
            {
                for (int i = 0; i < kRounds; ++i)
                {
                    round.arrive_and_wait();
                    const std::string name = "hf-" + owners[who] + std::to_string(i);
                    answers[who].push_back(
                        Post(auths[who], SaveBody(name, "&Fullname=by-" + owners[who])).body);
                }
            });
    for (std::thread& sender : senders)
        sender.join();

    for (std::size_t who = 0; who < 3; ++who)
    {
        SCOPED_TRACE(owners[who]);
        const bool admin = who < 2;
        ASSERT_EQ(answers[who].size(), static_cast<std::size_t>(kRounds));
        for (int i = 0; i < kRounds; ++i)
        {
            const std::string name = "hf-" + owners[who] + std::to_string(i);
            const std::string wanted =
                admin ? "<BR>The user '" + name + "' has been modified.<BR><BR>"
                      : std::string("<BR>Access is denied.<BR><BR>");
            EXPECT_EQ(DialogText(answers[who][i]), wanted) << answers[who][i].substr(0, 600);
            // An ordinary sender's accounts must still have the empty full name they were added
            // with; hf-adm0, for one, must read "by-adm".
            EXPECT_EQ(OnController(WideFromUtf8(name)).fullName, admin ? "by-" + owners[who] : "");
        }
    }
}
} // namespace
