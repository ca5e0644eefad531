// The audit log through Apache: the same line for every change as the
// program writes, from the children, to the file the parent opened; a
// graceful restart (logrotate's) opens it anew.
#include "tests/apache/ApacheServer.h"
#include "tests/host/HttpClient.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>

namespace varnholt::apache::test
{
namespace
{

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(ApacheAudit, ChangesAreLoggedAndAGracefulRestartOpensTheFileAnew)
{
    CApacheOptions options;
    options.extension = VARNHOLT_MODULE;
    options.extraConfig = "VarnholtAuditLog @FOLDER@/audit.log\nVarnholtAuditSyslog off\n";
    CApacheServer server(options);
    ASSERT_TRUE(server.Started()) << server.Problem();
    const std::string path = server.Folder() + "/audit.log";
    const auto ask = [&server](const std::string& query)
    {
        return host::test::Request(server.Port(), "GET", "/varnholt?" + query, "",
                                   {server.AdminAuthorization()});
    };
    const std::string create = "MfcISAPICommand=UserDetailOption&Buffer=UserSelection&"
                               "Selection=saveuser&Username=apaudit&Fullname=A";
    const std::string remove = "MfcISAPICommand=DeleteUser&Buffer=UserSelection&Selection=";
    EXPECT_EQ(ask(create).status, 200);
    EXPECT_EQ(ask(remove + "nobody-here").status, 200);

    const std::string line = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ actor="Administrator" )"
                             R"(client="127\.0\.0\.1" )";
    const std::regex expected(line + R"(command=add-user target="apaudit" result=0\n)" + line +
                              R"(command=set-user target="apaudit" result=0\n)" + line +
                              R"(command=delete-user target="nobody-here" result=2221\n)");
    const std::string before = ReadAll(path);
    EXPECT_TRUE(std::regex_match(before, expected)) << before;
    EXPECT_EQ(before.find(server.AdminPassword()), std::string::npos);

    std::filesystem::rename(path, path + ".1");
    server.Signal(SIGUSR1);
    ASSERT_TRUE(WaitFor([&path] { return std::filesystem::exists(path); }));
    // The old children may still answer while the new ones start; a change
    // lands in the new file once a new child takes it.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            ask(remove + "after-restart");
            return ReadAll(path).find("target=\"after-restart\"") != std::string::npos;
        }));
    // An old child that took one of those requests before it ended wrote to
    // the file it had: the old file holds what it held, and nothing else
    // but such late lines.
    const std::string old = ReadAll(path + ".1");
    ASSERT_TRUE(old.starts_with(before)) << old;
    const std::regex lateLines("(" + line +
                               R"(command=delete-user target="after-restart" result=2221\n)*)");
    EXPECT_TRUE(std::regex_match(old.substr(before.size()), lateLines)) << old;
}

} // namespace
} // namespace varnholt::apache::test
