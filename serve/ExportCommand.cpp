#include "serve/ExportCommand.h"

#include "platform/netapi/NameRules.h"
#include "platform/netapi/WriteAll.h"
#include "platform/sam/SamPasswordHashes.h"
#include "serve/CommandOutput.h"
#include "serve/CsvFile.h"
#include "serve/NetApiBuffer.h"
#include "serve/UserCommand.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace varnholt::host
{

const char* const kAccountColumns[9] = {"name",          "full name",    "comment",
                                        "disabled",      "must change",  "cannot change",
                                        "never expires", "local groups", "global groups"};

namespace
{
constexpr int kUsage = static_cast<int>(EAccountExit::Usage);

std::string Joined(LPCWSTR name, bool local, NET_API_STATUS& status)
{
    CNetApiBuffer buffer;
    DWORD read = 0, total = 0;
    status = local ? NetUserGetLocalGroups(nullptr, name, 0, 0, buffer.Out(), MAX_PREFERRED_LENGTH,
                                           &read, &total)
                   : NetUserGetGroups(nullptr, name, 0, buffer.Out(), MAX_PREFERRED_LENGTH, &read,
                                      &total);
    std::string text;
    for (DWORD i = 0; status == NERR_Success && i < read; ++i)
    {
        LPCWSTR group = local ? buffer.As<LOCALGROUP_USERS_INFO_0>()[i].lgrui0_name
                              : buffer.As<GROUP_USERS_INFO_0>()[i].grui0_name;
        text += (text.empty() ? "" : std::string(1, kGroupSeparator)) + Utf8(group);
    }
    return text;
}

NET_API_STATUS AccountRow(const USER_INFO_3& user, CsvRow& row, bool& unlisted)
{
    auto text = [](LPCWSTR value) { return value ? Utf8(value) : std::string(); };
    row = {text(user.usri3_name), text(user.usri3_full_name), text(user.usri3_comment)};
    for (const CFlagName& flag : kUserFlagNames)
        row.push_back(UserFlagIsSet(user, flag) ? "yes" : "no");
    NET_API_STATUS status = NERR_Success;
    row.push_back(Joined(user.usri3_name, true, status));
    // A domain that cannot tell an account's local groups leaves the cell
    // empty (RunExportCommand says so).
    if (status == ERROR_NOT_SUPPORTED)
    {
        unlisted = true;
        status = NERR_Success;
    }
    if (status == NERR_Success)
        row.push_back(Joined(user.usri3_name, false, status));
    return status;
}

// A file descriptor closed at the end of its scope.
class CFile
{
public:
    explicit CFile(int fd) : m_fd(fd) {}
    ~CFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

int RunExportCommand(const CCommandContext& context)
{
    const bool withHashes = context.args.Has("--with-hashes");
    const std::optional<std::string> output = context.args.Value("--output");
    if (withHashes && (!output || !context.session.IsEmbedded()))
    {
        context.err << "varnholt: --with-hashes needs --output FILE (a new file, mode 0600) and "
                       "the embedded database\n";
        return kUsage;
    }
    std::map<std::u16string, std::string> hashes;
    if (withHashes)
    {
        CSamSettings settings;
        for (auto& [name, hash] : ReadSamPasswordHashes(context.session.Store().path, settings))
            hashes[AccountNameKey(name)] = std::move(hash);
    }

    CsvRow header(std::begin(kAccountColumns), std::end(kAccountColumns));
    if (withHashes)
        header.push_back(kHashColumn);
    std::string text = CsvLine(header);
    DWORD resume = 0;
    for (;;)
    {
        CNetApiBuffer buffer;
        DWORD read = 0, total = 0;
        const NET_API_STATUS status =
            NetUserEnum(nullptr, 3, 0, buffer.Out(), MAX_PREFERRED_LENGTH, &read, &total, &resume);
        if (status != NERR_Success && status != ERROR_MORE_DATA)
            return context.Fail("list the accounts", status);
        for (DWORD i = 0; i < read; ++i)
        {
            const USER_INFO_3& user = buffer.As<USER_INFO_3>()[i];
            CsvRow row;
            bool unlisted = false;
            if (NET_API_STATUS rowStatus = AccountRow(user, row, unlisted))
                return context.Fail("read the groups of " + row[0], rowStatus);
            if (withHashes)
            {
                auto found = hashes.find(AccountNameKey(user.usri3_name));
                row.push_back(found == hashes.end() ? "" : found->second);
            }
            if (unlisted)
                context.err << "varnholt: the account database does not list the local groups of "
                            << row[0] << ": its cell is empty\n";
            text += CsvLine(row);
        }
        if (status == NERR_Success || read == 0)
            break;
    }

    if (!output)
    {
        context.out << text;
        return 0;
    }
    // Made new, never through a link, never over a file: it may hold hashes.
    const CFile file(
        ::open(output->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const bool written =
        file.Get() >= 0 && netapi::WriteAll(file.Get(), text) && ::fsync(file.Get()) == 0;
    if (!written)
    {
        const int error = errno;
        // Half a file of accounts is no export; one that was there stays.
        if (file.Get() >= 0)
            ::unlink(output->c_str());
        context.err << "varnholt: " << *output << ": " << std::strerror(error) << "\n";
        return static_cast<int>(EAccountExit::Unreachable);
    }
    std::fill(text.begin(), text.end(), '\0');
    context.err << "varnholt: the accounts are in " << *output << "\n";
    return 0;
}

} // namespace varnholt::host
