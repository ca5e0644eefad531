/*
 * Builds or opens an account database, installs it as the process-wide backend and logs on as
 * Administrator, whose token then covers the work of the calling thread and of the logon workers.
 * Users go in through NetUserAdd under that identity, while groups are written by a separate
 * SQLite connection to the same file. The destructor undoes the setup in reverse order and deletes
 * only a folder that the store made itself.
 */
#include "bench/support/BenchStore.h"

#include "accounts/WideString.h"
#include "platform/netapi/AnsiCodePage.h"
#include "platform/netapi/Backend.h"
#include "platform/netapi/NameRules.h"
#include "platform/netapi/NetApi.h"
#include "platform/sam/SamDatabase.h"
#include "platform/sam/SamSchema.h"
#include "platform/sam/SamSettings.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>
#include <stdlib.h>
#include <thread>
#include <vector>

namespace
{
CSamSettings QuickSettings(unsigned hashCost = 1)
{
    CSamSettings settings;
    settings.hashCost = hashCost; // the cheapest unless a logon is measured
    settings.syncEveryCommit = false;
    return settings;
}

// Far above the relative ids that the store hands out for users.
constexpr long long kFirstBenchGroupRid = 1000000;
} // namespace

CBenchStore::CBenchStore()
{
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/varnholt-bench-store-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    path = folder + "/accounts.db";
    const CSamSettings settings = QuickSettings();
    // Creating the database yields the Administrator's password, which the logon below needs. The
    // backend has to be installed between the two, since LogonAccount takes no store of its own.
    const std::string password = CreateSamDatabase(path, settings);
    SetAccountBackend(OpenSamBackend(path, settings));
    if (LogonAccount(u"Administrator", AnsiToWide(password), admin) != NERR_Success)
        throw std::runtime_error("the Administrator cannot log on");
    scope = std::make_unique<CImpersonationScope>(admin);
}

CBenchStore::CBenchStore(const std::string& existingPath, const std::string& adminPassword,
                         unsigned hashCost)
    : path(existingPath)
{
    SetAccountBackend(OpenSamBackend(path, QuickSettings(hashCost)));
    if (LogonAccount(u"Administrator", AnsiToWide(adminPassword), admin) != NERR_Success)
        throw std::runtime_error("the Administrator cannot log on to " + path);
    // folder stays empty in this constructor, which is how the destructor knows to leave the file
    // alone.
    scope = std::make_unique<CImpersonationScope>(admin);
}

CBenchStore::~CBenchStore()
{
    // The order matters: the impersonation ends while its backend is still installed, and the
    // backend is taken out before the files under it are deleted.
    scope.reset();
    SetAccountBackend(nullptr);
    if (!folder.empty())
        std::filesystem::remove_all(folder);
}

std::string CBenchStore::UserName(std::size_t index)
{
    char name[32];
    // Pads to six digits, so 42 gives bench000042. From 1000000 on the name simply grows longer.
    std::snprintf(name, sizeof name, "bench%06zu", index);
    return name;
}

void CBenchStore::AddUsers(std::size_t count)
{
    // usersAdded runs on across calls: AddUsers(100) and then AddUsers(50) makes bench000100 to
    // bench000149 in the second call. It starts at 0 for an existing database too, whatever
    // accounts that holds.
    for (std::size_t i = 0; i < count; ++i, ++usersAdded)
    {
        const std::string name = UserName(usersAdded);
        // The record only points into these buffers, so they must live until NetUserAdd returns.
        CWideString wideName(name);
        CWideString comment("Account " + name + " of the benchmark <" + std::to_string(i) + ">");
        USER_INFO_1 record{};
        record.usri1_name = wideName.Get();
        record.usri1_priv = USER_PRIV_USER;
        record.usri1_comment = comment.Get();
        record.usri1_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
        const NET_API_STATUS result =
            NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&record), nullptr);
        if (result != NERR_Success)
            throw std::runtime_error("NetUserAdd " + name + " failed with " +
                                     std::to_string(result));
    }
}

std::string CBenchStore::LogonName(std::size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "logon%06zu", index);
    return name;
}

std::string CBenchStore::LogonPassword(std::size_t index)
{
    return "Logon-password-" + std::to_string(index);
}

void CBenchStore::AddLogonUsers(std::size_t count, unsigned threads)
{
    // The workers share this counter. Each next++ hands out an index once, so no two threads add
    // the same account and a slow hash holds up only its own thread.
    std::atomic<std::size_t> next{0};
    // Carries a failure back to the caller, because an exception that left a thread's function
    // would end the program. The other workers stop before their next account.
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(threads, 1u); ++t)
    {
        workers.emplace_back(
            [&]
            {
                // Impersonation belongs to a thread, so the scope opened by the constructor does
                // not cover the workers.
                CImpersonationScope threadScope(admin);
                for (std::size_t i = next++; i < count && !failed; i = next++)
                {
                    CWideString wideName(LogonName(i));
                    CWideString password(LogonPassword(i));
                    USER_INFO_1 record{};
                    record.usri1_name = wideName.Get();
                    record.usri1_password = password.Get();
                    record.usri1_priv = USER_PRIV_USER;
                    record.usri1_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
                    if (NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&record), nullptr) !=
                        NERR_Success)
                        failed = true;
                }
            });
    }
    // The workers use this function's locals by reference, so all must end before it returns or
    // throws.
    for (std::thread& worker : workers)
        worker.join();
    if (failed)
        throw std::runtime_error("NetUserAdd of a logon account failed");
}

void CBenchStore::AddGroups(std::size_t count)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    // The installed backend may hold a lock on the same file; this waits up to 10 seconds for it
    // instead of failing at once.
    sqlite3_busy_timeout(db, 10000);
    // One transaction for all rows spares a commit for each and leaves no partial set of groups
    // behind when an insert fails.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO principals(rid, kind, name, name_key, comment) "
                       "VALUES (?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    for (std::size_t i = 0; i < count; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "Group%06zu", i);
        const std::u16string wide = AnsiToWide(name);
        const std::u16string key = AccountNameKey(wide);
        const std::string comment = std::string("Benchmark group \"") + name + "\"";
        // Row i gets 1000000 + i, so Group000005 has rid 1000005 and, 5 being odd, is a global
        // group.
        sqlite3_bind_int64(insert, 1, kFirstBenchGroupRid + static_cast<long long>(i));
        sqlite3_bind_int64(insert, 2, i % 2 == 0 ? kKindLocalGroup : kKindGlobalGroup);
        // The length is in bytes, two for each UTF-16 unit. SQLITE_TRANSIENT makes SQLite take its
        // own copy of the text.
        sqlite3_bind_text16(insert, 3, wide.data(), int(wide.size() * 2), SQLITE_TRANSIENT);
        sqlite3_bind_text16(insert, 4, key.data(), int(key.size() * 2), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, comment.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
        {
            // Copied first, since the text belongs to the connection that is closed below. Closing
            // it with the transaction still open rolls the earlier rows back.
            const std::string message = sqlite3_errmsg(db);
            sqlite3_finalize(insert);
            sqlite3_close(db);
            throw std::runtime_error("inserting a group failed: " + message);
        }
        // A statement that has run must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const int committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (committed != SQLITE_OK)
        throw std::runtime_error("committing the groups failed");
}
