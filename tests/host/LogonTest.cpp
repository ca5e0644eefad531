// Logon through the real program: the test module reports what identity the
// call had, accounts are set up in the server's database from this process.
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/StoreAccess.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace varnholt::host::test
{
namespace
{

constexpr int kExitTimeoutMs = 15000;
constexpr int kLockoutThreshold = 3;
const std::string kGoodPassword = "Correct-Horse-7";

class LogonTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // These cases try many wrong passwords from one address; the
        // slowdown that follows them has tests of its own.
        server = new CServerProcess({"--threads", "4", "--lockout-threshold",
                                     std::to_string(kLockoutThreshold), "--logon-slowdown-after",
                                     "1000"});
        if (server->Started())
            store = new CStoreAccess(server->StorePath(), server->AdminPassword());
    }
    static void TearDownTestSuite()
    {
        delete store;
        delete server;
        store = nullptr;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->Started()) << server->FirstLine(); }

    static CReply As(const std::string& name, const std::string& password,
                     const std::string& target)
    {
        return Request(server->Port(), "GET", target, "", {BasicAuthorization(name, password)});
    }
    static CReply AsAdmin(const std::string& target)
    {
        return As("Administrator", server->AdminPassword(), target);
    }
    static CExit Passwd(const std::vector<std::string>& args, const std::string& input)
    {
        std::vector<std::string> words = {"passwd"};
        words.insert(words.end(), args.begin(), args.end());
        return RunProgram(words, kExitTimeoutMs, input);
    }

    static CServerProcess* server;
    static CStoreAccess* store;
};

CServerProcess* LogonTest::server = nullptr;
CStoreAccess* LogonTest::store = nullptr;

void ExpectChallenge(const CReply& reply)
{
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.Header("WWW-Authenticate"), "Basic realm=\"Varnholt\"");
    EXPECT_NE(reply.body.find("401 Unauthorized"), std::string::npos);
    EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=UTF-8");
    EXPECT_EQ(reply.Header("X-Test-Module"), "");
}

TEST_F(LogonTest, RequestsWithoutGoodCredentialsAreChallenged)
{
    const std::string admin = BasicAuthorization("Administrator", server->AdminPassword());
    struct
    {
        const char* name;
        std::vector<std::string> headers;
    } const cases[] = {
        {"none", {}},
        {"wrong password", {BasicAuthorization("Administrator", "not-the-password")}},
        {"unknown account", {BasicAuthorization("nobody-here", "whatever-1")}},
        {"empty name", {BasicAuthorization("", server->AdminPassword())}},
        {"no colon", {"Authorization: Basic QWRtaW5pc3RyYXRvcg=="}},
        {"scheme alone", {"Authorization: Basic"}},
        {"scheme and space", {"Authorization: Basic "}},
        {"other scheme", {"Authorization: Bearer " + admin.substr(21)}},
        {"not base64", {"Authorization: Basic !!!!****"}},
        {"bad padding", {"Authorization: Basic QQ="}},
        {"stray bits", {"Authorization: Basic QR=="}},
        {"control character in name", {BasicAuthorization("Admin\x01istrator", "x")}},
        {"NUL in password", {BasicAuthorization("Administrator", std::string("a\0b", 3))}},
        {"oversized", {"Authorization: Basic " + std::string(6000, 'A')}},
        {"oversized name", {BasicAuthorization(std::string(3000, 'n'), "x")}},
        {"given twice", {admin, admin}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CReply reply = Request(server->Port(), "GET", "/varnholt?vars", "", c.headers);
        ASSERT_TRUE(reply.complete);
        ExpectChallenge(reply);
    }
    EXPECT_EQ(AsAdmin("/varnholt?echo").status, 200);
}

TEST_F(LogonTest, TheCallRunsWithTheRightsOfTheLoggedOnAccount)
{
    ASSERT_EQ(store->AddUser("clerk", kGoodPassword), NERR_Success);
    ASSERT_EQ(store->AddUser("deputy", kGoodPassword, true), NERR_Success);
    struct
    {
        std::string name;
        std::string password;
        const char* newAccount;
        NET_API_STATUS result;
    } const cases[] = {
        {"clerk", kGoodPassword, "made-by-clerk", ERROR_ACCESS_DENIED},
        {"CLERK", kGoodPassword, "made-by-clerk2", ERROR_ACCESS_DENIED},
        {"deputy", kGoodPassword, "made-by-deputy", NERR_Success},
        {"Administrator", server->AdminPassword(), "made-by-admin", NERR_Success},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CReply vars = As(c.name, c.password, "/varnholt?vars");
        ASSERT_EQ(vars.status, 200);
        // The store's spelling of the name, whatever case was typed.
        std::string stored = c.name == "CLERK" ? "clerk" : c.name;
        EXPECT_NE(vars.body.find("AUTH_USER=" + stored + "\nREMOTE_USER=" + stored + "\n"),
                  std::string::npos)
            << vars.body;
        const CReply write =
            As(c.name, c.password, std::string("/varnholt?adduser&name=") + c.newAccount);
        EXPECT_EQ(write.body, "result=" + std::to_string(c.result));
        EXPECT_EQ(store->Exists(c.newAccount), c.result == NERR_Success);
    }
}

TEST_F(LogonTest, AccountsThatMayNotLogOnAreRefusedWithTheReason)
{
    struct
    {
        const char* name;
        void (*change)(USER_INFO_3&); // null: lock it out with wrong passwords
        const char* reason;
    } const cases[] = {
        {"disabled-one", [](USER_INFO_3& u) { u.usri3_flags |= UF_ACCOUNTDISABLE; },
         "this account is disabled"},
        // The host's own page, which asks for a new password.
        {"expired-one", [](USER_INFO_3& u) { u.usri3_password_expired = 1; },
         "must be changed before it can be used here"},
        {"locked-one", nullptr, "locked out after too many wrong passwords"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(store->AddUser(c.name, kGoodPassword), NERR_Success);
        if (c.change)
        {
            ASSERT_EQ(store->Change(c.name, c.change), NERR_Success);
        }
        else
        {
            for (int i = 0; i < kLockoutThreshold; ++i)
                ExpectChallenge(As(c.name, "wrong-password", "/varnholt?echo"));
        }
        const CReply reply = As(c.name, kGoodPassword, "/varnholt?echo");
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, 403);
        EXPECT_NE(reply.body.find(c.reason), std::string::npos) << reply.body;
        EXPECT_EQ(reply.Header("WWW-Authenticate"), "");
        EXPECT_EQ(reply.Header("X-Test-Module"), "");
    }
    // The built-in Administrator is never locked out.
    for (int i = 0; i < kLockoutThreshold + 2; ++i)
        ExpectChallenge(As("Administrator", "wrong-password", "/varnholt?echo"));
    EXPECT_EQ(AsAdmin("/varnholt?echo").status, 200);
}

TEST_F(LogonTest, AChangedAccountLosesItsCachedLogonAtOnce)
{
    ASSERT_EQ(store->AddUser("rotor", kGoodPassword), NERR_Success);
    // Twice: the second one comes from the cache.
    EXPECT_EQ(As("rotor", kGoodPassword, "/varnholt?echo").status, 200);
    EXPECT_EQ(As("rotor", kGoodPassword, "/varnholt?echo").status, 200);

    const CExit passwd = Passwd({"rotor", "--store", server->StorePath()}, "Other-Words-42\n");
    ASSERT_TRUE(passwd.exited);
    EXPECT_EQ(passwd.status, 0) << passwd.err;
    EXPECT_EQ(passwd.err.find("Other-Words-42"), std::string::npos);
    ExpectChallenge(As("rotor", kGoodPassword, "/varnholt?echo"));
    EXPECT_EQ(As("rotor", "Other-Words-42", "/varnholt?echo").status, 200);

    // Any change of the account counts, not only its password.
    ASSERT_EQ(store->Change("rotor", [](USER_INFO_3& u) { u.usri3_flags |= UF_ACCOUNTDISABLE; }),
              NERR_Success);
    EXPECT_EQ(As("rotor", "Other-Words-42", "/varnholt?echo").status, 403);
}

TEST_F(LogonTest, PasswdRefusesWhatItCannotDo)
{
    const std::string missing = TemporaryPath("missing.db");
    struct
    {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        const char* message;
    } const cases[] = {
        {"unknown account",
         {"nobody-here", "--store", server->StorePath()},
         "Long-Enough-1\n",
         1,
         "no account of that name"},
        {"short password",
         {"Administrator", "--store", server->StorePath()},
         "short\n",
         1,
         "the password is too short: at least 8 characters"},
        {"long password",
         {"Administrator", "--store", server->StorePath()},
         std::string(300, 'x') + "\n",
         1,
         "the password is too long: at most 256 characters"},
        {"empty input",
         {"Administrator", "--store", server->StorePath()},
         "",
         1,
         "no password given"},
        {"no database",
         {"Administrator", "--store", missing},
         "Long-Enough-1\n",
         1,
         "no account database"},
        {"no name", {"--store", server->StorePath()}, "", 2, "wants the name"},
        {"two names", {"a", "b"}, "", 2, "one account name"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CExit exit = Passwd(c.args, c.input);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, c.status);
        EXPECT_NE(exit.err.find(c.message), std::string::npos) << exit.err;
    }
    struct stat info;
    EXPECT_NE(stat(missing.c_str(), &info), 0) << "passwd must not create a database";
    EXPECT_EQ(AsAdmin("/varnholt?echo").status, 200);
}

// Each test below runs a server of its own.

TEST(LogonStart, ANewDatabaseGetsARandomAdministratorPasswordInAPrivateFile)
{
    std::string passwords[2];
    for (auto& password : passwords)
    {
        CServerProcess server({});
        ASSERT_TRUE(server.Started()) << server.FirstLine();
        const std::string file = server.StorePath() + ".admin-password";
        struct stat info;
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(stat(server.StorePath().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        password = server.AdminPassword();
        EXPECT_GE(password.size(), 20u);
        EXPECT_EQ(Request(server.Port(), "GET", "/varnholt?echo", "", {server.AdminAuthorization()})
                      .status,
                  200);
        server.Signal(SIGTERM);
        const CExit exit = server.WaitExit(kExitTimeoutMs);
        EXPECT_NE(exit.err.find("the Administrator's password is in " + file), std::string::npos)
            << exit.err;
        EXPECT_EQ(exit.err.find(password), std::string::npos);
        EXPECT_EQ(exit.out.find(password), std::string::npos);
    }
    EXPECT_NE(passwords[0], passwords[1]);
}

TEST(LogonStart, AnExistingDatabaseIsKept)
{
    const std::string path = TemporaryPath("kept.db");
    std::string password;
    {
        CServerProcess first({"--store", path});
        ASSERT_TRUE(first.Started());
        password = first.AdminPassword();
    }
    CServerProcess second({"--store", path});
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(Request(second.Port(), "GET", "/varnholt?echo", "",
                      {BasicAuthorization("Administrator", password)})
                  .status,
              200);
    RemoveStore(path);
}

TEST(LogonStart, PlainHttpOffLoopbackIsRefused)
{
    const std::string store = TemporaryPath("unused.db");
    for (const char* address : {"0.0.0.0:0", "[::]:0", "192.0.2.1:0"})
    {
        SCOPED_TRACE(address);
        const CExit exit =
            RunProgram({"serve", "--listen", address, "--store", store}, kExitTimeoutMs);
        EXPECT_EQ(exit.status, 2);
        EXPECT_NE(exit.err.find("--allow-insecure-http"), std::string::npos) << exit.err;
        struct stat info;
        EXPECT_NE(stat(store.c_str(), &info), 0);
    }
    const CExit half = RunProgram({"serve", "--tls-cert", "c.pem"}, kExitTimeoutMs);
    EXPECT_EQ(half.status, 2);
    EXPECT_NE(half.err.find("--tls-cert and --tls-key go together"), std::string::npos);
}

std::string RunShell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

TEST(LogonStart, WithACertificateTheServerSpeaksHttpsOnly)
{
    const std::string cert = TemporaryPath("cert.pem");
    const std::string key = TemporaryPath("key.pem");
    RunShell("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " +
             key + " -out " + cert + " 2>/dev/null");
    CServerProcess server({"--tls-cert", cert, "--tls-key", key});
    ASSERT_TRUE(server.Started()) << server.FirstLine();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
    EXPECT_EQ(server.FirstLine(), "Varnholt is serving at " + url);
    const std::string vars =
        RunShell("curl -sk -H '" + server.AdminAuthorization() + "' '" + url + "varnholt?vars'");
    EXPECT_NE(vars.find("AUTH_USER=Administrator\n"), std::string::npos) << vars;
    EXPECT_NE(vars.find("HTTPS=on\n"), std::string::npos) << vars;
    // The library's own answer to a request it cannot read is the host's
    // page over TLS too, once.
    const std::string refused =
        RunShell("printf 'POST /varnholt HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n"
                 "Content-Length: -1\\r\\n\\r\\n' | timeout 10 openssl s_client -quiet "
                 "-connect 127.0.0.1:" +
                 std::to_string(server.Port()) + " 2>/dev/null");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 400 Bad Request\r\n")) << refused;
    EXPECT_EQ(refused.find("HTTP/1.1", 1), std::string::npos) << refused;
    EXPECT_NE(refused.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos) << refused;
    // Plain HTTP on the same port gets no page.
    const CReply plain =
        Request(server.Port(), "GET", "/varnholt?vars", "", {server.AdminAuthorization()});
    EXPECT_NE(plain.status, 200);
    unlink(cert.c_str());
    unlink(key.c_str());
}

} // namespace
} // namespace varnholt::host::test
