// The account helper's sessions against an HTTP process that has been taken
// over and speaks the wire format itself: what such a peer sends must not
// make root hold memory or do more than its credential allows.
#include "platform/system/HelperWire.h"
#include "platform/system/SystemHelper.h"
#include "tests/system/PrivateEtc.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace
{

// A session's socket, closed at the end of the test.
class CRawSession
{
public:
    explicit CRawSession(CSystemHelper& helper) : m_session(helper.NewSession()) {}
    ~CRawSession()
    {
        if (m_session.fd >= 0)
            ::close(m_session.fd);
    }
    CRawSession(const CRawSession&) = delete;
    CRawSession& operator=(const CRawSession&) = delete;
    int Fd() const { return m_session.fd; }

    bool SendRaw(const std::string& bytes) const
    {
        return ::send(m_session.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // True once the helper has closed its end; false when it is still
    // waiting after the limit, or has answered.
    bool ClosedWithin(int milliseconds) const
    {
        pollfd ready{m_session.fd, POLLIN, 0};
        if (::poll(&ready, 1, milliseconds) != 1)
            return false;
        char byte = 0;
        return ::recv(m_session.fd, &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    CHelperSession m_session;
};

class CHelperSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = WhyNotInPrivateEtc())
            GTEST_SKIP() << *why;
        CSystemSettings settings;
        settings.auditSocket = m_syslog.Path();
        m_helper = std::make_shared<CSystemHelper>(settings);
    }

    // A datagram socket standing in for the system log's.
    class CSyslogSocket
    {
    public:
        CSyslogSocket()
        {
            char pattern[] = "/tmp/varnholt-helper-log-XXXXXX";
            if (::mkdtemp(pattern))
                m_folder = pattern;
            m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            Path().copy(address.sun_path, sizeof address.sun_path - 1);
            ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }
        ~CSyslogSocket()
        {
            ::close(m_fd);
            ::unlink(Path().c_str());
            ::rmdir(m_folder.c_str());
        }
        CSyslogSocket(const CSyslogSocket&) = delete;
        CSyslogSocket& operator=(const CSyslogSocket&) = delete;
        std::string Path() const { return m_folder + "/log"; }

        // The next datagram, "" when none comes within the limit.
        std::string Next(int milliseconds) const
        {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, milliseconds) != 1)
                return "";
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
        }

    private:
        std::string m_folder;
        int m_fd = -1;
    };

    CSyslogSocket m_syslog;

    std::shared_ptr<CSystemHelper> m_helper;
};

std::string LengthOnly(std::uint32_t length)
{
    return std::string(reinterpret_cast<const char*>(&length), sizeof length);
}

// A session that is told of a frame larger than any request ends at once,
// before it holds the memory or waits for the bytes; a long request within
// the limit is still answered.
TEST_F(CHelperSessionTest, AFrameLargerThanAnyRequestEndsTheSessionAtOnce)
{
    struct CCase
    {
        const char* what;
        std::uint32_t announced;
    };
    const CCase cases[] = {
        {"one byte beyond the largest request", kMaxHelperRequest + 1},
        {"the largest answer's size", kMaxHelperFrame},
        {"beyond the largest answer", kMaxHelperFrame + 1},
    };
    for (const CCase& frame : cases)
    {
        SCOPED_TRACE(frame.what);
        CRawSession session(*m_helper);
        ASSERT_GE(session.Fd(), 0);
        ASSERT_TRUE(session.SendRaw(LengthOnly(frame.announced)));
        EXPECT_TRUE(session.ClosedWithin(5000));
    }

    CRawSession session(*m_helper);
    ASSERT_GE(session.Fd(), 0);
    CWireOut request;
    request.U32(static_cast<std::uint32_t>(EHelperOp::GetAccountGeneration))
        .Text(std::u16string(kMaxHelperRequest / 2 - 64, u'a'));
    ASSERT_TRUE(SendHelperFrame(session.Fd(), request.Bytes()));
    std::string answer;
    ASSERT_TRUE(ReceiveHelperFrame(session.Fd(), answer));
    CWireIn in(answer);
    EXPECT_EQ(in.U32(), static_cast<std::uint32_t>(NERR_UserNotFound));
}

// The client's address goes to PAM and its logs: only a numeric address,
// or none, is taken; anything else ends the session unanswered.
TEST_F(CHelperSessionTest, OnlyANumericClientAddressIsTaken)
{
    struct CCase
    {
        std::u16string address;
        bool answered;
    };
    const CCase cases[] = {
        {u"", true},
        {u"127.0.0.1", true},
        {u"2001:db8::7", true},
        {u"127.0.0.1\nrhost=elsewhere", false},
        {u"localhost", false},
        {u"127.0.0.1:8080", false},
        {u"fe80::1%eth0", false},
        {u"\u0661\u0662\u0667.0.0.1", false},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.address.begin(), c.address.end()));
        CRawSession session(*m_helper);
        ASSERT_GE(session.Fd(), 0);
        // An unknown account's change: answered without PAM or a pause.
        CWireOut request;
        request.U32(static_cast<std::uint32_t>(EHelperOp::ChangePassword))
            .Text(u"vh-nobody")
            .Text(u"old-password-1")
            .Text(u"new-password-1")
            .Text(c.address);
        ASSERT_TRUE(SendHelperFrame(session.Fd(), request.Bytes()));
        std::string answer;
        EXPECT_EQ(ReceiveHelperFrame(session.Fd(), answer), c.answered);
    }
}

// Wrong passwords sent at once through several sessions take their turns,
// each with its pause: root, whom pam_faillock leaves alone, cannot be
// guessed at faster than that however many sessions are opened.
TEST_F(CHelperSessionTest, WrongPasswordsOfAllSessionsWaitTheirTurns)
{
    constexpr int kSessions = 3;
    std::vector<std::unique_ptr<CRawSession>> sessions;
    for (int i = 0; i < kSessions; ++i)
    {
        sessions.push_back(std::make_unique<CRawSession>(*m_helper));
        ASSERT_GE(sessions.back()->Fd(), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSessions; ++i)
    {
        CWireOut request;
        request.U32(static_cast<std::uint32_t>(EHelperOp::Logon))
            .Text(u"root")
            .Text(u"wrong-guess-" + std::u16string(1, static_cast<char16_t>(u'0' + i)))
            .Text(u"127.0.0.1");
        ASSERT_TRUE(SendHelperFrame(sessions[i]->Fd(), request.Bytes()));
    }
    for (const auto& session : sessions)
    {
        std::string answer;
        ASSERT_TRUE(ReceiveHelperFrame(session->Fd(), answer));
        CWireIn in(answer);
        EXPECT_EQ(in.U32(), static_cast<std::uint32_t>(ERROR_LOGON_FAILURE));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, kSessions * CSystemSettings{}.refusalPause);
}

// Every write the helper is asked for is in the system log from the helper
// itself, made or refused, whatever the HTTP process records: one line
// each, a name's line feed and quote escaped.
TEST_F(CHelperSessionTest, TheHelperRecordsEveryWriteItIsAskedFor)
{
    struct CCase
    {
        const char* what;
        std::u16string password;
        const char* line; // after the header
    };
    const std::u16string root = u"root";
    const CCase cases[] = {
        {"root's write of an account that is not there",
         std::u16string(RootPassword().begin(), RootPassword().end()),
         R"(actor="root" command=delete-user target="vh-ghost\u000a\"x" result=2221)"},
        {"a write with a wrong password", u"wrong-pass-1",
         R"(actor="root" command=delete-user target="vh-ghost\u000a\"x" result=5)"},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRawSession session(*m_helper);
        ASSERT_GE(session.Fd(), 0);
        CWireOut request;
        request.U32(static_cast<std::uint32_t>(EHelperOp::DeleteUser))
            .Text(root)
            .Text(c.password)
            .Text(u"::1")
            .Text(u"vh-ghost\n\"x");
        ASSERT_TRUE(SendHelperFrame(session.Fd(), request.Bytes()));
        std::string answer;
        ASSERT_TRUE(ReceiveHelperFrame(session.Fd(), answer));
        const std::string logged = m_syslog.Next(5000);
        EXPECT_EQ(logged.rfind("<85>varnholt-helper[", 0), 0u) << logged;
        const std::size_t body = logged.find("]: ");
        ASSERT_NE(body, std::string::npos) << logged;
        EXPECT_EQ(logged.substr(body + 3), c.line);
    }
}

} // namespace
