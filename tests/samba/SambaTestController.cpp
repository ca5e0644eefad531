/*
 * Finds the domain controller that the tests use and tidies up or counts its accounts as its
 * Administrator. The search reads the environment and the password file, and yields nothing at the
 * first piece that is lacking. Its result is what the account helpers work from: each call makes a
 * new backend, logs on, and lists the users in one page, so nothing is kept between calls. A
 * disabled Administrator is enabled on the controller's own database and the logon tried once
 * more.
 */
#include "tests/samba/SambaTestController.h"

#include "platform/netapi/Backend.h"
#include "platform/netapi/Identity.h"
#include "platform/samba/SambaBackend.h"
#include "platform/samba/SambaMapping.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A variable that is set but empty counts as unset.
std::string Setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::string PasswordFile()
{
    return Setting("VARNHOLT_SAMBA_PASSWORD_FILE", "/tmp/varnholt-samba-dc/admin-password");
}

bool PortOpen(const std::string& address, int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton takes only a dotted IPv4 address, so a host name such as "localhost" gives false,
    // and connect is not tried with an unfilled address.
    bool open = ::inet_pton(AF_INET, address.c_str(), &target.sin_addr) == 1 &&
                ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    ::close(fd);
    return open;
}
} // namespace

std::optional<CTestController> FindTestController()
{
    std::ifstream file(PasswordFile());
    std::string password;
    if (!std::getline(file, password) || password.empty())
        return std::nullopt;
    CTestController controller;
    controller.settings.server = Setting("VARNHOLT_SAMBA_SERVER", "127.0.0.1");
    controller.settings.workgroup = Setting("VARNHOLT_SAMBA_WORKGROUP", "VARNHOLT");
    // The password file can outlast the controller that wrote it, so a real connection decides.
    if (!PortOpen(controller.settings.server, 445))
        return std::nullopt;
    controller.adminPassword = WideFromUtf8(password);
    return controller;
}

std::string TestControllerAbsence()
{
    return "no Samba domain controller (start one as root with scripts/samba-dc.sh start; "
           "password file " +
           PasswordFile() + ")";
}

bool EnableAdministratorLocally()
{
    // The database is looked for beside the password file: /tmp/varnholt-samba-dc/admin-password
    // leads to /tmp/varnholt-samba-dc/private/sam.ldb. Opening it directly needs no logon, which a
    // disabled Administrator could not make.
    std::string folder = std::filesystem::path(PasswordFile()).parent_path();
    std::string command =
        "samba-tool user enable Administrator -H '" + folder + "/private/sam.ldb' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

namespace
{
// The controller's Administrator on a backend of its own, called directly:
// the helpers below neither install anything nor share a worker with the
// test they serve.
struct CDirectAdmin
{
    std::unique_ptr<IAccountBackend> backend;
    // Empty when the logon failed; callers test it before they use the backend.
    std::optional<CAccountToken> token;
};

CDirectAdmin LogOnDirectly(const CTestController& controller)
{
    CDirectAdmin admin;
    admin.backend = MakeSambaBackend(controller.settings);
    CLogonResult logon;
    CSecret password(controller.adminPassword);
    NET_API_STATUS status = admin.backend->Logon(u"Administrator", password, logon);
    // A test that disables the Administrator (to try the last-administrator
    // rule) and fails half-way leaves it so: enable it again, on the
    // controller's own database.
    if (status == ERROR_ACCOUNT_DISABLED && EnableAdministratorLocally())
        status = admin.backend->Logon(u"Administrator", password, logon);
    if (status == NERR_Success)
        admin.token.emplace(logon.name, password, logon.isAdministrator, logon.generation);
    return admin;
}
} // namespace

bool RemoveTestAccounts(const CTestController& controller)
{
    CDirectAdmin admin = LogOnDirectly(controller);
    if (!admin.token)
        return false;
    CRecordPage<CUserRecord> page;
    if (admin.backend->EnumerateUsers(*admin.token, FILTER_NORMAL_ACCOUNT, EUserFields::Name, 0,
                                      SIZE_MAX, page) != NERR_Success)
        return false;
    bool ok = true;
    // resumeKey serves as the relative id, so built-in accounts such as the Administrator (500)
    // are passed over. rfind with position 0 tests only the start of the name. DeleteUser stands
    // left of "&& ok", so one refusal makes the result false but the remaining accounts are still
    // deleted.
    for (const CUserRecord& user : page.records)
        if (user.resumeKey >= 1000 && user.name.rfind(u"dns-", 0) != 0)
            ok = admin.backend->DeleteUser(*admin.token, user.name) == NERR_Success && ok;
    return ok;
}

std::optional<std::size_t> CountAccounts(const CTestController& controller)
{
    CDirectAdmin admin = LogOnDirectly(controller);
    if (!admin.token)
        return std::nullopt;
    CRecordPage<CUserRecord> page;
    // Filter 0 sets no limit on the account type, where the clean-up above asks for normal
    // accounts only.
    if (admin.backend->EnumerateUsers(*admin.token, 0, EUserFields::Name, 0, SIZE_MAX, page) !=
        NERR_Success)
        return std::nullopt;
    return page.records.size();
}
