// An admission that needs slow work (a password hash) must not hold up the
// HTTP library's thread: a server with one such thread goes on answering
// its other connections while the work waits, then answers the request with
// what the work decided.
#include "host/RequestRouter.h"
#include "platform/isapi/Isapi.h"
#include "serve/HttpServer.h"
#include "tests/host/HttpClient.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace varnholt::host::test
{
namespace
{

// Admits at once, unless the request has "X-Slow": then its admission is
// deferred until the test opens the gate, and refused with "X-Slow: refuse".
class CLatchGate final : public IRequestGate
{
public:
    CAdmission Admit(const CHttpRequest& request) override
    {
        CAdmission admission;
        admission.userName = "alice";
        const std::string* slow = FindHeader(request.headers, "X-Slow");
        if (!slow)
            return admission;
        const bool refuse = *slow == "refuse";
        admission.deferred = [this, refuse]
        {
            std::unique_lock lock(m_mutex);
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
            CAdmission decided;
            if (refuse)
                decided.refusal = CHttpResponse{401, {}, "refused later", ""};
            else
                decided.userName = "slow alice";
            return decided;
        };
        return admission;
    }

    std::unique_ptr<CCallScope> Enter(const CAdmission&) override
    {
        return std::make_unique<CCallScope>();
    }

    // Waits until that many deferred admissions are waiting for the gate.
    bool WaitForWaiting(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_waiting >= count; });
    }

    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

// Answers with the name the request runs as.
DWORD AnswerWithUser(EXTENSION_CONTROL_BLOCK* block)
{
    char user[64];
    DWORD size = sizeof user;
    block->GetServerVariable(block->ConnID, const_cast<char*>("AUTH_USER"), user, &size);
    // No header lines: the blank line first, then the body.
    std::string text = std::string("\r\nuser=") + user;
    DWORD length = static_cast<DWORD>(text.size());
    block->WriteClient(block->ConnID, text.data(), &length, 0);
    return HSE_STATUS_SUCCESS;
}

class SlowAdmissionTest : public ::testing::Test
{
protected:
    SlowAdmissionTest()
    {
        CHttpServerConfig config;
        config.listen = *CListenAddress::Parse("127.0.0.1:0");
        config.threads = 1; // one library thread: whatever it waits for, all wait
        config.slowThreads = 1;
        config.maxWaitingSlowWork = 1;
        config.drainTimeout = std::chrono::seconds(1);
        server = std::make_unique<CHttpServer>(config, router, nullptr);
    }
    ~SlowAdmissionTest() override
    {
        gate.Open();
        server->Shutdown();
    }

    unsigned Port() const { return server->Address().Port(); }

    std::future<CReply> AskLater(const std::string& slow)
    {
        return std::async(std::launch::async,
                          [this, slow] {
                              return Request(Port(), "GET", "/varnholt?x", "", {"X-Slow: " + slow});
                          });
    }

    CLatchGate gate;
    CRequestRouter router{"/varnholt", 1024, gate, &AnswerWithUser};
    std::unique_ptr<CHttpServer> server;
};

TEST_F(SlowAdmissionTest, OtherConnectionsAreAnsweredWhileAnAdmissionWaits)
{
    std::future<CReply> slow = AskLater("admit");
    ASSERT_TRUE(gate.WaitForWaiting(1));
    // The one library thread is free: this is answered while the other waits.
    const CReply fast = Request(Port(), "GET", "/varnholt?x");
    EXPECT_EQ(fast.status, 200);
    EXPECT_EQ(fast.body, "user=alice");
    EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    gate.Open();
    const CReply admitted = slow.get();
    EXPECT_EQ(admitted.status, 200);
    EXPECT_EQ(admitted.body, "user=slow alice");
}

TEST_F(SlowAdmissionTest, ALaterRefusalIsSentAndTheConnectionGoesOn)
{
    CConnection connection(Port());
    ASSERT_TRUE(connection.Connected());
    ASSERT_TRUE(connection.Send("GET /varnholt?x HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "X-Slow: refuse\r\n\r\n"));
    ASSERT_TRUE(gate.WaitForWaiting(1));
    gate.Open();
    const CReply refused = connection.Read();
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, "refused later");
    // Keep-alive survives the suspended request.
    ASSERT_TRUE(connection.Send("GET /varnholt?x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(connection.Read().body, "user=alice");
}

TEST_F(SlowAdmissionTest, WorkBeyondTheQueueIsRefusedAndShutdownResumesTheWaiting)
{
    std::future<CReply> running = AskLater("admit");
    ASSERT_TRUE(gate.WaitForWaiting(1));
    // Two more while the one thread is busy: one of them waits in the queue
    // of one, the other is refused at once.
    std::future<CReply> second = AskLater("admit");
    std::future<CReply> third = AskLater("admit");
    std::future<CReply>* refused = nullptr;
    for (int i = 0; i < 1000 && !refused; ++i)
    {
        for (std::future<CReply>* reply : {&second, &third})
        {
            if (reply->wait_for(std::chrono::milliseconds(5)) == std::future_status::ready)
                refused = reply;
        }
    }
    ASSERT_TRUE(refused);
    const CReply busy = refused->get();
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.Header("Retry-After"), "1");
    std::future<CReply>& queued = refused == &second ? third : second;

    // Once the drain has timed out, Shutdown refuses what has not begun and
    // waits for what runs, so that no connection stays suspended.
    std::future<void> stopped = std::async(std::launch::async, [this] { server->Shutdown(); });
    EXPECT_EQ(queued.get().status, 503);
    gate.Open();
    stopped.get();
    // Resumed during the stop: answered, or closed with the rest.
    const CReply last = running.get();
    EXPECT_TRUE(!last.complete || last.status == 200) << last.status;
}

} // namespace
} // namespace varnholt::host::test
