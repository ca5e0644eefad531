/*
 * Drives the account API for the conformance tests, so that they state cases instead of filling
 * records. SetUp makes a store from the test parameter, logs its administrator on and impersonates
 * it; the helpers then act under that identity, and TearDown undoes the steps in reverse. Reads at
 * level 3 go through ReadUser3, whose result stays tied to the caller's buffer, and writes pass
 * mutable copies of their strings, which live until the call returns.
 */
#include "tests/netapi/AccountApiTest.h"

// The record is copied out, but its strings still lie in buffer: the caller keeps buffer alive,
// and does not call Out() on it again, while it uses them.
std::optional<USER_INFO_3> ReadUser3(const std::u16string& name, CApiBuffer& buffer)
{
    if (NetUserGetInfo(nullptr, name.c_str(), 3, buffer.Out()) != NERR_Success)
        return std::nullopt;
    return *buffer.As<USER_INFO_3>();
}

namespace
{
LPCWSTR NameAt(LPBYTE buffer, DWORD level, DWORD index)
{
    switch (level)
    {
    case 0:
        return reinterpret_cast<USER_INFO_0*>(buffer)[index].usri0_name;
    case 1:
        return reinterpret_cast<USER_INFO_1*>(buffer)[index].usri1_name;
    case 3:
        return reinterpret_cast<USER_INFO_3*>(buffer)[index].usri3_name;
    // Another level is read as level 10, so callers must pass 0, 1, 3 or 10.
    default:
        return reinterpret_cast<USER_INFO_10*>(buffer)[index].usri10_name;
    }
}
} // namespace

std::vector<std::u16string> EnumerateUserNames(DWORD level, DWORD prefMaxLen)
{
    std::vector<std::u16string> names;
    DWORD resume = 0;
    for (;;)
    {
        CApiBuffer buffer;
        DWORD read = 0;
        DWORD total = 0;
        NET_API_STATUS status =
            NetUserEnum(nullptr, level, 0, buffer.Out(), prefMaxLen, &read, &total, &resume);
        EXPECT_TRUE(status == NERR_Success || status == ERROR_MORE_DATA) << status;
        // EXPECT does not leave the function, so an error code returns the names read so far.
        if (status != NERR_Success && status != ERROR_MORE_DATA)
            return names;
        // Every call delivers something while entries remain.
        EXPECT_GE(read, 1u);
        EXPECT_GE(total, read);
        for (DWORD i = 0; i < read; ++i)
            names.emplace_back(NameAt(buffer.Get(), level, i));
        if (status == NERR_Success)
        {
            EXPECT_EQ(total, read);
            return names;
        }
        // More data without an entry could repeat the same call forever.
        if (read == 0)
            return names;
    }
}

void CAccountApiTest::SetUp()
{
    if (!GetParam().skipReason.empty())
        GTEST_SKIP() << GetParam().skipReason;
    m_store = GetParam().make();
    ASSERT_EQ(LogonAccount(m_store->AdminName(), m_store->AdminPassword(), m_admin), NERR_Success);
    m_scope = std::make_unique<CImpersonationScope>(m_admin);
}

void CAccountApiTest::TearDown()
{
    // Impersonation ends before its token is let go, and the store goes last. After a skipped
    // SetUp the three are null and reset does nothing.
    m_scope.reset();
    m_admin.reset();
    m_store.reset();
}

NET_API_STATUS CAccountApiTest::AddUser(const std::u16string& name, const char16_t* password,
                                        DWORD priv)
{
    std::u16string nameCopy = name;
    std::u16string passwordCopy = password ? password : u"";
    USER_INFO_1 info{};
    info.usri1_name = nameCopy.data();
    // Null says that no password is given, which is not the same as an empty one.
    info.usri1_password = password ? passwordCopy.data() : nullptr;
    info.usri1_priv = priv;
    info.usri1_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
    return NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
}

NET_API_STATUS CAccountApiTest::SetPassword(const std::u16string& name,
                                            const std::u16string& password)
{
    std::u16string copy = password;
    USER_INFO_1003 info{copy.data()};
    return NetUserSetInfo(nullptr, name.c_str(), 1003, reinterpret_cast<LPBYTE>(&info), nullptr);
}

NET_API_STATUS CAccountApiTest::WriteFlags(const std::u16string& name, DWORD flags)
{
    CApiBuffer buffer;
    std::optional<USER_INFO_3> user = ReadUser3(name, buffer);
    // A failed read of whatever kind becomes NERR_UserNotFound; its own status is lost.
    if (!user)
        return NERR_UserNotFound;
    user->usri3_flags = flags;
    return NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&*user), nullptr);
}

NET_API_STATUS CAccountApiTest::FlagsOf(const std::u16string& name, DWORD& flags)
{
    CApiBuffer buffer;
    std::optional<USER_INFO_3> user = ReadUser3(name, buffer);
    if (!user)
        return NERR_UserNotFound;
    flags = user->usri3_flags;
    return NERR_Success;
}

std::u16string CAccountApiTest::GoodPassword() const
{
    // Two units above the minimum: for 7 it is ppppppp#1, 9 units.
    return std::u16string(m_store->MinPasswordLength(), u'p') + u"#1";
}

AccountTokenPtr CAccountApiTest::PlainUserToken(const std::u16string& name)
{
    std::u16string password = GoodPassword();
    EXPECT_EQ(AddUser(name, password.c_str()), NERR_Success);
    AccountTokenPtr token;
    EXPECT_EQ(LogonAccount(name, password, token), NERR_Success);
    return token;
}

std::u16string InCapitals(std::u16string name)
{
    for (char16_t& unit : name)
        unit = unit >= u'a' && unit <= u'z' ? unit - 0x20 : unit;
    return name;
}

std::string BackendName(const ::testing::TestParamInfo<CBackendFactory>& info)
{
    return info.param.name;
}
