// The first logon of an account whose password must change, through the
// real program and module: the host's page asks for the old password and
// the new one twice, changes it only on a POST of its own form from the
// server's own pages, and the new password then logs on; the audit log has
// each attempt, and no log a password.
#include "tests/host/HttpClient.h"
#include "tests/host/ModulePages.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/StoreAccess.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace varnholt::host::test
{
namespace
{

const std::string kName = "newcomer";
const std::string kFirstPassword = "First-Pass-1";
const std::string kNewPassword = "Chosen-Pass-2";

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string FormBody(const std::string& old, const std::string& fresh, const std::string& again)
{
    return "FirstLogon=change&OldPassword=" + old + "&NewPassword=" + fresh +
           "&NewPasswordAgain=" + again;
}

class FirstLogonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Started()) << m_server.FirstLine();
        CStoreAccess store(m_server.StorePath(), m_server.AdminPassword());
        ASSERT_EQ(store.AddUser(kName, kFirstPassword), NERR_Success);
        ASSERT_EQ(store.Change(kName, [](USER_INFO_3& u) { u.usri3_password_expired = 1; }),
                  NERR_Success);
    }
    void TearDown() override
    {
        std::filesystem::remove(m_accessLog);
        std::filesystem::remove(m_auditLog);
    }

    CReply Ask(const std::string& method, const std::string& target, const std::string& body,
               const std::string& password, std::vector<std::string> headers = {}) const
    {
        headers.push_back(BasicAuthorization(kName, password));
        if (!body.empty())
            headers.push_back("Content-Type: application/x-www-form-urlencoded");
        return Request(m_server.Port(), method, target, body, headers);
    }
    int MenuStatus(const std::string& password) const
    {
        return Ask("GET", kMenuTarget, "", password).status;
    }

    std::string m_accessLog = TemporaryPath("access.log");
    std::string m_auditLog = TemporaryPath("audit.log");
    CServerProcess m_server{{"--module", VARNHOLT_MODULE, "--min-password-length", "8",
                             "--access-log", m_accessLog, "--audit-log", m_auditLog,
                             "--audit-syslog", "off", "--logon-slowdown-after", "1000"}};
};

TEST_F(FirstLogonTest, TheHostsPageChangesThePasswordAndTheNewOneLogsOn)
{
    // The right password gets the host's form instead of the module's page.
    const CReply form = Ask("GET", kMenuTarget, "", kFirstPassword);
    EXPECT_EQ(form.status, 403);
    EXPECT_TRUE(Has(form.body, "<form method=\"POST\" action=\"/varnholt\"")) << form.body;
    EXPECT_TRUE(Has(form.body, "name=\"NewPasswordAgain\"")) << form.body;
    EXPECT_FALSE(Has(form.body, "main selection"));
    EXPECT_EQ(form.Header("Cache-Control"), "no-store");
    EXPECT_EQ(form.Header("WWW-Authenticate"), "");

    // What must not change it, each leaving the account as it was.
    const struct
    {
        const char* what;
        const char* method;
        std::string target;
        std::string body;
        std::vector<std::string> headers;
        int status;
        const char* says; // on the page; "" for the host's refusal
    } refused[] = {
        {"wrong old password",
         "POST",
         "/varnholt",
         FormBody("Wrong-Pass-3", kNewPassword, kNewPassword),
         {},
         403,
         "The old password is wrong."},
        {"the two differ",
         "POST",
         "/varnholt",
         FormBody(kFirstPassword, kNewPassword, "Other-Pass-4"),
         {},
         403,
         "The two new passwords differ."},
        {"the same again",
         "POST",
         "/varnholt",
         FormBody(kFirstPassword, kFirstPassword, kFirstPassword),
         {},
         403,
         "must differ"},
        {"the same again, a NUL and more after it",
         "POST",
         "/varnholt",
         FormBody(kFirstPassword, kFirstPassword + "%00x", kFirstPassword + "%00x"),
         {},
         403,
         "cannot hold"},
        {"too short",
         "POST",
         "/varnholt",
         FormBody(kFirstPassword, "Short-1", "Short-1"),
         {},
         403,
         "too short"},
        {"in the query",
         "GET",
         "/varnholt?" + FormBody(kFirstPassword, kNewPassword, kNewPassword),
         "",
         {},
         403,
         "must be changed before"},
        {"without the form's marker",
         "POST",
         "/varnholt",
         "OldPassword=" + kFirstPassword + "&NewPassword=" + kNewPassword +
             "&NewPasswordAgain=" + kNewPassword,
         {},
         403,
         "must be changed before"},
        {"from another site",
         "POST",
         "/varnholt",
         FormBody(kFirstPassword, kNewPassword, kNewPassword),
         {"Sec-Fetch-Site: cross-site"},
         403,
         ""},
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE(r.what);
        const CReply reply = Ask(r.method, r.target, r.body, kFirstPassword, r.headers);
        EXPECT_EQ(reply.status, r.status);
        if (*r.says)
            EXPECT_TRUE(Has(reply.body, r.says)) << reply.body;
        else
            EXPECT_FALSE(Has(reply.body, "<form")) << reply.body;
        EXPECT_EQ(MenuStatus(kNewPassword), 401);
        // The first password still has to change.
        EXPECT_EQ(MenuStatus(kFirstPassword), 403);
    }

    const CReply done = Ask("POST", "/varnholt",
                            FormBody(kFirstPassword, kNewPassword, kNewPassword), kFirstPassword);
    EXPECT_EQ(done.status, 200);
    EXPECT_TRUE(Has(done.body, "has been changed")) << done.body;
    EXPECT_TRUE(
        Has(done.body, "href=\"/varnholt?MfcISAPICommand=Display&amp;DllName=%2Fvarnholt\""))
        << done.body;
    const CReply menu = Ask("GET", kMenuTarget, "", kNewPassword);
    EXPECT_EQ(menu.status, 200);
    EXPECT_EQ(menu.body, kMainMenu);
    EXPECT_EQ(MenuStatus(kFirstPassword), 401);

    // One audit line per change the account API was asked for: the wrong
    // old password, the short one, and the change.
    const std::string audit = ReadWholeFile(m_auditLog);
    for (const std::string& line :
         {std::string("actor=\"newcomer\" client=\"127.0.0.1\" command=change-own-password "
                      "target=\"newcomer\" result=86\n"),
          std::string("command=change-own-password target=\"newcomer\" result=2245\n"),
          std::string("command=change-own-password target=\"newcomer\" result=0\n")})
        EXPECT_TRUE(Has(audit, line)) << audit;
    // No log holds a password, whatever the requests carried.
    for (const std::string& log : {audit, ReadWholeFile(m_accessLog)})
    {
        for (const std::string& secret :
             {kFirstPassword, kNewPassword, std::string("Wrong-Pass-3")})
            EXPECT_FALSE(Has(log, secret)) << log;
    }
}

} // namespace
} // namespace varnholt::host::test
