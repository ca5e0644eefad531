// The count an enumeration has left, taken from the previous page: exact on
// every page, and counted afresh once an account was added or deleted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/netapi/Identity.h"
#include "platform/netapi/NetApi.h"
#include "platform/sam/EnumerationCounts.h"
#include "tests/sam/AccountCalls.h"
#include "tests/sam/SamTestStore.h"

namespace
{
TEST(EnumerationCounts, APageTellsTheCountAfterEachKeyItReturned)
{
    CEnumerationCounts counts;
    EXPECT_FALSE(counts.Find(0, 7, 0));
    counts.Remember(0, 7, 0, 10, {500, 501, 1000, 1003});
    EXPECT_EQ(counts.Find(0, 7, 0), 10);
    EXPECT_EQ(counts.Find(0, 7, 500), 9);
    EXPECT_EQ(counts.Find(0, 7, 1003), 6);
    EXPECT_FALSE(counts.Find(0, 7, 1001)); // not a key of the page
    EXPECT_FALSE(counts.Find(0, 7, 1004));
    EXPECT_FALSE(counts.Find(0, 8, 500)); // another generation
    EXPECT_FALSE(counts.Find(1, 7, 500)); // another kind
}

TEST(EnumerationCounts, ManyEnumerationsAtOnceKeepTheirLatestPages)
{
    CEnumerationCounts counts;
    for (std::uint32_t kind = 0; kind < 3; ++kind)
        counts.Remember(kind, 1, 0, 100, {10, 20, 30});
    // Each enumeration's next page replaces its own previous one.
    for (std::uint32_t kind = 0; kind < 3; ++kind)
        counts.Remember(kind, 1, 30, 97, {40, 50});
    for (std::uint32_t kind = 0; kind < 3; ++kind)
    {
        EXPECT_EQ(counts.Find(kind, 1, 50), 95);
        EXPECT_FALSE(counts.Find(kind, 1, 20));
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

TEST(EnumerationCounts, EveryPageReportsExactlyWhatIsLeftAlsoAfterADeletion)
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
} // namespace
