// Many threads reading and writing the store at once, each with its own
// identity on its own thread.
#include "platform/netapi/Backend.h"
#include "tests/sam/AccountCalls.h"
#include "tests/sam/SamTestStore.h"

#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <set>
#include <thread>
#include <vector>

namespace
{
constexpr int Writers = 6;
constexpr int Readers = 6;
constexpr int UsersPerWriter = 60;

std::u16string Wide(const std::string& text)
{
    // Widens char by char without decoding, so it is right for ASCII text only.
    return std::u16string(text.begin(), text.end());
}

// Gives each writer names of its own, for example w2u15 for writer 2 and index 15. The "u" between
// the numbers keeps them unique: without it, writer 1 index 11 and writer 11 index 1 would share a
// name.
std::u16string UserName(int writer, int index)
{
    // Not "w" + std::to_string(...): GCC 12 at -O3 warns falsely of an
    // overlapping copy in it (-Wrestrict).
    std::string name = "w";
    name.append(std::to_string(writer)).append("u").append(std::to_string(index));
    return Wide(name);
}

// Adds, comments, sets a password and deletes every third of its own users.
void WriteLoop(int writer, std::atomic<int>& errors)
{
    const std::u16string password = u"concurrent pw";
    for (int i = 0; i < UsersPerWriter; ++i)
    {
        std::u16string name = UserName(writer, i);
        if (AddUser(name) != NERR_Success)
            ++errors;
        LPBYTE buffer = nullptr;
        if (NetUserGetInfo(nullptr, name.c_str(), 1, &buffer) != NERR_Success)
        {
            ++errors;
            // Without a record there is nothing to write back, so the remaining steps for this
            // user are skipped, the deletion included.
            continue;
        }
        USER_INFO_1 user = *reinterpret_cast<USER_INFO_1*>(buffer);
        // Must outlive the NetUserSetInfo call below, since the structure holds only a pointer to
        // its text. The other pointers in user still lead into buffer, which is therefore freed
        // after that call.
        std::u16string comment = u"by " + Wide(std::to_string(writer));
        user.usri1_comment = comment.data();
        if (NetUserSetInfo(nullptr, name.c_str(), 1, reinterpret_cast<LPBYTE>(&user), nullptr) !=
            NERR_Success)
            ++errors;
        NetApiBufferFree(buffer);
        if (SetPassword(name, password) != NERR_Success)
            ++errors;
        // Deletes indexes 0, 3, up to 57, which is 20 of a writer's 60 users. The final check in
        // the test repeats this same condition, so both must change together.
        if (i % 3 == 0 && NetUserDel(nullptr, name.c_str()) != NERR_Success)
            ++errors;
    }
}

// Pages through all users; within one enumeration no name may repeat.
void ReadLoop(const std::atomic<bool>& done, std::atomic<int>& errors, std::atomic<int>& passes)
{
    // The flag is looked at only between passes, so an enumeration that has begun runs to its end
    // even after the writers are done.
    while (!done.load())
    {
        // Starts empty for each enumeration, together with resume at 0, because the same names
        // rightly come back in the next pass.
        std::set<std::u16string> seen;
        DWORD resume = 0;
        for (;;)
        {
            LPBYTE buffer = nullptr;
            DWORD read = 0, total = 0;
            // The preferred size of 600 bytes splits the listing over several calls, so that
            // writers can add and delete between two pages. The value in resume carries the
            // position from one call to the next.
            NET_API_STATUS status =
                NetUserEnum(nullptr, 10, 0, &buffer, 600, &read, &total, &resume);
            if (status != NERR_Success && status != ERROR_MORE_DATA)
                ++errors;
            for (DWORD i = 0; i < read; ++i)
            {
                // The insert reports false when the name is already in the set, which means that
                // this enumeration listed an account twice.
                if (!seen.insert(reinterpret_cast<USER_INFO_10*>(buffer)[i].usri10_name).second)
                    ++errors;
            }
            NetApiBufferFree(buffer);
            if (status != ERROR_MORE_DATA)
                break;
        }
        if (ReadState(u"Administrator").status != NERR_Success)
            ++errors;
        ++passes;
    }
}

// Readers page through the accounts while six writers change them; the shared counters must show
// no failed call, and afterwards the store must hold exactly what the writers left.
TEST(ConcurrencyTest, ReadersAndWritersOnManyThreadsAllSucceedAndAgree)
{
    CSamTestStore store;
    AccountTokenPtr admin = store.LogonAdmin();
    ASSERT_TRUE(admin);
    std::atomic<int> errors{0};
    std::atomic<int> passes{0};
    std::atomic<bool> done{false};

    std::vector<std::thread> readers;
    for (int r = 0; r < Readers; ++r)
    {
        readers.emplace_back(
            [&]
            {
                // The identity belongs to the calling thread, so each thread opens its own scope;
                // the one token is shared by all of them.
                CImpersonationScope scope(admin);
                ReadLoop(done, errors, passes);
            });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < Writers; ++w)
    {
        // The number w is captured by value, because the loop changes it while the thread may
        // still be starting; the counters and the token are shared by reference.
        writers.emplace_back(
            [&, w]
            {
                CImpersonationScope scope(admin);
                WriteLoop(w, errors);
            });
    }
    // The writers are joined first and only then is done set, so the readers stay active for the
    // whole time of writing. Joining the readers before setting done would never return.
    for (std::thread& thread : writers)
        thread.join();
    done = true;
    for (std::thread& thread : readers)
        thread.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_GT(passes.load(), 0);

    // The checks run on the test's own thread, which needs an identity of its own for ReadState.
    CImpersonationScope scope(admin);
    for (int w = 0; w < Writers; ++w)
    {
        for (int i = 0; i < UsersPerWriter; ++i)
        {
            // Of the 6 * 60 = 360 names, 120 must be gone and 240 must carry the comment of their
            // own writer, so a record mixed up between writers would show here.
            CUserState3 state = ReadState(UserName(w, i));
            if (i % 3 == 0)
            {
                EXPECT_EQ(state.status, NERR_UserNotFound);
                continue;
            }
            EXPECT_EQ(state.status, NERR_Success);
            EXPECT_EQ(state.comment, u"by " + Wide(std::to_string(w)));
        }
    }
}

// Eight threads add the same new name in each of 20 rounds. One must succeed and the other seven
// must be told that the user exists.
TEST(ConcurrencyTest, RacingAddsOfOneNameLetExactlyOneWin)
{
    CSamTestStore store;
    AccountTokenPtr admin = store.LogonAdmin();
    constexpr int Threads = 8;
    for (int round = 0; round < 20; ++round)
    {
        std::u16string name = Wide("race" + std::to_string(round));
        std::atomic<int> added{0};
        std::atomic<int> exists{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
        {
            threads.emplace_back(
                [&]
                {
                    CImpersonationScope scope(admin);
                    NET_API_STATUS status = AddUser(name);
                    // Any other status raises neither counter, so it shows up as a sum below eight
                    // in the checks after the join.
                    if (status == NERR_Success)
                        ++added;
                    else if (status == NERR_UserExists)
                        ++exists;
                });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(added.load(), 1);
        EXPECT_EQ(exists.load(), Threads - 1);
    }
}
// Two administrators, the only two that can log on, each disable themselves
// at the same moment: exactly one of them may go. Once through one backend
// (threads of one process, queued by its writer lock) and once with the
// second writer on a backend of its own, with its own connections and
// writer lock, as a second process on the file would be.
class CLastAdminRaceTest : public ::testing::TestWithParam<bool>
{
};

// Disables an account as the given caller. Without a backend it goes through the API call under an
// impersonation scope; with one it calls that backend directly and passes the caller as an
// argument, since WriteFlags has no way to name a backend.
NET_API_STATUS DisableThrough(IAccountBackend* backend, const CAccountToken& caller,
                              const std::u16string& name)
{
    if (!backend)
    {
        // The scope takes a shared token while only a reference is at hand, so the token is copied
        // into a new one.
        CImpersonationScope scope(std::make_shared<const CAccountToken>(caller));
        return WriteFlags(name, UF_SCRIPT | UF_ACCOUNTDISABLE);
    }
    CUserChanges changes;
    // Sets the flags alone; the other members of the changes keep their defaults.
    changes.flags = UF_SCRIPT | UF_ACCOUNTDISABLE;
    return backend->SetUser(caller, name, changes);
}

TEST_P(CLastAdminRaceTest, ExactlyOneOfTwoRacingDisablesWins)
{
    CSamTestStore store;
    const std::u16string password = u"deputy password";
    AccountTokenPtr admin = store.LogonAdmin();
    {
        CImpersonationScope scope(admin);
        ASSERT_EQ(AddUser(u"deputy", &password, USER_PRIV_ADMIN), NERR_Success);
    }
    AccountTokenPtr deputy;
    ASSERT_EQ(LogonAccount(u"deputy", password, deputy), NERR_Success);
    std::unique_ptr<IAccountBackend> other;
    // Opens a second backend on the same database file with the same settings. In the other
    // variant the pointer stays null, and DisableThrough then takes the API path for both threads.
    if (GetParam())
        other = OpenSamBackend(store.Path(), store.Settings());

    // How closely the two writes overlap depends on scheduling, so the race is repeated many
    // times.
    constexpr int Rounds = 40;
    for (int round = 0; round < Rounds; ++round)
    {
        SCOPED_TRACE(round);
        NET_API_STATUS first = 0;
        NET_API_STATUS second = 0;
        // Each thread waits here until the other has arrived too, so that both disables begin as
        // close together as possible.
        std::latch start(2);
        std::thread a(
            [&]
            {
                start.arrive_and_wait();
                first = DisableThrough(nullptr, *admin, u"Administrator");
            });
        std::thread b(
            [&]
            {
                start.arrive_and_wait();
                second = DisableThrough(other.get(), *deputy, u"deputy");
            });
        // Both threads must have ended before first and second are read and before the latch they
        // use goes out of scope.
        a.join();
        b.join();
        // Two successes would leave nobody who can log on, and two refusals would mean that
        // neither got through although one of them could have gone.
        ASSERT_TRUE((first == NERR_Success && second == NERR_LastAdmin) ||
                    (first == NERR_LastAdmin && second == NERR_Success))
            << first << " " << second;
        // The one that stayed can log on and brings the other back.
        const bool adminStayed = first == NERR_LastAdmin;
        AccountTokenPtr stayed;
        ASSERT_EQ(adminStayed ? LogonAccount(u"Administrator", store.AdminPassword(), stayed)
                              : LogonAccount(u"deputy", password, stayed),
                  NERR_Success);
        AccountTokenPtr gone;
        ASSERT_EQ(adminStayed ? LogonAccount(u"deputy", password, gone)
                              : LogonAccount(u"Administrator", store.AdminPassword(), gone),
                  ERROR_ACCOUNT_DISABLED);
        // Acts as the account that is still enabled. Writing UF_SCRIPT alone drops the disable
        // flag of the other one, so the next round starts with two usable administrators again.
        CImpersonationScope scope(stayed);
        ASSERT_EQ(WriteFlags(adminStayed ? u"deputy" : u"Administrator", UF_SCRIPT), NERR_Success);
    }
}

INSTANTIATE_TEST_SUITE_P(OneOrTwoBackends, CLastAdminRaceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "TwoBackends" : "OneBackend"; });
} // namespace
