// The worker plumbing without a controller: a worker that answers, hangs,
// dies or breaks the protocol, and how its caller gets on after each.
#include "platform/samba/WorkerProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace
{
std::unique_ptr<CWorkerProcess> StartFake(const char* mode)
{
    ::setenv("VARNHOLT_FAKE_WORKER", mode, 1);
    return CWorkerProcess::Start(VARNHOLT_FAKE_WORKER_PATH);
}

bool Exists(pid_t pid)
{
    return ::kill(pid, 0) == 0;
}

TEST(WorkerProcess, AnswersInTurnFromManyCalls)
{
    std::unique_ptr<CWorkerProcess> worker = StartFake("echo");
    ASSERT_TRUE(worker);
    for (std::string request : {std::string(), std::string("a"), std::string(100000, 'x')})
        EXPECT_EQ(worker->Call(request, std::chrono::seconds(5)), request);
    EXPECT_FALSE(worker->IsBroken());
}

TEST(WorkerProcess, MisbehavingWorkersFailTheirCallAndAreGone)
{
    struct CCase
    {
        const char* mode;
        std::chrono::milliseconds timeout;
    };
    const CCase cases[] = {
        {"hang", std::chrono::milliseconds(200)},
        {"die", std::chrono::seconds(5)},
        {"huge", std::chrono::seconds(5)},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.mode);
        std::unique_ptr<CWorkerProcess> worker = StartFake(c.mode);
        ASSERT_TRUE(worker);
        pid_t pid = worker->Pid();
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(worker->Call("request", c.timeout));
        EXPECT_LT(std::chrono::steady_clock::now() - started, c.timeout + std::chrono::seconds(1));
        EXPECT_TRUE(worker->IsBroken());
        // Broken for good: no second try on the same process.
        EXPECT_FALSE(worker->Call("again", c.timeout));
        worker.reset();
        // Reaped, not left as a zombie.
        EXPECT_FALSE(Exists(pid));
    }
}

TEST(WorkerProcess, AMissingProgramIsNoWorker)
{
    EXPECT_FALSE(CWorkerProcess::Start("/nonexistent/varnholt-samba-worker"));
}
} // namespace
