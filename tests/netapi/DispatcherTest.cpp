// The dispatcher on its own, over a backend that records what reaches it:
// conversions, packing, paging arithmetic, identity and failure handling.
#include "platform/netapi/Backend.h"
#include "platform/netapi/ChangeReport.h"
#include "platform/netapi/Identity.h"
#include "platform/netapi/NetApi.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace
{
// Answers from the users and groups a test puts in and keeps arguments of the latest calls in the
// fields whose names begin with last, so a test can see what the dispatcher passed on. Writes are
// recorded but do not alter users, so a later read still gives the list as the test set it.
class CRecordingBackend : public IAccountBackend
{
public:
    // Enumeration delivers in list order, so keys must ascend and be above 0, the value a first
    // call resumes after.
    std::vector<CUserRecord> users;
    std::vector<CGroupRecord> groups;
    std::u16string lastCaller;
    EUserFields lastFields = EUserFields::All;
    std::uint32_t lastAfter = 0;
    CUserChanges lastChanges;
    CNewUser lastNew;
    // Read by EnumerateUsers and GetUser; the other methods ignore it.
    int throwKind = 0; // 1: std::bad_alloc, 2: another exception

    // With keys 10 to 50 in steps of 10, afterKey 20 and maxCount 1, the page gets user 30 and a
    // totalFromResume of 3.
    NET_API_STATUS EnumerateUsers(const CAccountToken& caller, DWORD, EUserFields fields,
                                  std::uint32_t afterKey, std::size_t maxCount,
                                  CRecordPage<CUserRecord>& page) override
    {
        MaybeThrow();
        lastCaller = caller.UserName();
        lastFields = fields;
        lastAfter = afterKey;
        for (const CUserRecord& user : users)
        {
            if (user.resumeKey <= afterKey)
                continue;
            // Counted before the limit is looked at, so the total includes users that do not fit
            // the page.
            ++page.totalFromResume;
            if (page.records.size() < maxCount)
                page.records.push_back(user);
        }
        return NERR_Success;
    }
    // The name is not looked at: the first user answers for whatever name is asked, and an empty
    // list means not found.
    NET_API_STATUS GetUser(const CAccountToken& caller, std::u16string_view,
                           CUserRecord& user) override
    {
        MaybeThrow();
        lastCaller = caller.UserName();
        if (users.empty())
            return NERR_UserNotFound;
        user = users.front();
        return NERR_Success;
    }
    NET_API_STATUS SetUser(const CAccountToken&, std::u16string_view,
                           const CUserChanges& changes) override
    {
        lastChanges = changes;
        return NERR_Success;
    }
    NET_API_STATUS AddUser(const CAccountToken&, const CNewUser& user) override
    {
        lastNew = user;
        return NERR_Success;
    }
    NET_API_STATUS DeleteUser(const CAccountToken&, std::u16string_view) override
    {
        return NERR_Success;
    }
    NET_API_STATUS EnumerateGroups(const CAccountToken&, EGroupScope, std::uint32_t afterKey,
                                   std::size_t maxCount, CRecordPage<CGroupRecord>& page) override
    {
        lastAfter = afterKey;
        for (const CGroupRecord& group : groups)
        {
            if (group.resumeKey <= afterKey)
                continue;
            ++page.totalFromResume;
            if (page.records.size() < maxCount)
                page.records.push_back(group);
        }
        return NERR_Success;
    }
    // Accepts every name and password and hands the name back, which is how a token, and later
    // lastCaller, carries the name a test logged on with.
    NET_API_STATUS Logon(std::u16string_view name, const CSecret&, CLogonResult& result) override
    {
        result.name = name;
        return NERR_Success;
    }
    NET_API_STATUS SetPasswordByName(std::u16string_view, const CSecret&) override
    {
        return NERR_Success;
    }
    NET_API_STATUS GetAccountGeneration(std::u16string_view, std::uint64_t& generation) override
    {
        generation = 0;
        return NERR_Success;
    }

private:
    // Comes first in its callers, so a throwing call records nothing and fills nothing in.
    void MaybeThrow()
    {
        if (throwKind == 1)
            throw std::bad_alloc();
        if (throwKind == 2)
            throw std::runtime_error("backend bug");
    }
};

CUserRecord MakeUser(std::uint32_t key, std::u16string name)
{
    CUserRecord user;
    user.resumeKey = key;
    user.name = std::move(name);
    return user;
}

class CDispatcherTest : public ::testing::Test
{
protected:
    // The order matters: LogonAccount goes to the installed backend's Logon, and the scope needs
    // the token that comes out of it.
    void SetUp() override
    {
        auto backend = std::make_unique<CRecordingBackend>();
        // Taken before the move, since the backend is then owned elsewhere; the pointer is good
        // until TearDown takes the backend out.
        m_backend = backend.get();
        SetAccountBackend(std::move(backend));
        ASSERT_EQ(LogonAccount(u"tester", u"pw", m_token), NERR_Success);
        m_scope = std::make_unique<CImpersonationScope>(m_token);
    }
    void TearDown() override
    {
        m_scope.reset();
        SetAccountBackend(nullptr);
    }

    CRecordingBackend* m_backend = nullptr;
    AccountTokenPtr m_token;
    std::unique_ptr<CImpersonationScope> m_scope;
};

TEST_F(CDispatcherTest, LevelThreeCarriesEveryFieldAndNoPasswordInOneBlock)
{
    CUserRecord user = MakeUser(1000, u"jsmith");
    user.fullName = u"John Smith";
    user.comment = u"c";
    user.profile = u"\\\\server\\profile";
    // The hours are a bit each, 168 in 21 bytes. Only the first byte is changed; index 20 below is
    // the last and still shows the default 0xFF.
    user.logonHours[0] = 0x0F;
    user.passwordExpired = 1;
    user.userId = 1000;
    m_backend->users = {user};

    LPBYTE buffer = nullptr;
    ASSERT_EQ(NetUserGetInfo(nullptr, u"jsmith", 3, &buffer), NERR_Success);
    const auto& info = *reinterpret_cast<USER_INFO_3*>(buffer);
    EXPECT_EQ(std::u16string(info.usri3_name), u"jsmith");
    EXPECT_EQ(std::u16string(info.usri3_full_name), u"John Smith");
    EXPECT_EQ(std::u16string(info.usri3_profile), u"\\\\server\\profile");
    // Empty strings come back as empty strings, not as null.
    ASSERT_NE(info.usri3_home_dir, nullptr);
    EXPECT_EQ(info.usri3_home_dir[0], u'\0');
    // Null here also means that writing the record back as it is names no password.
    EXPECT_EQ(info.usri3_password, nullptr);
    EXPECT_EQ(info.usri3_units_per_week, UNITS_PER_WEEK);
    EXPECT_EQ(info.usri3_logon_hours[0], 0x0F);
    EXPECT_EQ(info.usri3_logon_hours[20], 0xFF);
    EXPECT_EQ(info.usri3_password_expired, 1u);
    // Everything points into the one block.
    auto inside = [&](const void* p)
    { return p > static_cast<const void*>(buffer) && p < static_cast<const void*>(buffer + 4096); };
    // The block's size is not known here; 4096 bytes is ample for a record with these short
    // strings. The lower bound is strict because the record itself sits at the start.
    EXPECT_TRUE(inside(info.usri3_name));
    EXPECT_TRUE(inside(info.usri3_logon_hours));
    EXPECT_EQ(m_backend->lastCaller, u"tester");
    NetApiBufferFree(buffer);
}

TEST_F(CDispatcherTest, EachLevelAsksTheBackendOnlyForWhatItShows)
{
    m_backend->users = {MakeUser(1, u"a")};
    // Level 0 needs the name alone and level 10 a summary, so a backend can leave the other fields
    // out; levels 1 and 3 ask for everything.
    const std::pair<DWORD, EUserFields> levels[] = {{0, EUserFields::Name},
                                                    {10, EUserFields::Summary},
                                                    {1, EUserFields::All},
                                                    {3, EUserFields::All}};
    for (auto [level, fields] : levels)
    {
        LPBYTE buffer = nullptr;
        DWORD read = 0, total = 0;
        ASSERT_EQ(
            NetUserEnum(nullptr, level, 0, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr),
            NERR_Success);
        EXPECT_EQ(m_backend->lastFields, fields) << level;
        NetApiBufferFree(buffer);
    }
}

TEST_F(CDispatcherTest, PagingResumesAfterTheLastDeliveredEntry)
{
    // Five users, keys 10 to 50, with names of 30 units: 60 bytes each, far above the 8 bytes the
    // calls allow. The calls resume after 0, 10, 20, 30 and 40 and report totals of 5, 4, 3, 2 and
    // 1; the fifth ends with NERR_Success.
    for (std::uint32_t key = 10; key < 60; key += 10)
        m_backend->users.push_back(MakeUser(key, std::u16string(30, u'x')));
    DWORD resume = 0;
    std::vector<std::uint32_t> afters;
    NET_API_STATUS status;
    int calls = 0;
    do
    {
        LPBYTE buffer = nullptr;
        DWORD read = 0, total = 0;
        // Smaller than one entry: each call still delivers one.
        status = NetUserEnum(nullptr, 0, 0, &buffer, 8, &read, &total, &resume);
        // Taken from the backend, not from resume, to show the key the dispatcher really asked
        // with.
        afters.push_back(m_backend->lastAfter);
        EXPECT_EQ(read, 1u);
        EXPECT_EQ(total, 5u - calls);
        NetApiBufferFree(buffer);
        ++calls;
    } while (status == ERROR_MORE_DATA);
    EXPECT_EQ(status, NERR_Success);
    EXPECT_EQ(afters, (std::vector<std::uint32_t>{0, 10, 20, 30, 40}));
    // A finished enumeration sets resume back to 0, so the same variable can start a new one.
    EXPECT_EQ(resume, 0u);
}

TEST_F(CDispatcherTest, AnEmptyEnumerationReturnsNoBuffer)
{
    // A non-null pointer and counts of 7 go in, so the checks show that the call itself overwrites
    // them; the pointer is never followed.
    LPBYTE buffer = reinterpret_cast<LPBYTE>(this);
    DWORD read = 7, total = 7;
    DWORD_PTR resume = 0;
    EXPECT_EQ(NetGroupEnum(nullptr, 1, &buffer, 1600, &read, &total, &resume), NERR_Success);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(total, 0u);
}

TEST_F(CDispatcherTest, WritesPassOnlyWhatTheRecordGives)
{
    std::u16string comment = u"new comment";
    std::u16string password = u"secret";
    USER_INFO_1 one{};
    one.usri1_comment = comment.data();
    one.usri1_flags = UF_SCRIPT;
    ASSERT_EQ(NetUserSetInfo(nullptr, u"x", 1, reinterpret_cast<LPBYTE>(&one), nullptr),
              NERR_Success);
    // A reference to the recorded changes: after the next NetUserSetInfo it shows that call's.
    const CUserChanges& changes = m_backend->lastChanges;
    EXPECT_EQ(changes.comment, comment);
    // A null pointer in the record means leave the field as it is, and reaches the backend as a
    // field without a value.
    EXPECT_FALSE(changes.homeDir);
    EXPECT_FALSE(changes.password);
    EXPECT_FALSE(changes.fullName); // not a level-1 field
    EXPECT_EQ(changes.flags, UF_SCRIPT);

    USER_INFO_1003 change{password.data()};
    ASSERT_EQ(NetUserSetInfo(nullptr, u"x", 1003, reinterpret_cast<LPBYTE>(&change), nullptr),
              NERR_Success);
    ASSERT_TRUE(m_backend->lastChanges.password);
    EXPECT_EQ(m_backend->lastChanges.password->View(), password);
    // SetUser replaces lastChanges whole, so flags from the level 1 write cannot linger here.
    EXPECT_FALSE(m_backend->lastChanges.flags);

    std::u16string name = u"newbie";
    USER_INFO_3 three{};
    three.usri3_name = name.data();
    three.usri3_priv = USER_PRIV_ADMIN;
    three.usri3_flags = UF_NORMAL_ACCOUNT;
    three.usri3_password_expired = 1;
    DWORD parmErr = 99;
    ASSERT_EQ(NetUserAdd(nullptr, 3, reinterpret_cast<LPBYTE>(&three), &parmErr), NERR_Success);
    EXPECT_EQ(parmErr, 0u);
    EXPECT_EQ(m_backend->lastNew.name, name);
    EXPECT_EQ(m_backend->lastNew.priv, USER_PRIV_ADMIN);
    EXPECT_EQ(m_backend->lastNew.fields.passwordExpired, 1u);
    EXPECT_FALSE(m_backend->lastNew.fields.logonHours);
}

// Marks of ill-formed bytes (lone surrogates) and the noncharacters the store
// would not give back are an invalid parameter, refused before the backend.
TEST_F(CDispatcherTest, TextTheStoreCannotKeepIsAnInvalidParameter)
{
    // GetUser finds this user under whatever name, so the errors below come from the check of the
    // text and not from a missing account.
    m_backend->users = {MakeUser(1, u"x")};
    const std::u16string bad = std::u16string(u"caf") + char16_t(0xDCE9);
    const std::u16string noncharacter = u"a\uFFFF";
    for (const std::u16string& text : {bad, noncharacter})
    {
        LPBYTE buffer = nullptr;
        EXPECT_EQ(NetUserGetInfo(nullptr, text.c_str(), 3, &buffer), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(NetUserDel(nullptr, text.c_str()), ERROR_INVALID_PARAMETER);

        std::u16string field = text;
        USER_INFO_3 three{};
        three.usri3_full_name = field.data();
        // Cleared first, so a value from an earlier pass cannot be taken for one that came through
        // now.
        m_backend->lastChanges = {};
        EXPECT_EQ(NetUserSetInfo(nullptr, u"x", 3, reinterpret_cast<LPBYTE>(&three), nullptr),
                  ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(m_backend->lastChanges.fullName);
        EXPECT_EQ(
            NetUserSetInfo(nullptr, text.c_str(), 3, reinterpret_cast<LPBYTE>(&three), nullptr),
            ERROR_INVALID_PARAMETER);

        USER_INFO_1003 password{field.data()};
        EXPECT_EQ(NetUserSetInfo(nullptr, u"x", 1003, reinterpret_cast<LPBYTE>(&password), nullptr),
                  ERROR_INVALID_PARAMETER);

        // First a good name with the bad full name still in the record, then the bad name with no
        // full name, so each add has one reason to be refused.
        std::u16string name = u"newbie";
        three.usri3_name = name.data();
        m_backend->lastNew = {};
        EXPECT_EQ(NetUserAdd(nullptr, 3, reinterpret_cast<LPBYTE>(&three), nullptr),
                  ERROR_INVALID_PARAMETER);
        three.usri3_name = field.data();
        three.usri3_full_name = nullptr;
        EXPECT_EQ(NetUserAdd(nullptr, 3, reinterpret_cast<LPBYTE>(&three), nullptr),
                  ERROR_INVALID_PARAMETER);
        // AddUser would have stored a name; an empty one shows that neither add reached the
        // backend.
        EXPECT_TRUE(m_backend->lastNew.name.empty());
    }
    // Astral characters and the other noncharacters are kept.
    std::u16string good = u"\U0001F511\uFDD0";
    USER_INFO_3 three{};
    three.usri3_full_name = good.data();
    EXPECT_EQ(NetUserSetInfo(nullptr, u"x", 3, reinterpret_cast<LPBYTE>(&three), nullptr),
              NERR_Success);
    EXPECT_EQ(m_backend->lastChanges.fullName, good);
}

// std::bad_alloc becomes ERROR_NOT_ENOUGH_MEMORY and another exception NERR_InternalError; both
// calls come back normally, and buffer is still null after them.
TEST_F(CDispatcherTest, ExceptionsNeverCrossTheApi)
{
    m_backend->users = {MakeUser(1, u"a")};
    LPBYTE buffer = nullptr;
    m_backend->throwKind = 1;
    EXPECT_EQ(NetUserGetInfo(nullptr, u"a", 0, &buffer), ERROR_NOT_ENOUGH_MEMORY);
    m_backend->throwKind = 2;
    EXPECT_EQ(NetUserGetInfo(nullptr, u"a", 0, &buffer), NERR_InternalError);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(CDispatcherTest, ScopesNestAndRestoreTheOuterIdentity)
{
    AccountTokenPtr inner;
    ASSERT_EQ(LogonAccount(u"inner", u"pw", inner), NERR_Success);
    m_backend->users = {MakeUser(1, u"a")};
    LPBYTE buffer = nullptr;
    {
        // This scope covers the outer one from SetUp; when it is destroyed, the outer token is
        // current again, the same object and not just the same name.
        CImpersonationScope scope(inner);
        EXPECT_EQ(CurrentAccountToken(), inner.get());
        ASSERT_EQ(NetUserGetInfo(nullptr, u"a", 0, &buffer), NERR_Success);
        EXPECT_EQ(m_backend->lastCaller, u"inner");
        NetApiBufferFree(buffer);
    }
    EXPECT_EQ(CurrentAccountToken(), m_token.get());
    ASSERT_EQ(NetUserGetInfo(nullptr, u"a", 0, &buffer), NERR_Success);
    EXPECT_EQ(m_backend->lastCaller, u"tester");
    NetApiBufferFree(buffer);
}

// What an observer of changes saw, one line per report.
class CChangeLog final : public IAccountChangeObserver
{
public:
    // Joins change, actor, target and result with blanks, so an empty target leaves two blanks in
    // a row. Units are cut down to char, which suits the ASCII names used here.
    void AccountChanged(const CAccountChangeReport& report) noexcept override
    {
        lines.push_back(std::to_string(static_cast<int>(report.change)) + " " +
                        std::string(report.actor.begin(), report.actor.end()) + " " +
                        std::string(report.target.begin(), report.target.end()) + " " +
                        std::to_string(report.result));
    }
    std::vector<std::string> lines;
};

// Every write is reported once, after it ended, with the caller, the
// account it named and its result: also one refused before the backend.
TEST_F(CDispatcherTest, EveryWriteIsReportedOnceWithItsResult)
{
    auto log = std::make_shared<CChangeLog>();
    SetAccountChangeObserver(log);
    std::u16string name = u"target";
    std::u16string password = u"new-secret";
    // Serves the add and the set at level 1; the password in it makes that set count as a password
    // change.
    USER_INFO_1 withPassword{};
    withPassword.usri1_name = name.data();
    withPassword.usri1_password = password.data();
    USER_INFO_3 withoutPassword{};
    withoutPassword.usri3_name = name.data();
    USER_INFO_1003 passwordOnly{password.data()};
    const int add = static_cast<int>(EAccountChange::AddUser);
    const int set = static_cast<int>(EAccountChange::SetUser);
    const int setPassword = static_cast<int>(EAccountChange::SetPassword);
    const int remove = static_cast<int>(EAccountChange::DeleteUser);
    const int change = static_cast<int>(EAccountChange::ChangePassword);
    // Results are in numbers: 124 is ERROR_INVALID_LEVEL, 2351 NERR_InvalidComputer and 50
    // ERROR_NOT_SUPPORTED. At the level without a name the target is empty. A change made with the
    // old password reports the named account as the actor too, not the impersonated tester.
    const struct
    {
        const char* what;
        std::function<NET_API_STATUS()> call;
        std::string line;
    } cases[] = {
        {"add",
         [&] { return NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&withPassword), nullptr); },
         std::to_string(add) + " tester target 0"},
        {"add at a level without a name",
         [&] { return NetUserAdd(nullptr, 2, reinterpret_cast<LPBYTE>(&withPassword), nullptr); },
         std::to_string(add) + " tester  124"},
        {"set without a password",
         [&]
         {
             return NetUserSetInfo(nullptr, u"target", 3,
                                   reinterpret_cast<LPBYTE>(&withoutPassword), nullptr);
         },
         std::to_string(set) + " tester target 0"},
        {"set with a password",
         [&] {
             return NetUserSetInfo(nullptr, u"target", 1, reinterpret_cast<LPBYTE>(&withPassword),
                                   nullptr);
         },
         std::to_string(setPassword) + " tester target 0"},
        {"password only",
         [&]
         {
             return NetUserSetInfo(nullptr, u"target", 1003,
                                   reinterpret_cast<LPBYTE>(&passwordOnly), nullptr);
         },
         std::to_string(setPassword) + " tester target 0"},
        {"another server", [] { return NetUserDel(u"\\\\elsewhere", u"target"); },
         std::to_string(remove) + " tester target 2351"},
        {"delete", [] { return NetUserDel(nullptr, u"target"); },
         std::to_string(remove) + " tester target 0"},
        {"own change, not supported by this backend",
         [] { return NetUserChangePassword(nullptr, u"target", u"old", u"new"); },
         std::to_string(change) + " target target 50"},
    };
    for (const auto& c : cases)
    {
        log->lines.clear();
        const NET_API_STATUS result = c.call();
        ASSERT_EQ(log->lines.size(), 1u) << c.what;
        EXPECT_EQ(log->lines[0], c.line) << c.what;
        // The blank in front keeps a result of 0 from matching the end of 50.
        EXPECT_TRUE(log->lines[0].ends_with(" " + std::to_string(result))) << c.what;
        EXPECT_EQ(log->lines[0].find("new-secret"), std::string::npos);
    }
    // Reads are no changes.
    log->lines.clear();
    LPBYTE buffer = nullptr;
    // The list of users is empty, so this read fails and buffer stays null; freeing null is
    // allowed.
    NetUserGetInfo(nullptr, u"target", 0, &buffer);
    NetApiBufferFree(buffer);
    EXPECT_TRUE(log->lines.empty());
    // Taken out again so that later tests do not report to this log.
    SetAccountChangeObserver(nullptr);
}

TEST(DispatcherWithoutBackendTest, EverythingIsRefused)
{
    SetAccountBackend(nullptr);
    AccountTokenPtr token;
    EXPECT_EQ(LogonAccount(u"a", u"b", token), ERROR_ACCESS_DENIED);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(SetAccountPasswordByName(u"a", u"b"), ERROR_ACCESS_DENIED);
    // Without a backend nobody can log on, so the token is built by hand to see how one is treated
    // when no backend stands behind it.
    auto stray = std::make_shared<const CAccountToken>(u"a", CSecret(u"b"), true, 0);
    EXPECT_FALSE(IsTokenCurrent(*stray));
    CImpersonationScope scope(stray);
    // The thread has an identity here, so the refusal is not for want of a caller.
    EXPECT_EQ(NetUserDel(nullptr, u"a"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(NetApiBufferFree(nullptr), NERR_Success);
}
} // namespace
