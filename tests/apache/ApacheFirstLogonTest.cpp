// The first logon of an account whose password must change, through
// Apache: the host's page at the module's location changes it, and the new
// password logs on; every other location that the provider guards still
// refuses the account until then.
#include "tests/apache/ApacheServer.h"
#include "tests/host/HttpClient.h"
#include "tests/host/ModulePages.h"
#include "tests/host/StoreAccess.h"

#include <gtest/gtest.h>

namespace varnholt::apache::test
{
namespace
{

using host::test::BasicAuthorization;
using host::test::CReply;

const std::string kName = "apnewcomer";
const std::string kFirstPassword = "First-Pass-1";
const std::string kNewPassword = "Chosen-Pass-2";

TEST(ApacheFirstLogon, TheHostsPageChangesThePasswordOnlyAtTheModulesLocation)
{
    CApacheOptions options;
    options.extension = VARNHOLT_MODULE;
    // Another location whose logon is the module's; it holds no file.
    options.extraConfig = "<Location /elsewhere>\n"
                          "    AuthType Basic\n    AuthName \"Varnholt\"\n"
                          "    AuthBasicProvider varnholt\n    Require valid-user\n"
                          "</Location>\n";
    CApacheServer server(options);
    ASSERT_TRUE(server.Started()) << server.Problem();
    {
        host::test::CStoreAccess store(server.StorePath(), server.AdminPassword());
        ASSERT_EQ(store.AddUser(kName, kFirstPassword), NERR_Success);
        ASSERT_EQ(store.Change(kName, [](USER_INFO_3& u) { u.usri3_password_expired = 1; }),
                  NERR_Success);
    }
    const auto ask = [&server](const std::string& method, const std::string& target,
                               const std::string& password, const std::string& body = "")
    {
        std::vector<std::string> headers = {BasicAuthorization(kName, password)};
        if (!body.empty())
            headers.push_back("Content-Type: application/x-www-form-urlencoded");
        return host::test::Request(server.Port(), method, target, body, headers);
    };

    EXPECT_EQ(ask("GET", "/elsewhere/x", kFirstPassword).status, 401);
    const CReply form = ask("GET", host::test::kMenuTarget, kFirstPassword);
    EXPECT_EQ(form.status, 403);
    EXPECT_NE(form.body.find("name=\"NewPasswordAgain\""), std::string::npos) << form.body;

    const CReply done =
        ask("POST", "/varnholt", kFirstPassword,
            "FirstLogon=change&OldPassword=" + kFirstPassword + "&NewPassword=" + kNewPassword +
                "&NewPasswordAgain=" + kNewPassword);
    EXPECT_EQ(done.status, 200);
    EXPECT_NE(done.body.find("has been changed"), std::string::npos) << done.body;
    const CReply menu = ask("GET", host::test::kMenuTarget, kNewPassword);
    EXPECT_EQ(menu.status, 200);
    EXPECT_EQ(menu.body, host::test::kMainMenu);
    EXPECT_EQ(ask("GET", host::test::kMenuTarget, kFirstPassword).status, 401);
    // Let in everywhere now: there is no file there.
    EXPECT_EQ(ask("GET", "/elsewhere/x", kNewPassword).status, 404);
}

} // namespace
} // namespace varnholt::apache::test
