// mod_varnholt over the test domain controller: Debian's apache2 with the
// example configuration's switch to a Samba domain, spoken to over HTTP with
// Basic credentials, every effect checked on the controller itself. Skipped
// without a controller (scripts/samba-dc.sh start).
#include "tests/apache/ApacheServer.h"
#include "tests/host/HttpClient.h"
#include "tests/samba/SambaDomainFixture.h"

#include <memory>

namespace
{
using varnholt::apache::test::CApacheOptions;
using varnholt::apache::test::CApacheServer;
using varnholt::host::test::BasicAuthorization;
using varnholt::host::test::CReply;

// Starts an Apache server for each test, set up for the domain controller that the base fixture
// provides. Get sends a query with the credentials it is given, and OnController asks the
// controller directly, so a page's message and its effect are checked separately. The test creates
// an account through HTTP, tries to delete it as an ordinary account, and then deletes it as the
// Administrator.
class ApacheSambaTest : public CSambaDomainTest
{
protected:
    void SetUp() override
    {
        CSambaDomainTest::SetUp();
        // A skip or a fatal failure in the base only leaves that function, so it has to be checked
        // here before a server is started without a controller.
        if (IsSkipped() || HasFatalFailure())
            return;
        CApacheOptions options;
        options.extension = VARNHOLT_MODULE;
        options.sambaServer = m_controller.settings.server;
        options.sambaWorkgroup = m_controller.settings.workgroup;
        m_server = std::make_unique<CApacheServer>(options);
        ASSERT_TRUE(m_server->Started()) << m_server->Problem();
        // The controller's password is wide text, while the Basic header is built from bytes,
        // hence the conversion to UTF-8.
        m_admin = BasicAuthorization("Administrator", Utf8FromWide(m_controller.adminPassword));
    }

    CReply Get(const std::string& auth, const std::string& query)
    {
        return varnholt::host::test::Request(m_server->Port(), "GET", "/varnholt?" + query, "",
                                             {auth});
    }

    bool OnController(const std::u16string& name)
    {
        // The base's m_admin is meant, which the string of the same name in this class hides. The
        // scope covers the lookup, so it runs with the Administrator's rights whoever made the
        // last HTTP request.
        CImpersonationScope scope(CSambaDomainTest::m_admin);
        CBuffer buffer;
        return NetUserGetInfo(nullptr, name.c_str(), 0, buffer.Out()) == NERR_Success;
    }

    std::unique_ptr<CApacheServer> m_server;
    // The Administrator's Authorization header, ready to be passed to Get.
    std::string m_admin;
};

bool Has(const CReply& reply, const std::string& text)
{
    return reply.body.find(text) != std::string::npos;
}

TEST_F(ApacheSambaTest, TheDomainsAccountsWithEachAccountsOwnRights)
{
    // The main menu is opened first, as a browser would, before any of the forms is used.
    ASSERT_EQ(Get(m_admin, "MfcISAPICommand=Display&DllName=%2Fvarnholt").status, 200);
    const CReply created = Get(m_admin, "MfcISAPICommand=UserDetailOption&Buffer=UserSelection&"
                                        "Selection=saveuser&Username=apachesmb&Fullname=Made+Here");
    EXPECT_TRUE(Has(created, "has+been+created")) << created.body;
    EXPECT_TRUE(OnController(u"apachesmb"));

    // Added through the base fixture and not through Apache, so the clerk's logon tests an account
    // that the module did not create.
    ASSERT_EQ(Add(u"apacheclerk", Password().c_str()), NERR_Success);
    const std::string clerk = BasicAuthorization("apacheclerk", Utf8FromWide(Password()));
    EXPECT_TRUE(Has(Get(clerk, "MfcISAPICommand=UserSelection"), "apachesmb"));
    const CReply refused =
        Get(clerk, "MfcISAPICommand=DeleteUser&Buffer=UserSelection&Selection=apachesmb");
    EXPECT_TRUE(Has(refused, "Access+is+denied")) << refused.body;
    // The refusal arrives as an ordinary page, so the controller is asked whether the account is
    // really still there.
    EXPECT_TRUE(OnController(u"apachesmb"));
    EXPECT_NE(m_server->AccessLogLine({" - apacheclerk [", "Selection=apachesmb HTTP/1.1\" 200 "}),
              "");

    const CReply deleted =
        Get(m_admin, "MfcISAPICommand=DeleteUser&Buffer=UserSelection&Selection=apachesmb");
    EXPECT_TRUE(Has(deleted, "has+been+deleted")) << deleted.body;
    EXPECT_FALSE(OnController(u"apachesmb"));

    // A real account with a wrong password, so the 401 comes from the check of the password and
    // not from an unknown name.
    EXPECT_EQ(
        Get(BasicAuthorization("apacheclerk", "wrong-password"), "MfcISAPICommand=UserSelection")
            .status,
        401);
    EXPECT_EQ(m_server->AccessLog().find(Utf8FromWide(m_controller.adminPassword)),
              std::string::npos);
}

} // namespace
