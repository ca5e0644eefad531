// The account helper's control socket against a process that holds its
// other end and has been taken over (an Apache child runs whatever its
// modules run): what such a process sends there must neither end the
// helper for every other process nor leave descriptors in root's helper.
#include "platform/system/SystemHelper.h"
#include "tests/system/PrivateEtc.h"

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// The descriptor a taken-over process finds among its own: the only
// SOCK_SEQPACKET socket this test process holds is the control socket.
int FindControlSocket()
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        const int fd = std::stoi(entry.path().filename().string());
        int type = 0;
        socklen_t size = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET)
            return fd;
    }
    return -1;
}

// Sends one message of `bytes` bytes on the control socket carrying the
// descriptors given, all in one SCM_RIGHTS header.
bool SendMessage(int control, std::size_t bytes, const std::vector<int>& fds)
{
    std::string data(bytes, '\1');
    iovec vector{data.data(), data.size()};
    std::vector<char> buffer(CMSG_SPACE(sizeof(int) * std::max<std::size_t>(fds.size(), 1)));
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    if (!fds.empty())
    {
        message.msg_control = buffer.data();
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
    }
    return ::sendmsg(control, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes);
}

std::size_t OpenDescriptors(pid_t pid)
{
    std::size_t count = 0;
    std::error_code error;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// A socket pair of the given type, closed at the end of the test.
struct CPair
{
    int ends[2] = {-1, -1};
    explicit CPair(int type) { ::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends); }
    ~CPair()
    {
        for (const int end : ends)
            if (end >= 0)
                ::close(end);
    }
    CPair(const CPair&) = delete;
    CPair& operator=(const CPair&) = delete;
};

class CControlSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = WhyNotInPrivateEtc())
            GTEST_SKIP() << *why;
        CSystemSettings settings;
        settings.auditSocket = "";
        m_helper = std::make_unique<CSystemHelper>(settings);
        ASSERT_TRUE(NewSessionWorks());
        m_control = FindControlSocket();
        ASSERT_GE(m_control, 0);
    }

    bool NewSessionWorks()
    {
        const CHelperSession session = m_helper->NewSession();
        if (session.fd < 0)
            return false;
        ::close(session.fd);
        return true;
    }

    std::unique_ptr<CSystemHelper> m_helper;
    int m_control = -1;
};

// An empty message is not the end of every process that could ask: the
// helper serves the next request, from the same helper process.
TEST_F(CControlSocketTest, AnEmptyMessageDoesNotEndTheHelper)
{
    const pid_t helper = m_helper->Pid();
    for (const std::vector<int>& fds :
         {std::vector<int>{}, std::vector<int>{::open("/dev/null", O_RDONLY | O_CLOEXEC)}})
    {
        ASSERT_TRUE(SendMessage(m_control, 0, fds));
        for (const int fd : fds)
            ::close(fd);
        EXPECT_TRUE(NewSessionWorks());
        EXPECT_EQ(m_helper->Pid(), helper) << "the helper was started again";
    }
}

// A message the helper refuses leaves none of its descriptors open in the
// helper: neither those of a header with more than one nor a socket of
// another kind.
struct CRefusedMessage
{
    const char* what;
    int sockets; // how many stream sockets the header carries
    int type;    // their type
};

class CRefusedMessageTest : public CControlSocketTest,
                            public ::testing::WithParamInterface<CRefusedMessage>
{
};

TEST_P(CRefusedMessageTest, LeavesNoDescriptorInTheHelper)
{
    const pid_t helper = m_helper->Pid();
    const std::size_t before = OpenDescriptors(helper);
    constexpr int kMessages = 20;
    for (int i = 0; i < kMessages; ++i)
    {
        std::vector<std::unique_ptr<CPair>> pairs;
        std::vector<int> fds;
        for (int s = 0; s < GetParam().sockets; ++s)
        {
            pairs.push_back(std::make_unique<CPair>(GetParam().type));
            fds.push_back(pairs.back()->ends[1]);
        }
        ASSERT_TRUE(SendMessage(m_control, 1, fds));
    }
    // The helper has read every message once it answers the next request.
    ASSERT_TRUE(NewSessionWorks());
    EXPECT_EQ(m_helper->Pid(), helper);
    // Sessions end on their own; what stays open is the helper's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (OpenDescriptors(helper) > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LE(OpenDescriptors(helper), before) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Messages, CRefusedMessageTest,
                         ::testing::Values(CRefusedMessage{"two stream sockets", 2, SOCK_STREAM},
                                           CRefusedMessage{"three stream sockets", 3, SOCK_STREAM},
                                           CRefusedMessage{"a datagram socket", 1, SOCK_DGRAM}),
                         [](const auto& info)
                         {
                             std::string name = info.param.what;
                             for (char& c : name)
                                 if (c == ' ' || c == ',')
                                     c = '_';
                             return name;
                         });

} // namespace
