// A process killed with SIGKILL in the middle of many writes: after it the
// database is intact and holds every write that had been answered.
#include "platform/netapi/AnsiCodePage.h"
#include "platform/netapi/Backend.h"
#include "platform/netapi/Identity.h"
#include "platform/sam/SamDatabase.h"
#include "tests/sam/AccountCalls.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int ChildWriters = 4;
constexpr int AcknowledgedBeforeKill = 400;

CSamSettings CrashSettings()
{
    CSamSettings settings;
    settings.hashCost = 1;
    settings.syncEveryCommit = true; // what the host runs with
    return settings;
}

std::u16string CrashName(std::uint32_t id)
{
    // Not "c" + std::to_string(id): GCC 12 at -O3 warns falsely of an
    // overlapping copy in it (-Wrestrict).
    std::string text = "c";
    text += std::to_string(id);
    return std::u16string(text.begin(), text.end());
}

// The child: writers on several threads; each answered add is reported on
// the pipe as its id (4 bytes, below PIPE_BUF, so reports never interleave).
[[noreturn]] void RunWriters(const std::string& path, const std::u16string& password, int pipe)
{
    SetAccountBackend(OpenSamBackend(path, CrashSettings()));
    AccountTokenPtr admin;
    if (LogonAccount(u"Administrator", password, admin) != NERR_Success)
        _exit(2);
    std::vector<std::thread> threads;
    for (int w = 0; w < ChildWriters; ++w)
    {
        threads.emplace_back(
            [w, pipe, admin]
            {
                CImpersonationScope scope(admin);
                for (std::uint32_t i = 0;; ++i)
                {
                    std::uint32_t id = i * ChildWriters + w;
                    if (AddUser(CrashName(id)) != NERR_Success)
                        _exit(3);
                    if (write(pipe, &id, sizeof id) != sizeof id)
                        _exit(4);
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    _exit(0);
}

// Reads reports until enough have come or the child is gone.
void CollectReports(int pipe, std::vector<std::uint32_t>& ids, std::size_t until)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ids.size() < until && std::chrono::steady_clock::now() < deadline)
    {
        pollfd poller{pipe, POLLIN, 0};
        if (poll(&poller, 1, 1000) <= 0)
            continue;
        std::uint32_t id = 0;
        ssize_t got = read(pipe, &id, sizeof id);
        if (got != sizeof id)
            return;
        ids.push_back(id);
    }
}

std::string IntegrityCheck(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* statement = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

TEST(CrashTest, EveryAnsweredWriteSurvivesSigkill)
{
    char pattern[] = "/tmp/varnholt-crash-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string path = folder + "/accounts.db";
    const std::u16string password = AnsiToWide(CreateSamDatabase(path, CrashSettings()));

    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(pipes[0]);
        RunWriters(path, password, pipes[1]);
    }
    close(pipes[1]);

    std::vector<std::uint32_t> acknowledged;
    CollectReports(pipes[0], acknowledged, AcknowledgedBeforeKill);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    // Reports already in the pipe were answered before the kill.
    CollectReports(pipes[0], acknowledged, SIZE_MAX);
    close(pipes[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writers stopped on their own: " << status;
    ASSERT_GE(acknowledged.size(), static_cast<std::size_t>(AcknowledgedBeforeKill));

    EXPECT_EQ(IntegrityCheck(path), "ok");
    SetAccountBackend(OpenSamBackend(path, CrashSettings()));
    {
        AccountTokenPtr admin;
        ASSERT_EQ(LogonAccount(u"Administrator", password, admin), NERR_Success);
        CImpersonationScope scope(admin);
        for (std::uint32_t id : acknowledged)
            EXPECT_EQ(ReadState(CrashName(id)).status, NERR_Success) << id;
        // The store goes on working.
        EXPECT_EQ(AddUser(u"after"), NERR_Success);
    }
    SetAccountBackend(nullptr);
    std::filesystem::remove_all(folder);
}
} // namespace
