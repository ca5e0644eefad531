/*
 * Opens an account database inside the test process and works on it through the NetUser calls. The
 * constructor installs the process-wide backend, logs on and keeps the resulting identity in an
 * impersonation scope; the other methods pass a null server name and depend on that backend and
 * identity. The destructor undoes both in reverse order. As the backend belongs to the whole
 * process, lifetimes of two such objects must not overlap: the first to go would take the backend
 * from the other.
 */
#include "tests/host/StoreAccess.h"

#include "platform/netapi/Backend.h"
#include "platform/sam/SamDatabase.h"

#include <stdexcept>

namespace varnholt::host::test
{

namespace
{

// Meant for ASCII: each char becomes one UTF-16 unit, and UTF-8 sequences are not decoded.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// A null text gives "", and a unit above 0xFF becomes '?'.
std::string Narrow(LPCWSTR text)
{
    std::string out;
    for (; text && *text; ++text)
        out += *text <= 0xFF ? static_cast<char>(*text) : '?';
    return out;
}

// Frees what a NetUser call allocated on every way out of the scope, early returns included.
struct CBuffer
{
    LPBYTE data = nullptr;
    ~CBuffer() { NetApiBufferFree(data); }
};

} // namespace

CStoreAccess::CStoreAccess(const std::string& path, const std::string& adminPassword)
{
    // Must come before the log-on: LogonAccount is given no store and depends on the installed
    // backend.
    SetAccountBackend(OpenSamBackend(path, CSamSettings{}));
    AccountTokenPtr token;
    if (LogonAccount(u"Administrator", Wide(adminPassword), token) != NERR_Success)
        throw std::runtime_error("cannot log on as the Administrator of " + path);
    m_scope = std::make_unique<CImpersonationScope>(token);
}

CStoreAccess::~CStoreAccess()
{
    m_scope.reset();
    SetAccountBackend(nullptr);
}

NET_API_STATUS CStoreAccess::AddUser(const std::string& name, const std::string& password,
                                     bool isAdministrator)
{
    // The structure takes pointers to writable text, so these copies must live until NetUserAdd
    // returns.
    std::u16string wideName = Wide(name);
    std::u16string widePassword = Wide(password);
    USER_INFO_1 info{};
    info.usri1_name = wideName.data();
    info.usri1_password = widePassword.data();
    info.usri1_priv = isAdministrator ? USER_PRIV_ADMIN : USER_PRIV_USER;
    info.usri1_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
    return NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
}

NET_API_STATUS CStoreAccess::Change(const std::string& name, void (*change)(USER_INFO_3&))
{
    const std::u16string wideName = Wide(name);
    CBuffer buffer;
    const NET_API_STATUS read = NetUserGetInfo(nullptr, wideName.c_str(), 3, &buffer.data);
    if (read != NERR_Success)
        return read;
    // Copies the structure but not its strings, which still point into buffer; buffer must
    // therefore outlive NetUserSetInfo. Text that change puts in must live as long.
    USER_INFO_3 user = *reinterpret_cast<USER_INFO_3*>(buffer.data);
    change(user);
    return NetUserSetInfo(nullptr, wideName.c_str(), 3, reinterpret_cast<LPBYTE>(&user), nullptr);
}

bool CStoreAccess::Exists(const std::string& name)
{
    CBuffer buffer;
    return NetUserGetInfo(nullptr, Wide(name).c_str(), 0, &buffer.data) == NERR_Success;
}

std::string CStoreAccess::Snapshot()
{
    CBuffer buffer;
    DWORD read = 0;
    DWORD total = 0;
    DWORD resume = 0;
    // MAX_PREFERRED_LENGTH asks for all accounts in one call, so there is no loop on resume.
    const NET_API_STATUS status =
        NetUserEnum(nullptr, 3, 0, &buffer.data, MAX_PREFERRED_LENGTH, &read, &total, &resume);
    if (status != NERR_Success)
        return "NetUserEnum failed with " + std::to_string(status);
    std::string lines;
    const auto* users = reinterpret_cast<const USER_INFO_3*>(buffer.data);
    for (DWORD i = 0; i < read; ++i)
    {
        const USER_INFO_3& u = users[i];
        lines += Narrow(u.usri3_name) + "|" + std::to_string(u.usri3_user_id) + "|" +
                 std::to_string(u.usri3_priv) + "|" + std::to_string(u.usri3_flags) + "|" +
                 std::to_string(u.usri3_password_expired) + "|" + Narrow(u.usri3_full_name) + "|" +
                 Narrow(u.usri3_comment) + "|" + Narrow(u.usri3_usr_comment) + "|" +
                 Narrow(u.usri3_home_dir) + "|" + Narrow(u.usri3_script_path) + "\n";
    }
    return lines;
}

} // namespace varnholt::host::test
