// Logon and configuration of mod_varnholt in Debian's apache2, each case with
// a server of its own: guessing passwords is slowed down and locks accounts
// out as under `varnholt serve`; a logon made by another of Apache's
// providers still logs on to the account store; a configuration that
// contradicts itself stops the start, and a handler without logon or mount
// refuses every request.
#include "platform/sam/SamDatabase.h"
#include "tests/apache/ApacheServer.h"
#include "tests/host/HttpClient.h"
#include "tests/host/ModulePages.h"
#include "tests/host/StoreAccess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnholt::apache::test
{
namespace
{

using host::test::BasicAuthorization;
using host::test::CReply;
using host::test::CStoreAccess;
using host::test::kMenuTarget;

// Sent to the server as a directive and used as the count of wrong passwords. It has to stay below
// kFreeFailures, or the throttle's page would answer before the lock-out's.
constexpr int kLockoutThreshold = 3;
constexpr int kFreeFailures = 5; // the logon gate's default
const std::string kPassword = "Correct-Horse-7";

// The extra text goes into the server's configuration, where @FOLDER@ stands for the folder that
// Folder() returns.
CApacheOptions RealModule(const std::string& extraConfig = "")
{
    CApacheOptions options;
    options.extension = VARNHOLT_MODULE;
    options.extraConfig = extraConfig;
    return options;
}

// Each call carries its own name and password, so each counts as a logon attempt of its own;
// nothing is kept between calls.
CReply As(const CApacheServer& server, const std::string& name, const std::string& password,
          const std::string& target = kMenuTarget)
{
    return host::test::Request(server.Port(), "GET", target, "",
                               {BasicAuthorization(name, password)});
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A refusal's body is the host's page that says why, titled by the status it
// goes out with, with nothing of Apache's own before it.
bool IsHostPage(const std::string& body)
{
    return body.starts_with("<html><head><title>401 Unauthorized</title>");
}

TEST(ApacheLogon, AnAccountLocksOutAndSaysWhy)
{
    // The directive takes hold here, whereas a database made beforehand keeps the policy it has.
    CApacheServer server(
        RealModule("VarnholtLockoutThreshold " + std::to_string(kLockoutThreshold)));
    ASSERT_TRUE(server.Started()) << server.Problem();
    {
        // The block ends this access to the store before the first request goes out.
        CStoreAccess store(server.StorePath(), server.AdminPassword());
        ASSERT_EQ(store.AddUser("victim", kPassword), NERR_Success);
    }
    // Proves that the account and password work, so the refusal below can only come from the
    // lock-out, which also overrides a logon that succeeded a moment ago.
    ASSERT_EQ(As(server, "victim", kPassword).status, 200);
    // Sends wrong-0, wrong-1 and wrong-2; the third reaches the threshold, so the fourth attempt
    // is refused although its password is right.
    for (int i = 0; i < kLockoutThreshold; ++i)
        EXPECT_EQ(As(server, "victim", "wrong-" + std::to_string(i)).status, 401);
    // mod_auth_basic answers every refusal 401; the page says why.
    const CReply refused = As(server, "victim", kPassword);
    EXPECT_EQ(refused.status, 401);
    EXPECT_TRUE(Has(refused.body, "locked out")) << refused.body;
    EXPECT_TRUE(IsHostPage(refused.body)) << refused.body;
    // The module's own header has to come along on refusals too, not just on pages that were let
    // in.
    EXPECT_EQ(refused.Header("X-Frame-Options"), "DENY");
}

TEST(ApacheLogon, GuessingTheAdministratorsPasswordIsSlowedDown)
{
    CApacheServer server(RealModule());
    ASSERT_TRUE(server.Started()) << server.Problem();
    // With <= the loop sends six wrong passwords, 0 to 5: five are free and the sixth starts the
    // wait. All six get a plain 401, so the status alone does not show where the throttle begins.
    for (int i = 0; i <= kFreeFailures; ++i)
        EXPECT_EQ(As(server, "Administrator", "wrong-" + std::to_string(i)).status, 401) << i;
    // Not even checked now, the right password included.
    const CReply wait = As(server, "Administrator", server.AdminPassword());
    EXPECT_EQ(wait.status, 401);
    // The first wait is one second. The request above has to follow the last guess within it, or
    // the right password would be let in.
    EXPECT_EQ(wait.Header("Retry-After"), "1");
    EXPECT_TRUE(Has(wait.body, "Too many wrong passwords")) << wait.body;
    EXPECT_TRUE(IsHostPage(wait.body)) << wait.body;
    EXPECT_TRUE(Has(server.ErrorLog(), "user Administrator: Too many wrong passwords"));
    // A little longer than the announced second, so the same password is checked again and passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(As(server, "Administrator", server.AdminPassword()).status, 200);
}

// A location whose logon is Apache's own password file: the module still
// runs as the account of the store that the same name and password log on
// to, and as nobody else.
TEST(ApacheLogon, AnotherProvidersLogonStillLogsOnToTheStore)
{
    // The file provider decides who gets past Apache here, and the module's own provider takes no
    // part. The handler therefore has to log on to the store itself with the name and password of
    // the request.
    CApacheServer server(RealModule("<Location \"/byfile\">\n"
                                    "    SetHandler varnholt\n"
                                    "    AuthType Basic\n"
                                    "    AuthName \"Varnholt\"\n"
                                    "    AuthBasicProvider file\n"
                                    "    AuthUserFile @FOLDER@/users.htpasswd\n"
                                    "    Require valid-user\n"
                                    "</Location>\n"));
    ASSERT_TRUE(server.Started()) << server.Problem();
    // Written after the start because the folder belongs to the running server; Apache opens the
    // password file anew for each request, so it needs no restart.
    const std::string file = server.Folder() + "/users.htpasswd";
    // The order matters: Administrator comes first with -bc, which creates the file, and fileonly
    // follows with -b, which adds to it. A second -c would wipe out the first entry.
    for (const auto& [name, password] :
         {std::pair<std::string, std::string>{"Administrator", server.AdminPassword()},
          {"fileonly", "File-Pass-1"}})
    {
        const std::string command = "/usr/bin/htpasswd -b" +
                                    std::string(name == "fileonly" ? "" : "c") + " '" + file +
                                    "' '" + name + "' '" + password + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // %2Fbyfile is /byfile encoded. The menu's form has to post back to this location, not to
    // /varnholt.
    const std::string menu = "/byfile?MfcISAPICommand=Display&DllName=%2Fbyfile";
    const CReply admin = As(server, "Administrator", server.AdminPassword(), menu);
    EXPECT_EQ(admin.status, 200);
    EXPECT_TRUE(Has(admin.body, "ACTION='/byfile'")) << admin.body;
    // Apache accepts this name from its file, but the store has no such account. The refusal comes
    // from the module, which must send the Basic challenge itself, since mod_auth_basic was
    // satisfied.
    const CReply stranger = As(server, "fileonly", "File-Pass-1", menu);
    EXPECT_EQ(stranger.status, 401);
    EXPECT_EQ(stranger.Header("WWW-Authenticate"), "Basic realm=\"Varnholt\"");
    EXPECT_FALSE(Has(stranger.body, "NT Varnholt main selection"));
}

TEST(ApacheConfiguration, ASettingThatCannotBeStopsTheStart)
{
    struct
    {
        const char* name;
        std::string extraConfig;
        // A part of the start's error output. The last case expects Apache's own words for a
        // directive in the wrong section; the others expect the module's.
        const char* says;
    } const cases[] = {
        {"a domain beside the database", "VarnholtSamba 127.0.0.1",
         "VarnholtSamba serves the domain's own accounts"},
        {"a lock-out of no minutes", "VarnholtLockoutMinutes 0",
         "VarnholtLockoutMinutes wants a number from 1 to 1440"},
        {"a minimum the password form cannot send", "VarnholtMinPasswordLength 15",
         "VarnholtMinPasswordLength wants a number from 1 to 14, not \"15\": the password form "
         "sends at most 14 characters"},
        {"no such server name", "VarnholtSamba //dc/share",
         "VarnholtSamba wants the name or address of a domain controller"},
        {"no such module", "VarnholtModule /nonexistent/varnholt.so",
         "VarnholtModule: cannot read /nonexistent/varnholt.so"},
        {"in a virtual host", "<VirtualHost 127.0.0.2:9>\nVarnholtStore x.db\n</VirtualHost>",
         "VarnholtStore cannot occur within"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A failed start does not throw: the object remains, and Problem() holds what was
        // reported. Each case gets a fresh server, so one bad setting cannot hide another.
        const CApacheServer server(RealModule(c.extraConfig));
        EXPECT_FALSE(server.Started());
        EXPECT_TRUE(Has(server.Problem(), c.says)) << server.Problem();
    }
}

// A database made before, in a folder of its own that the children (as
// root: www-data) may use.
class CExistingDatabase
{
public:
    CExistingDatabase()
    {
        // A writable array, because mkdtemp puts the folder's real name in place of the six X's.
        char pattern[] = "/tmp/varnholt-kept-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
        m_path = m_folder + "/kept.db";
        // The administrator's password is handed out by the creation, so it is kept for the test
        // to log on with.
        m_adminPassword = CreateSamDatabase(m_path, CSamSettings{});
        // mkdtemp gives the folder to its creator alone, mode 0700. Under root, Apache's children
        // run as www-data and could not reach the database, so both folder and file change owner.
        // For other users the pointer is null and nothing is changed.
        if (const passwd* children = ::geteuid() == 0 ? ::getpwnam("www-data") : nullptr)
        {
            for (const std::string& path : {m_folder, m_path})
                EXPECT_EQ(::chown(path.c_str(), children->pw_uid, children->pw_gid), 0) << path;
        }
    }
    ~CExistingDatabase() { std::filesystem::remove_all(m_folder); }
    // A copy would remove the folder while the other object still names it.
    CExistingDatabase(const CExistingDatabase&) = delete;
    CExistingDatabase& operator=(const CExistingDatabase&) = delete;

    const std::string& Path() const { return m_path; }
    const std::string& AdminPassword() const { return m_adminPassword; }

private:
    std::string m_folder;
    std::string m_path;
    std::string m_adminPassword;
};

TEST(ApacheConfiguration, AnExistingDatabaseKeepsItsPolicyAndTheErrorLogSaysSo)
{
    // Declared before the server, so it is destroyed after it and the folder outlasts Apache's use
    // of the database.
    const CExistingDatabase database; // the defaults: minimum 8, no lock-out
    CApacheServer server(RealModule("VarnholtStore " + database.Path() +
                                    "\nVarnholtLockoutThreshold 2\nVarnholtMinPasswordLength 12"));
    ASSERT_TRUE(server.Started()) << server.Problem();
    {
        CStoreAccess store(database.Path(), database.AdminPassword());
        // Nine characters satisfy the database's minimum of 8 but not the directive's 12, so
        // adding the account succeeds only if the database's own policy applies.
        ASSERT_EQ(store.AddUser("victim", "Nine-char"), NERR_Success);
    }
    // Four wrong passwords: twice the directive's threshold of 2, yet one short of the five free
    // failures. The right password then passes only if no lock-out is in force and the throttle
    // has not begun.
    for (int i = 0; i < kFreeFailures - 1; ++i)
        EXPECT_EQ(As(server, "victim", "wrong-" + std::to_string(i)).status, 401);
    EXPECT_EQ(As(server, "victim", "Nine-char").status, 200);
    const std::string log = server.ErrorLog();
    // A threshold of 0 means that accounts are not locked out.
    EXPECT_TRUE(Has(log, "keeps its own lock-out threshold of 0")) << log;
    EXPECT_TRUE(Has(log, "keeps its own minimum password length of 8 characters")) << log;
}

TEST(ApacheConfiguration, AHandlerWithoutLogonOrMountLetsNobodyIn)
{
    // The first location asks for no logon, so Apache sets no user. The second is a pattern, which
    // gives the module no fixed path as its mount.
    CApacheServer server(RealModule("<Location \"/open\">\n    SetHandler varnholt\n</Location>\n"
                                    "<LocationMatch \"^/pattern\">\n    SetHandler varnholt\n"
                                    "</LocationMatch>\n"));
    // Neither mistake stops the start; each shows only when a request arrives.
    ASSERT_TRUE(server.Started()) << server.Problem();
    struct
    {
        const char* target;
        int status;
        const char* logged;
    } const cases[] = {
        {"/open?MfcISAPICommand=Display&DllName=%2Fopen", 403, "no authenticated user"},
        {"/pattern?MfcISAPICommand=UserSelection", 500, "SetHandler varnholt belongs in a"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        // The right name and password are sent on purpose: without a logon configured Apache does
        // not check them, and the handler must not act on them either.
        const CReply reply = As(server, "Administrator", server.AdminPassword(), c.target);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.Header("X-Frame-Options"), "DENY");
        EXPECT_FALSE(Has(reply.body, "Administrator"));
        EXPECT_TRUE(Has(server.ErrorLog(), c.logged)) << server.ErrorLog();
    }
}

} // namespace
} // namespace varnholt::apache::test
