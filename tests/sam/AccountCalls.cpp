/*
 * Wraps the NetUser calls for the tests: each helper builds the structure of its level on the
 * stack and hands the API status back unchanged. Text that a structure takes as a mutable pointer
 * is copied into a local string first, so the caller's constants stay untouched. WriteFlags and
 * ReadState both work at level 3, so what one writes the other can read back.
 */
#include "tests/sam/AccountCalls.h"

NET_API_STATUS AddUser(const std::u16string& name, const std::u16string* password, DWORD priv)
{
    std::u16string nameCopy = name;
    std::u16string passwordCopy = password ? *password : u"";
    USER_INFO_1 info{};
    info.usri1_name = nameCopy.data();
    // No password at all is passed as null, which keeps it distinct from an empty password.
    info.usri1_password = password ? passwordCopy.data() : nullptr;
    info.usri1_priv = priv;
    info.usri1_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
    return NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
}

NET_API_STATUS SetPassword(const std::u16string& name, const std::u16string& password)
{
    std::u16string copy = password;
    USER_INFO_1003 info{copy.data()};
    return NetUserSetInfo(nullptr, name.c_str(), 1003, reinterpret_cast<LPBYTE>(&info), nullptr);
}

NET_API_STATUS WriteFlags(const std::u16string& name, DWORD flags, DWORD passwordExpired)
{
    LPBYTE buffer = nullptr;
    NET_API_STATUS status = NetUserGetInfo(nullptr, name.c_str(), 3, &buffer);
    if (status != NERR_Success)
        return status;
    // Only the structure is copied; its string pointers still point into buffer, so the buffer may
    // be freed only after NetUserSetInfo has read them.
    USER_INFO_3 user = *reinterpret_cast<USER_INFO_3*>(buffer);
    user.usri3_flags = flags;
    user.usri3_password_expired = passwordExpired;
    status = NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&user), nullptr);
    NetApiBufferFree(buffer);
    return status;
}

CUserState3 ReadState(const std::u16string& name)
{
    CUserState3 state;
    LPBYTE buffer = nullptr;
    state.status = NetUserGetInfo(nullptr, name.c_str(), 3, &buffer);
    if (state.status == NERR_Success)
    {
        const auto& user = *reinterpret_cast<USER_INFO_3*>(buffer);
        state.flags = user.usri3_flags;
        state.badPwCount = user.usri3_bad_pw_count;
        state.numLogons = user.usri3_num_logons;
        state.passwordExpired = user.usri3_password_expired;
        // Copies the text into the string, so the state stays valid once the buffer is freed
        // below.
        state.comment = user.usri3_comment;
    }
    NetApiBufferFree(buffer);
    return state;
}
