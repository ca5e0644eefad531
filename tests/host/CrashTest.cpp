// SIGKILL of the server while writes run through it: after a restart the
// database is intact and holds every write that was answered.
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/StoreAccess.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <signal.h>
#include <sqlite3.h>
#include <thread>

namespace varnholt::host::test
{
namespace
{

constexpr int kRounds = 3;
constexpr int kWriters = 8;

std::string IntegrityCheck(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_exec(
            db, "PRAGMA integrity_check",
            [](void* out, int, char** values, char**)
            {
                *static_cast<std::string*>(out) += values[0] ? values[0] : "";
                return 0;
            },
            &answer, nullptr);
    }
    sqlite3_close(db);
    return answer;
}

// Kills the server once kKillAfter writes have been answered (or after
// kKillLatest, whatever the writes did), so that the kill falls among
// running writes however fast or loaded the machine is.
class CKiller
{
public:
    static constexpr std::size_t kKillAfter = 20;
    static constexpr std::chrono::seconds kKillLatest{10};

    explicit CKiller(CServerProcess& server)
        : m_thread(
              [this, &server]
              {
                  std::unique_lock lock(m_mutex);
                  m_answeredEnough.wait_for(lock, kKillLatest,
                                            [this] { return m_answered >= kKillAfter; });
                  server.Signal(SIGKILL);
              })
    {
    }
    ~CKiller() { m_thread.join(); }
    CKiller(const CKiller&) = delete;
    CKiller& operator=(const CKiller&) = delete;

    void Answered()
    {
        std::lock_guard lock(m_mutex);
        if (++m_answered >= kKillAfter)
            m_answeredEnough.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_answeredEnough;
    std::size_t m_answered = 0;
    std::thread m_thread; // last: starts once the rest is made
};

// Adds accounts through the server until it stops answering; returns the
// names whose creation was answered as done.
std::vector<std::string> WriteUntilKilled(unsigned port, const std::string& auth, int round,
                                          CKiller& killer)
{
    std::mutex mutex;
    std::vector<std::string> answered;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
    {
        writers.emplace_back(
            [&, w]
            {
                for (int i = 0;; ++i)
                {
                    // Not "r" + std::to_string(...): GCC 12 at -O3 warns
                    // falsely of an overlapping copy in it (-Wrestrict).
                    std::string name = "r";
                    name.append(std::to_string(round)).append("w").append(std::to_string(w));
                    name.append("n").append(std::to_string(i));
                    const CReply reply =
                        Request(port, "GET", "/varnholt?adduser&name=" + name, "", {auth});
                    if (!reply.complete)
                        return;
                    if (reply.body == "result=0")
                    {
                        {
                            std::lock_guard lock(mutex);
                            answered.push_back(name);
                        }
                        killer.Answered();
                    }
                }
            });
    }
    for (auto& writer : writers)
        writer.join();
    return answered;
}

TEST(Crash, KilledUnderWritesTheDatabaseKeepsEveryAnsweredWrite)
{
    const std::string path = TemporaryPath("crash.db");
    std::string password;
    for (int round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE(round);
        CServerProcess server({"--store", path, "--threads", "4"});
        ASSERT_TRUE(server.Started()) << server.FirstLine();
        if (round == 0)
            password = server.AdminPassword();
        const std::string auth = BasicAuthorization("Administrator", password);
        std::vector<std::string> answered;
        {
            CKiller killer(server);
            answered = WriteUntilKilled(server.Port(), auth, round, killer);
        }
        server.WaitExit(5000);

        EXPECT_GT(answered.size(), 10u) << "too few writes to tell anything";
        EXPECT_EQ(IntegrityCheck(path), "ok");
        CStoreAccess store(path, password);
        for (const auto& name : answered)
            EXPECT_TRUE(store.Exists(name)) << name;
    }
    RemoveStore(path);
}

} // namespace
} // namespace varnholt::host::test
