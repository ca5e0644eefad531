// Enumerations in pages: small preferred sizes, many accounts (as many as the
// backend's factory asks for), every account exactly once.
#include "tests/netapi/AccountApiTest.h"

#include <algorithm>
#include <set>

namespace
{
// Lists accounts and groups page by page through the resume handle and checks the pages against
// one large listing. The user tests first add known accounts, then feed the handle from one call
// into the next until NERR_Success replaces ERROR_MORE_DATA. The handle starts at zero, and
// nothing here relies on what its later values mean. Expected counts build on what the store held
// at the start, because a backend may bring accounts of its own.
class CPagingTest : public CAccountApiTest
{
protected:
    // As many as the backend's factory asks for; stops at the first refusal.
    void AddManyUsers(std::set<std::u16string>& added)
    {
        for (int i = 0; i < GetParam().manyUsers; ++i)
        {
            std::string text = "user" + std::to_string(i);
            std::u16string name(text.begin(), text.end());
            // ASSERT_EQ returns only from this helper, so the caller wraps it in
            // ASSERT_NO_FATAL_FAILURE to stop as well. A name enters the set only after its add
            // succeeded.
            ASSERT_EQ(AddUser(name), NERR_Success) << text;
            added.insert(name);
        }
    }
};

TEST_P(CPagingTest, EveryAccountExactlyOnceAtEveryLevelAndSize)
{
    const std::vector<std::u16string> before = EnumerateUserNames(0, MAX_PREFERRED_LENGTH);
    ASSERT_EQ(before.size(), m_store->AccountsAtStart());
    ASSERT_GE(GetParam().manyUsers, 100) << "too few accounts for many pages";
    std::set<std::u16string> added;
    ASSERT_NO_FATAL_FAILURE(AddManyUsers(added));
    const std::vector<std::u16string> all = EnumerateUserNames(0, MAX_PREFERRED_LENGTH);
    // The added ones and those that were there before, each once.
    ASSERT_EQ(all.size(), before.size() + added.size());
    // A set drops duplicates, so equal sizes mean no name was listed twice; the count alone would
    // miss one name repeated and another lost.
    const std::set<std::u16string> unique(all.begin(), all.end());
    ASSERT_EQ(unique.size(), all.size());
    std::set<std::u16string> expected(before.begin(), before.end());
    expected.insert(added.begin(), added.end());
    ASSERT_EQ(unique, expected);

    struct CPaging
    {
        DWORD level;
        DWORD prefMaxLen;
    };
    // The sizes run from 1 byte, less than any record, to 50000, and the levels change the record
    // size, so page borders fall in different places.
    const CPaging pagings[] = {
        {0, 1}, {0, 100}, {0, 4096}, {10, 3200}, {10, 777}, {1, 2000}, {3, 1}, {3, 50000},
    };
    for (const CPaging& paging : pagings)
    {
        SCOPED_TRACE(testing::Message()
                     << "level " << paging.level << " size " << paging.prefMaxLen);
        // Vectors are compared, so the order must match the large listing too, whatever the level
        // and page size.
        EXPECT_EQ(EnumerateUserNames(paging.level, paging.prefMaxLen), all);
    }
}

TEST_P(CPagingTest, PagesHonourThePreferredSizeAndCountWhatIsLeft)
{
    const std::size_t before = m_store->AccountsAtStart();
    ASSERT_EQ(EnumerateUserNames(0, MAX_PREFERRED_LENGTH).size(), before);
    for (int i = 0; i < 40; ++i)
    {
        std::string name = "page" + std::to_string(i);
        ASSERT_EQ(AddUser(std::u16string(name.begin(), name.end())), NERR_Success);
    }
    const DWORD expectedTotal = static_cast<DWORD>(before) + 40;
    DWORD resume = 0;
    DWORD seen = 0;
    for (int call = 0; call < 100; ++call)
    {
        CApiBuffer buffer;
        DWORD read = 0, total = 0;
        // 3200 / 8 is 400 bytes. With 64-bit pointers a USER_INFO_10 takes 32 bytes, so a page
        // holds at most 12 and the 40 added accounts need at least four calls.
        NET_API_STATUS status =
            NetUserEnum(nullptr, 10, 0, buffer.Out(), 3200 / 8, &read, &total, &resume);
        ASSERT_TRUE(status == NERR_Success || status == ERROR_MORE_DATA);
        // The total counts from the resume point on, not the whole store: with 42 accounts and 12
        // already read, the next call must report 30.
        EXPECT_EQ(total, expectedTotal - seen);
        // A page holds more than one small entry, but never runs far past
        // the preferred size.
        EXPECT_GT(read, 1u);
        EXPECT_LE(read * sizeof(USER_INFO_10), 3200u / 8);
        seen += read;
        if (status == NERR_Success)
            break;
        EXPECT_NE(resume, 0u);
    }
    EXPECT_EQ(seen, expectedTotal);
}

TEST_P(CPagingTest, DeletionsBetweenPagesNeitherRepeatNorSkipTheOthers)
{
    for (int i = 0; i < 100; ++i)
    {
        std::string name = "churn" + std::to_string(i);
        ASSERT_EQ(AddUser(std::u16string(name.begin(), name.end())), NERR_Success);
    }
    std::vector<std::u16string> names;
    std::set<std::u16string> deleted;
    DWORD resume = 0;
    int ahead = 99;
    for (;;)
    {
        CApiBuffer buffer;
        DWORD read = 0, total = 0;
        NET_API_STATUS status =
            NetUserEnum(nullptr, 0, 0, buffer.Out(), 64, &read, &total, &resume);
        ASSERT_TRUE(status == NERR_Success || status == ERROR_MORE_DATA);
        for (DWORD i = 0; i < read; ++i)
            names.emplace_back(buffer.As<USER_INFO_0>()[i].usri0_name);
        if (status == NERR_Success)
            break;
        // Delete the last one listed and one ahead of the cursor.
        std::string name = "churn" + std::to_string(ahead--);
        // The listed victim is the entry just before the cursor. A cursor kept as an index would
        // then go wrong: after entries 0 to 7, deleting 7 moves entry 8 to index 7, and resuming
        // at 8 skips it.
        for (std::u16string victim : {names.back(), std::u16string(name.begin(), name.end())})
        {
            // The prefix test spares the accounts the store came with; a victim that is already
            // gone just fails the delete.
            if (victim.starts_with(u"churn") && NetUserDel(nullptr, victim.c_str()) == NERR_Success)
                deleted.insert(victim);
        }
    }
    std::set<std::u16string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    EXPECT_GT(deleted.size(), 10u);
    // Everything that was never deleted was listed.
    for (int i = 0; i < 100; ++i)
    {
        std::string text = "churn" + std::to_string(i);
        std::u16string name(text.begin(), text.end());
        EXPECT_TRUE(deleted.count(name) || unique.count(name)) << text;
    }
}

TEST_P(CPagingTest, GroupsPageLikeUsers)
{
    for (bool local : {true, false})
    {
        SCOPED_TRACE(local ? "local" : "global");
        // A store without global groups lists none (checked by
        // BuiltInAccountsAndGroupsExist): there is nothing to page.
        if (!local && GetParam().limits.builtInAccounts.globalGroups.empty())
            continue;
        std::vector<std::u16string> whole;
        std::vector<std::u16string> paged;
        for (DWORD size : {MAX_PREFERRED_LENGTH, 1u})
        {
            // Starts at zero again for each size, so both listings begin at the first group.
            DWORD_PTR resume = 0;
            // With one group per page, 50 calls cover up to 50 groups; more would leave paged
            // short and fail the comparison.
            for (int call = 0; call < 50; ++call)
            {
                CApiBuffer buffer;
                DWORD read = 0, total = 0;
                NET_API_STATUS status =
                    local
                        ? NetLocalGroupEnum(nullptr, 0, buffer.Out(), size, &read, &total, &resume)
                        : NetGroupEnum(nullptr, 0, buffer.Out(), size, &read, &total, &resume);
                ASSERT_TRUE(status == NERR_Success || status == ERROR_MORE_DATA);
                ASSERT_GE(read, 1u);
                if (size == 1u)
                {
                    // One byte holds no entry, yet a page must carry one, or the listing would
                    // never move on.
                    EXPECT_EQ(read, 1u);
                }
                for (DWORD i = 0; i < read; ++i)
                {
                    LPCWSTR name = local ? buffer.As<LOCALGROUP_INFO_0>()[i].lgrpi0_name
                                         : buffer.As<GROUP_INFO_0>()[i].grpi0_name;
                    (size == 1u ? paged : whole).emplace_back(name);
                }
                if (status == NERR_Success)
                    break;
            }
        }
        EXPECT_FALSE(whole.empty());
        EXPECT_EQ(paged, whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, CPagingTest, ::testing::ValuesIn(ConformanceBackends()),
                         BackendName);
} // namespace
