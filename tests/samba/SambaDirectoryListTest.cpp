// The account lists read from the domain's directory against the same
// lists from libnetapi's display information, through one real worker: the
// fast path must list exactly what the slow one lists.
#include "platform/samba/WorkerPool.h"
#include "tests/samba/SambaDomainFixture.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace
{
using CSambaDirectoryListTest = CSambaDomainTest;

// Orders by rid, with the name to settle equal rids. The two sources may deliver in different
// orders, and the test compares the lists index by index, so both must be sorted by the same rule.
bool ByRid(const CWireAccount& a, const CWireAccount& b)
{
    return std::tie(a.rid, a.name) < std::tie(b.rid, b.name);
}

// One list through the worker; source is the one the worker read.
std::vector<CWireAccount> List(CWorkerPool& pool, const CSecret& password, std::uint32_t level,
                               EAccountSource wanted, std::uint32_t& source)
{
    // The order of these fields is the message format: operation, level, wanted source. The answer
    // is read back below as source, count, then that many accounts.
    CWireWriter request;
    request.U32(static_cast<std::uint32_t>(EWorkerOp::ListAccounts))
        .U32(level)
        .U32(static_cast<std::uint32_t>(wanted));
    CWorkerAnswer answer;
    std::vector<CWireAccount> accounts;
    // There are two results to check: what the pool returns for the call, and the status carried
    // inside the answer.
    EXPECT_EQ(pool.Run(u"Administrator", password, request.Bytes(), answer), NERR_Success);
    EXPECT_EQ(answer.status, 0u);
    CWireReader in(answer.payload);
    std::uint32_t count = 0;
    in.U32(source);
    in.U32(count);
    // The count comes from the payload, so the loop also ends as soon as the reader is no longer
    // Ok.
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i)
    {
        CWireAccount& account = accounts.emplace_back();
        ReadAccount(in, account);
    }
    // Bytes left over would mean that the count or the fields of a record do not match what was
    // sent.
    EXPECT_TRUE(in.AtEnd());
    std::sort(accounts.begin(), accounts.end(), ByRid);
    return accounts;
}

TEST_F(CSambaDirectoryListTest, TheDirectoryListsWhatTheDisplayInformationLists)
{
    struct CMade
    {
        const char16_t* name;
        const char16_t* fullName;
        const char16_t* comment;
        DWORD flags;
    };
    // Empty texts, texts outside ASCII and with markup characters, and a disabled account: cases
    // in which two ways of reading could differ.
    const CMade made[] = {
        {u"vhdl-plain", u"", u"", UF_SCRIPT},
        {u"vhdl-named", u"\u00c9mile Zo\u00eb", u"Caf\u00e9 <&> \u4e2d\u6587", UF_SCRIPT},
        {u"vhdl-off", u"Off", u"disabled, never expires",
         UF_SCRIPT | UF_ACCOUNTDISABLE | UF_DONT_EXPIRE_PASSWD},
    };
    {
        CImpersonationScope scope(m_admin);
        for (const CMade& account : made)
        {
            std::u16string name = account.name, fullName = account.fullName,
                           comment = account.comment;
            USER_INFO_3 info{};
            ASSERT_EQ(Add(name, Password().c_str()), NERR_Success);
            CBuffer buffer;
            ASSERT_EQ(NetUserGetInfo(nullptr, name.c_str(), 3, buffer.Out()), NERR_Success);
            // A shallow copy: the pointers not replaced below still lead into buffer, and the new
            // ones into the local strings, so all of these must live until NetUserSetInfo returns.
            info = *buffer.As<USER_INFO_3>();
            info.usri3_full_name = fullName.data();
            info.usri3_comment = comment.data();
            info.usri3_flags = account.flags;
            ASSERT_EQ(
                NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&info), nullptr),
                NERR_Success);
        }
    }

    CWorkerPool pool(m_controller.settings);
    CSecret password(m_controller.adminPassword);
    for (std::uint32_t level : {1u, 2u})
    {
        SCOPED_TRACE(level == 1 ? "people" : "machines");
        std::uint32_t fastSource = 0, slowSource = 0;
        std::vector<CWireAccount> fast =
            List(pool, password, level, EAccountSource::Directory, fastSource);
        std::vector<CWireAccount> slow =
            List(pool, password, level, EAccountSource::DisplayInformation, slowSource);
        // Without this check, a directory read answered from the display information would compare
        // the slow list with itself and pass.
        EXPECT_EQ(fastSource, static_cast<std::uint32_t>(EAccountSource::Directory));
        EXPECT_EQ(slowSource, static_cast<std::uint32_t>(EAccountSource::DisplayInformation));
        // Fatal, because the loop below indexes slow by the size of fast.
        ASSERT_EQ(fast.size(), slow.size());
        ASSERT_FALSE(fast.empty()) << "the controller has its own accounts of either kind";
        for (std::size_t i = 0; i < fast.size(); ++i)
        {
            SCOPED_TRACE(slow[i].name);
            EXPECT_EQ(fast[i].rid, slow[i].rid);
            EXPECT_EQ(fast[i].name, slow[i].name);
            EXPECT_EQ(fast[i].comment, slow[i].comment);
            EXPECT_EQ(fast[i].fullName, slow[i].fullName);
        }
        if (level != 1)
            continue;
        // Equal lists could both lack an account, so the ones made above are looked for by name,
        // among the people only.
        for (const CMade& account : made)
            EXPECT_TRUE(std::any_of(fast.begin(), fast.end(),
                                    [&](const CWireAccount& a)
                                    { return a.name == Utf8FromWide(account.name); }))
                << Utf8FromWide(account.name);
    }

    CImpersonationScope scope(m_admin);
    for (const CMade& account : made)
        EXPECT_EQ(NetUserDel(nullptr, account.name), NERR_Success);
}
} // namespace
