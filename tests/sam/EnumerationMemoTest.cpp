// The count an enumeration has left and the records it read ahead, taken from
// the previous page: exact on every page, and read afresh once an account was
// added, changed or deleted.
#include "platform/sam/EnumerationMemo.h"

#include "platform/netapi/Identity.h"
#include "platform/netapi/NetApi.h"
#include "tests/sam/AccountCalls.h"
#include "tests/sam/SamTestStore.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
struct CKeyed
{
    std::uint32_t resumeKey = 0;
};

std::vector<CKeyed> Keys(std::vector<std::uint32_t> keys)
{
    std::vector<CKeyed> records;
    for (std::uint32_t key : keys)
        records.push_back({key});
    return records;
}

std::vector<std::uint32_t> KeysOf(const std::vector<CKeyed>& records)
{
    std::vector<std::uint32_t> keys;
    for (const CKeyed& record : records)
        keys.push_back(record.resumeKey);
    return keys;
}

TEST(EnumerationMemo, APageTellsTheCountAfterEachKeyItReturned)
{
    CEnumerationMemo<CKeyed> memo;
    EXPECT_FALSE(memo.Find(0, 7, 0));
    memo.Remember(0, 7, 0, 10, Keys({500, 501, 1000, 1003}), false);
    EXPECT_EQ(memo.Find(0, 7, 0)->remaining, 10);
    EXPECT_EQ(memo.Find(0, 7, 500)->remaining, 9);
    EXPECT_EQ(memo.Find(0, 7, 1003)->remaining, 6);
    EXPECT_TRUE(memo.Find(0, 7, 501)->records.empty()); // only the counts were kept
    EXPECT_FALSE(memo.Find(0, 7, 1001));                // not a key of the page
    EXPECT_FALSE(memo.Find(0, 7, 1004));
    EXPECT_FALSE(memo.Find(0, 8, 500)); // another generation
    EXPECT_FALSE(memo.Find(1, 7, 500)); // another kind
}

TEST(EnumerationMemo, TheRecordsReadAheadAreHandedOutOnce)
{
    CEnumerationMemo<CKeyed> memo;
    memo.Remember(0, 7, 0, 10, Keys({500, 501, 1000, 1003}), true);
    const auto resume = memo.Find(0, 7, 501);
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->remaining, 8);
    EXPECT_EQ(KeysOf(resume->records), (std::vector<std::uint32_t>{1000, 1003}));
    EXPECT_FALSE(memo.Find(0, 7, 501));
}

TEST(EnumerationMemo, RecordsNotKeptAreReadAgainButTheCountStillComesFromTheMemo)
{
    CEnumerationMemo<CKeyed> memo;
    memo.Remember(0, 7, 0, 10, Keys({500, 501, 1000, 1003}), true, 2);
    const auto early = memo.Find(0, 7, 500); // resumes before the kept records
    ASSERT_TRUE(early);
    EXPECT_EQ(early->remaining, 9);
    EXPECT_EQ(early->taken, 1u);
    EXPECT_TRUE(early->records.empty());
    const auto kept = memo.Find(0, 7, 501);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->taken, 2u);
    EXPECT_EQ(KeysOf(kept->records), (std::vector<std::uint32_t>{1000, 1003}));
}

TEST(EnumerationMemo, ManyEnumerationsAtOnceKeepTheirLatestPages)
{
    CEnumerationMemo<CKeyed> memo;
    for (std::int64_t kind = 0; kind < 3; ++kind)
        memo.Remember(kind, 1, 0, 100, Keys({10, 20, 30}), false);
    // Each enumeration's next page replaces its own previous one.
    for (std::int64_t kind = 0; kind < 3; ++kind)
        memo.Remember(kind, 1, 30, 97, Keys({40, 50}), false);
    for (std::int64_t kind = 0; kind < 3; ++kind)
    {
        EXPECT_EQ(memo.Find(kind, 1, 50)->remaining, 95);
        EXPECT_FALSE(memo.Find(kind, 1, 20));
    }
}

// Pages through all users at level 10 with a small preferred size; deletes
// one account not yet seen after the first page when asked.
std::vector<DWORD> PageTotals(bool deleteAfterFirstPage)
{
    std::vector<DWORD> totals;
    DWORD resume = 0;
    for (int call = 0; call < 1000; ++call)
    {
        LPBYTE buffer = nullptr;
        DWORD read = 0, total = 0;
        const NET_API_STATUS result =
            NetUserEnum(nullptr, 10, 0, &buffer, 200, &read, &total, &resume);
        NetApiBufferFree(buffer);
        EXPECT_TRUE(result == NERR_Success || result == ERROR_MORE_DATA) << result;
        totals.push_back(total);
        if (call == 0 && deleteAfterFirstPage)
        {
            EXPECT_EQ(NetUserDel(nullptr, u"user39"), NERR_Success);
        }
        if (result != ERROR_MORE_DATA)
            break;
    }
    return totals;
}

TEST(EnumerationMemo, EveryPageReportsExactlyWhatIsLeftAlsoAfterADeletion)
{
    CSamTestStore store;
    const CImpersonationScope asAdmin(store.LogonAdmin());
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(
            AddUser(u"user" + std::u16string(1, u'0' + i / 10) + std::u16string(1, u'0' + i % 10)),
            NERR_Success);

    const std::vector<DWORD> totals = PageTotals(false);
    ASSERT_GT(totals.size(), 3u);
    EXPECT_EQ(totals.front(), 42u); // with Administrator and Guest
    const std::vector<DWORD> again = PageTotals(false);
    EXPECT_EQ(again, totals);

    const std::vector<DWORD> afterDeletion = PageTotals(true);
    // The pages resume at the same keys; the last one may have gone.
    ASSERT_GE(afterDeletion.size(), totals.size() - 1);
    EXPECT_EQ(afterDeletion.front(), totals.front());
    for (std::size_t i = 1; i < afterDeletion.size(); ++i)
        EXPECT_EQ(afterDeletion[i], totals[i] - 1) << "page " << i;
}
struct CListed
{
    std::u16string Name;
    std::u16string FullName;
    int Page = 0;
};

// All users, paged at level 10 with a small preferred size; gives user07 the
// full name newName right after page changeAfterPage.
std::vector<CListed> PagedFullNames(int changeAfterPage, std::u16string newName)
{
    std::vector<CListed> listed;
    DWORD resume = 0;
    for (int call = 0; call < 1000; ++call)
    {
        LPBYTE buffer = nullptr;
        DWORD read = 0, total = 0;
        const NET_API_STATUS result =
            NetUserEnum(nullptr, 10, 0, &buffer, 200, &read, &total, &resume);
        const auto* records = reinterpret_cast<const USER_INFO_10*>(buffer);
        for (DWORD i = 0; i < read; ++i)
            listed.push_back({records[i].usri10_name,
                              records[i].usri10_full_name ? records[i].usri10_full_name : u"",
                              call});
        NetApiBufferFree(buffer);
        if (call == changeAfterPage)
        {
            LPBYTE info = nullptr;
            EXPECT_EQ(NetUserGetInfo(nullptr, u"user07", 3, &info), NERR_Success);
            auto* user = reinterpret_cast<USER_INFO_3*>(info);
            user->usri3_full_name = newName.data();
            EXPECT_EQ(NetUserSetInfo(nullptr, u"user07", 3, info, nullptr), NERR_Success);
            NetApiBufferFree(info);
        }
        if (result != ERROR_MORE_DATA)
            break;
    }
    return listed;
}

TEST(EnumerationMemo, APageReadAheadIsNotServedOnceAnAccountChanged)
{
    CSamTestStore store;
    const CImpersonationScope asAdmin(store.LogonAdmin());
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(
            AddUser(u"user" + std::u16string(1, u'0' + i / 10) + std::u16string(1, u'0' + i % 10)),
            NERR_Success);
    // Pages of 200 bytes hold one to three accounts and read a few more
    // ahead: whichever page read user07 ahead, a change right after it must
    // show on the later page that lists user07.
    const int pages = PagedFullNames(-1, u"").back().Page + 1;
    ASSERT_GE(pages, 4);
    std::u16string oldName;
    for (int page = 0; page + 1 < pages; ++page)
    {
        std::u16string newName = u"Changed after page ";
        newName += static_cast<char16_t>(u'0' + page);
        const std::vector<CListed> listed = PagedFullNames(page, newName);
        ASSERT_EQ(listed.size(), 14u);
        ASSERT_EQ(listed[9].Name, u"user07");
        EXPECT_EQ(listed[9].FullName, listed[9].Page > page ? newName : oldName)
            << "changed after page " << page << ", listed on page " << listed[9].Page;
        oldName = newName;
    }
}
} // namespace
