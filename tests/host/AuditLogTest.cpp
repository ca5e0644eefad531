// The audit log through the real program and module: every change made or
// refused over HTTP is one line, in the file and in the system log, with its
// actor, client, command, target and result code, and never a password.
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/StoreAccess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace varnholt::host::test
{
namespace
{

// Both passwords are distinctive texts, since the first test searches the log and the datagrams
// for them and a common word could match by chance.
const std::string kClerkPassword = "Clerk-Pass-4";
const std::string kNewPassword = "Audit-Secret-9";

// A datagram socket standing in for the system log's.
class CSyslogSocket
{
public:
    // The socket must be bound before the server sends to it; a failure is kept for Bound()
    // because a constructor cannot use the ASSERT macros.
    explicit CSyslogSocket(std::string path) : m_path(std::move(path))
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and the copy leaves out the last byte, so the path always ends
        // in a null; a longer path is cut.
        m_path.copy(address.sun_path, sizeof address.sun_path - 1);
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing a Unix socket leaves its name in the file system, so the path is unlinked as well.
    ~CSyslogSocket()
    {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    bool Bound() const { return m_bound; }
    const std::string& Path() const { return m_path; }
    // Every datagram that has arrived (they arrive as the server sends them,
    // before it answers the request).
    std::vector<std::string> Received() const
    {
        std::vector<std::string> messages;
        char buffer[4096];
        // One recv takes one datagram, so each message stays whole up to 4096 bytes. The socket
        // does not block: once the queue is empty recv returns -1 and the loop ends. The messages
        // are consumed, so a second call gives only later ones.
        for (ssize_t n; (n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0;)
            messages.emplace_back(buffer, static_cast<std::size_t>(n));
        return messages;
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_bound = false;
};

// A final line break adds no empty line: "a\nb\n" gives two. The tests rely on this when they
// compare the number of lines with the number of changes.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct CExpectedLine
{
    const char* what;
    const char* actor;
    const char* command;
    const char* target;
    unsigned result;
};

// The line a change must have written; the time is any UTC second.
std::regex LinePattern(const CExpectedLine& line)
{
    // Puts a backslash before each regex metacharacter, so that the text matches only itself: a.b
    // becomes a\.b. In the replacement, $& stands for the matched character.
    const auto quoted = [](const std::string& text) {
        return "\"" + std::regex_replace(text, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)") +
               "\"";
    };
    return std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ actor=)" + quoted(line.actor) +
                      " client=\"127\\.0\\.0\\.1\" command=" + line.command +
                      " target=" + quoted(line.target) + " result=" + std::to_string(line.result));
}

// Runs a server that writes its audit to a file and to a socket, both with temporary paths of
// their own, so tests do not see each other's lines.
class CAuditedServer
{
public:
    CAuditedServer()
        : auditPath(TemporaryPath("audit.log")), syslog(TemporaryPath("syslog.sock")),
          server({"--module", VARNHOLT_MODULE, "--audit-log", auditPath, "--audit-syslog",
                  syslog.Path()})
    {
    }
    // Runs before the members are destroyed, so the file's name goes while the server object still
    // exists.
    ~CAuditedServer() { std::filesystem::remove(auditPath); }

    CReply AsAdmin(const std::string& method, const std::string& query,
                   const std::string& body = "") const
    {
        return As("Administrator", server.AdminPassword(), method, query, body);
    }
    // Sends the credentials with every request, so a test can change the user from one request to
    // the next. An empty body goes without a form content type.
    CReply As(const std::string& name, const std::string& password, const std::string& method,
              const std::string& query, const std::string& body = "") const
    {
        std::vector<std::string> headers = {BasicAuthorization(name, password)};
        if (!body.empty())
            headers.push_back("Content-Type: application/x-www-form-urlencoded");
        return Request(server.Port(), method, "/varnholt?" + query, body, headers);
    }

    // The order of these members matters: they are built from top to bottom, so the paths exist
    // and the socket is bound before the server starts, and the server is destroyed before the
    // socket.
    std::string auditPath;
    CSyslogSocket syslog;
    CServerProcess server;
};

TEST(HostAuditLog, EveryChangeMadeOrRefusedIsOneLineWithItsResult)
{
    CAuditedServer audited;
    ASSERT_TRUE(audited.syslog.Bound());
    ASSERT_TRUE(audited.server.Started()) << audited.server.FirstLine();
    {
        // Behind the server's back: not through it, so not in its log.
        CStoreAccess store(audited.server.StorePath(), audited.server.AdminPassword());
        // The clerk is a plain account with no right to delete others, which the refused deletion
        // below needs. Were this addition logged, there would be one line too many.
        ASSERT_EQ(store.AddUser("clerk", kClerkPassword), NERR_Success);
    }
    // The order counts: the account must exist before it is changed, and the clerk's refused
    // attempt must come before the real deletion, or it would meet a missing account.
    struct
    {
        const char* what;
        bool asClerk;
        const char* method;
        std::string query;
        std::string body;
    } const requests[] = {
        {"create", false, "GET",
         "MfcISAPICommand=UserDetailOption&Buffer=UserSelection&Selection=saveuser&"
         "Username=auditee&Fullname=Audited+One",
         ""},
        {"save the details", false, "GET",
         "MfcISAPICommand=UserDetailOption&Buffer=UserDetail&Selection=save&Username=auditee&"
         "Fullname=Renamed&Description=",
         ""},
        {"set the password", false, "POST", "",
         "MfcISAPICommand=ChangePassword&Buffer=" + kNewPassword + "&Selection=auditee"},
        {"a clerk deletes", true, "GET",
         "MfcISAPICommand=DeleteUser&Buffer=UserSelection&Selection=auditee", ""},
        {"delete a missing one", false, "GET",
         "MfcISAPICommand=DeleteUser&Buffer=UserSelection&Selection=nobody-here", ""},
        {"delete", false, "GET",
         "MfcISAPICommand=DeleteUser&Buffer=UserSelection&Selection=auditee", ""},
        {"only read", false, "GET", "MfcISAPICommand=UserSelection", ""},
    };
    for (const auto& r : requests)
    {
        const CReply reply = r.asClerk
                                 ? audited.As("clerk", kClerkPassword, r.method, r.query, r.body)
                                 : audited.AsAdmin(r.method, r.query, r.body);
        // Refused changes are answered with 200 too, so the status only shows that the request was
        // handled; the outcome is checked in the log.
        EXPECT_EQ(reply.status, 200) << r.what << ": " << reply.body;
    }
    // Seven requests give seven lines, but not one each: the creation writes two, add-user and
    // then set-user for its properties, and the request that only reads writes none.
    const CExpectedLine expected[] = {
        {"creation", "Administrator", "add-user", "auditee", 0},
        {"creation's properties", "Administrator", "set-user", "auditee", 0},
        {"detail page's save", "Administrator", "set-user", "auditee", 0},
        {"password", "Administrator", "set-password", "auditee", 0},
        {"refused: no right", "clerk", "delete-user", "auditee", 5},
        {"refused: no account", "Administrator", "delete-user", "nobody-here", 2221},
        {"deletion", "Administrator", "delete-user", "auditee", 0},
    };
    const std::string file = ReadWholeFile(audited.auditPath);
    const std::vector<std::string> lines = Lines(file);
    const std::vector<std::string> messages = audited.syslog.Received();
    // The counts are asserted before the loop, since it indexes both lists by the position in
    // expected.
    ASSERT_EQ(lines.size(), std::size(expected)) << file;
    ASSERT_EQ(messages.size(), std::size(expected));
    const std::string tag = " varnholt-audit[" + std::to_string(audited.server.Pid()) + "]: ";
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(expected[i].what);
        EXPECT_TRUE(std::regex_match(lines[i], LinePattern(expected[i]))) << lines[i];
        // authpriv.info for what was done, authpriv.notice for a refusal.
        const std::string priority = expected[i].result == 0 ? "<86>" : "<85>";
        // A syslog priority is the facility times eight plus the severity: authpriv is 10, so info
        // (6) gives 86 and notice (5) gives 85.
        EXPECT_TRUE(messages[i].starts_with(priority)) << messages[i];
        // The datagram must end with the very line of the file, after the program's tag and
        // process id; what stands between the priority and the tag is not compared.
        EXPECT_TRUE(messages[i].ends_with(tag + lines[i])) << messages[i];
    }
    // Besides the passwords themselves, "$y$" is searched for: it opens a yescrypt hash, so a
    // logged hash would be found as well.
    for (const std::string& secret :
         {kNewPassword, audited.server.AdminPassword(), kClerkPassword, std::string("$y$")})
    {
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
        for (const std::string& message : messages)
            EXPECT_EQ(message.find(secret), std::string::npos) << secret;
    }
}

// A crafted name is escaped: the attempt stays one line, whatever it holds.
TEST(HostAuditLog, ANameCannotForgeALine)
{
    CAuditedServer audited;
    ASSERT_TRUE(audited.server.Started()) << audited.server.FirstLine();
    // A quote, a line break and a forged entry (the letters beyond ASCII
    // depend on the code page: AuditLineTest has them).
    audited.AsAdmin("GET", "MfcISAPICommand=DeleteUser&Buffer=UserSelection&Selection="
                           "x%22+result=0%0A2026-01-01T00:00:00Z+actor=%22Guest");
    const std::vector<std::string> lines = Lines(ReadWholeFile(audited.auditPath));
    ASSERT_EQ(lines.size(), 1u);
    // The request has no quote after Guest: the one seen there is the field's own closing quote,
    // and the real result, 2221 for a missing account, follows it.
    EXPECT_TRUE(lines[0].ends_with(" command=delete-user target=\"x\\\" result=0\\u000a"
                                   "2026-01-01T00:00:00Z actor=\\\"Guest\" result=2221"))
        << lines[0];
}

// SIGHUP opens the file anew: after logrotate moved it, the next change goes
// to a new file at the path.
TEST(HostAuditLog, SighupOpensTheFileAnew)
{
    CAuditedServer audited;
    ASSERT_TRUE(audited.server.Started()) << audited.server.FirstLine();
    // Deleting a missing account is refused but still logged, so one request writes one line
    // without any account being set up.
    const auto deleteMissing = [&audited](const std::string& name) {
        audited.AsAdmin("GET", "MfcISAPICommand=DeleteUser&Buffer=UserSelection&Selection=" + name);
    };
    deleteMissing("before");
    const std::string moved = audited.auditPath + ".1";
    // A rename does not affect a descriptor that is already open, so until the server reopens the
    // path its lines would still go to the moved file.
    std::filesystem::rename(audited.auditPath, moved);
    audited.server.Signal(SIGHUP);
    // The server makes the file as it reopens it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The signal is handled at some later moment, so the second deletion waits for the new file;
    // sent too early, its line could land in the old one.
    while (!std::filesystem::exists(audited.auditPath) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    deleteMissing("after");
    const std::string old = ReadWholeFile(moved);
    const std::string fresh = ReadWholeFile(audited.auditPath);
    std::filesystem::remove(moved);
    EXPECT_NE(old.find("target=\"before\""), std::string::npos) << old;
    EXPECT_EQ(old.find("after"), std::string::npos) << old;
    EXPECT_NE(fresh.find("target=\"after\""), std::string::npos) << fresh;
    EXPECT_EQ(Lines(fresh).size(), 1u) << fresh;
}

} // namespace
} // namespace varnholt::host::test
