/*
 * Carries out the user actions of the command line through the NetUser calls and reports through
 * the command context. RunUserCommand picks the action; list and show turn USER_INFO_3 records
 * into output records by way of UserRow, while add and set fill such a record from the options in
 * ApplyOptions. Set and unlock share Rewrite, which reads the account, lets a callback alter the
 * record and writes it back. The records hold bare pointers, so the strings and buffers behind
 * them must live until the API call returns.
 */
#include "serve/UserCommand.h"

#include "serve/CommandOutput.h"
#include "serve/NetApiBuffer.h"

#include <cstring>
#include <memory>

namespace varnholt::host
{

// The name is both the output field and the key that BitOf compares; the option is what
// ApplyOptions looks up. The order here is the order of the fields in the output.
const CFlagName kUserFlagNames[4] = {
    {"disabled", "--disabled"},
    {"must change", "--must-change"},
    {"cannot change", "--cannot-change"},
    {"never expires", "--never-expires"},
};

namespace
{
// Tells the flags apart by their text, so a renamed or added row in kUserFlagNames needs a
// matching case here. Without one it yields 0 and is treated as the password_expired field.
DWORD BitOf(const CFlagName& flag)
{
    if (std::strcmp(flag.name, "disabled") == 0)
        return UF_ACCOUNTDISABLE;
    if (std::strcmp(flag.name, "cannot change") == 0)
        return UF_PASSWD_CANT_CHANGE;
    if (std::strcmp(flag.name, "never expires") == 0)
        return UF_DONT_EXPIRE_PASSWD;
    return 0; // must change: the record's password_expired
}
} // namespace

bool UserFlagIsSet(const USER_INFO_3& user, const CFlagName& flag)
{
    const DWORD bit = BitOf(flag);
    return bit ? (user.usri3_flags & bit) != 0 : user.usri3_password_expired != 0;
}

// Changes one flag and leaves the other bits alone: "disabled" with on false clears
// UF_ACCOUNTDISABLE only. "must change" has no bit and goes to its own field, which UserFlagIsSet
// reads back the same way.
void SetUserFlag(USER_INFO_3& user, const CFlagName& flag, bool on)
{
    const DWORD bit = BitOf(flag);
    if (!bit)
        user.usri3_password_expired = on ? 1 : 0;
    else if (on)
        user.usri3_flags |= bit;
    else
        user.usri3_flags &= ~bit;
}

// Matches exactly, so "Yes" or an empty text gives nullopt, which ApplyOptions reports as a usage
// error.
std::optional<bool> YesNo(const std::string& text)
{
    if (text == "yes")
        return true;
    if (text == "no")
        return false;
    return std::nullopt;
}

namespace
{
// What an account API call returned, released once.
std::string Text(LPCWSTR text)
{
    return text ? Utf8(text) : std::string();
}

CRecord UserRow(const USER_INFO_3& user)
{
    CRecord record;
    record.Text("name", Text(user.usri3_name))
        .Text("full name", Text(user.usri3_full_name))
        .Text("comment", Text(user.usri3_comment))
        .Truth("administrator", user.usri3_priv == USER_PRIV_ADMIN);
    for (const CFlagName& flag : kUserFlagNames)
        record.Truth(flag.name, UserFlagIsSet(user, flag));
    // Kept out of kUserFlagNames, so that it is shown but add and set offer no option for it;
    // Unlock clears it.
    record.Truth("locked out", (user.usri3_flags & UF_LOCKOUT) != 0);
    return record;
}

// Collects the rows of all rounds before printing, so a failure midway leaves no partial list on
// the output. The resume value carries the position from one NetUserEnum call to the next.
int List(const CCommandContext& context)
{
    std::vector<CRecord> rows;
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
            rows.push_back(UserRow(buffer.As<USER_INFO_3>()[i]));
        // ERROR_MORE_DATA asks for another round. A round without entries also ends the loop,
        // which could otherwise repeat without progress.
        if (status == NERR_Success || read == 0)
            break;
    }
    if (context.Json())
        PrintJsonArray(context.out, rows);
    else
        PrintTable(context.out, rows);
    return 0;
}

// Hands the API result back through status. The names stay empty unless it is NERR_Success, so the
// caller must check status to tell a failure from an account without groups.
std::vector<std::string> GroupNames(const std::u16string& user, bool local, NET_API_STATUS& status)
{
    CNetApiBuffer buffer;
    DWORD read = 0, total = 0;
    status = local ? NetUserGetLocalGroups(nullptr, user.c_str(), 0, 0, buffer.Out(),
                                           MAX_PREFERRED_LENGTH, &read, &total)
                   : NetUserGetGroups(nullptr, user.c_str(), 0, buffer.Out(), MAX_PREFERRED_LENGTH,
                                      &read, &total);
    std::vector<std::string> names;
    for (DWORD i = 0; status == NERR_Success && i < read; ++i)
        names.push_back(local ? Text(buffer.As<LOCALGROUP_USERS_INFO_0>()[i].lgrui0_name)
                              : Text(buffer.As<GROUP_USERS_INFO_0>()[i].grui0_name));
    return names;
}

int Show(const CCommandContext& context)
{
    const std::string& name = context.args.positional[0];
    const std::u16string wide = Wide(name);
    CNetApiBuffer buffer;
    if (NET_API_STATUS status = NetUserGetInfo(nullptr, wide.c_str(), 3, buffer.Out()))
        return context.Fail("show " + name, status);
    // Refers into the buffer, which therefore has to outlive the uses below.
    const USER_INFO_3& user = *buffer.As<USER_INFO_3>();
    CRecord record = UserRow(user);
    // The age comes in seconds and is cut to whole days: 100000 / 86400 gives 1.
    record.Number("password age (days)", user.usri3_password_age / 86400)
        .Number("logons", user.usri3_num_logons);
    for (bool local : {true, false})
    {
        NET_API_STATUS status = NERR_Success;
        std::vector<std::string> groups = GroupNames(wide, local, status);
        const char* field = local ? "local groups" : "global groups";
        // A domain may not tell an account's local groups: say so, and
        // show the rest.
        if (status == ERROR_NOT_SUPPORTED)
            record.Text(field, "(the account database does not list them)");
        else if (status != NERR_Success)
            return context.Fail("list the groups of " + name, status);
        else
            record.List(field, std::move(groups));
    }
    if (context.Json())
    {
        PrintJsonObject(context.out, record);
        context.out << "\n";
    }
    else
        PrintDetails(context.out, record);
    return 0;
}

// The fields and bits the options give, put into user; false (after saying
// why) for a value that is neither yes nor no.
bool ApplyOptions(const CCommandContext& context, USER_INFO_3& user, std::u16string& fullName,
                  std::u16string& comment)
{
    // The record gets a pointer into fullName, which is why the caller owns both strings and keeps
    // them until the record has been written. An option that is absent leaves its field as it was.
    if (auto value = context.args.Value("--full-name"))
    {
        fullName = Wide(*value);
        user.usri3_full_name = fullName.data();
    }
    if (auto value = context.args.Value("--comment"))
    {
        comment = Wide(*value);
        user.usri3_comment = comment.data();
    }
    for (const CFlagName& flag : kUserFlagNames)
    {
        auto value = context.args.Value(flag.option);
        if (!value)
            continue;
        std::optional<bool> on = YesNo(*value);
        if (!on)
        {
            context.err << "varnholt: " << flag.option << " takes yes or no\n";
            // Earlier options may already have altered the record by now, so the callers drop it
            // instead of writing it.
            return false;
        }
        SetUserFlag(user, flag, *on);
    }
    return true;
}

constexpr int kUsage = static_cast<int>(EAccountExit::Usage);

int Add(const CCommandContext& context)
{
    const std::string& name = context.args.positional[0];
    std::u16string wide = Wide(name);
    USER_INFO_3 user{};
    user.usri3_name = wide.data();
    user.usri3_priv = USER_PRIV_USER;
    // Set before ApplyOptions, which adds or clears single bits on top of these.
    user.usri3_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
    user.usri3_acct_expires = TIMEQ_FOREVER;
    user.usri3_max_storage = USER_MAXSTORAGE_UNLIMITED;
    std::u16string fullName, comment;
    // Options are checked before the password is asked for, so a wrong one costs the operator no
    // typing.
    if (!ApplyOptions(context, user, fullName, comment))
        return kUsage;
    std::string password = ReadSecret(context.args.Value("--new-password-file").value_or(""),
                                      "Password for " + name + ": ", true, context.input);
    std::u16string widePassword = Wide(password);
    std::fill(password.begin(), password.end(), '\0');
    // With an empty password the pointer stays null, and the message below tests that pointer to
    // say that the account has none.
    if (!widePassword.empty())
        user.usri3_password = widePassword.data();
    const NET_API_STATUS status = NetUserAdd(nullptr, 3, reinterpret_cast<LPBYTE>(&user), nullptr);
    // Only after NetUserAdd, since the record points at these characters.
    std::fill(widePassword.begin(), widePassword.end(), u'\0');
    return context.Changed("user add", name, status,
                           name + " is created" +
                               (user.usri3_password ? "" : " without a password (cannot log on)"));
}

// Reads the account, lets change alter the record, writes it back.
template <class Change>
NET_API_STATUS Rewrite(const std::u16string& name, Change change, bool& changed)
{
    CNetApiBuffer buffer;
    if (NET_API_STATUS status = NetUserGetInfo(nullptr, name.c_str(), 3, buffer.Out()))
        return status;
    // Copies the structure but not the strings it points to; those still lie in buffer, which
    // stays alive through NetUserSetInfo.
    USER_INFO_3 user = *buffer.As<USER_INFO_3>();
    changed = change(user);
    // A callback that declines ends in success without a write. The caller tells this from a real
    // write by changed, which keeps its initial value when the account could not be read.
    if (!changed)
        return NERR_Success;
    return NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&user), nullptr);
}

int Set(const CCommandContext& context)
{
    const std::string& name = context.args.positional[0];
    if (context.args.values.empty())
    {
        context.err << "varnholt: user set wants at least one field to change\n";
        return kUsage;
    }
    // Declared outside the callback because Rewrite writes the record after the callback has
    // returned.
    std::u16string fullName, comment;
    // Starts true, so that when the account cannot be read and the callback never runs, the API's
    // status is reported and not a usage error.
    bool valid = true;
    bool changed = false;
    const NET_API_STATUS status = Rewrite(
        Wide(name),
        [&](USER_INFO_3& user)
        {
            valid = ApplyOptions(context, user, fullName, comment);
            return valid;
        },
        changed);
    if (!valid)
        return kUsage;
    return context.Changed("user set", name, status, name + " is changed");
}

int Delete(const CCommandContext& context)
{
    const std::string& name = context.args.positional[0];
    // The temporary wide name lives until the end of the full expression, so its pointer is good
    // for the call.
    return context.Changed("user delete", name, NetUserDel(nullptr, Wide(name).c_str()),
                           name + " is deleted");
}

int Passwd(const CCommandContext& context)
{
    const std::string& name = context.args.positional[0];
    std::string password = ReadSecret(context.args.Value("--new-password-file").value_or(""),
                                      "New password for " + name + ": ", true, context.input);
    std::u16string wide = Wide(password);
    std::fill(password.begin(), password.end(), '\0');
    // Unlike Add, which creates an account without a password, an empty one is refused here before
    // the API is called.
    if (wide.empty())
    {
        context.err << "varnholt: no password given (--new-password-file FILE, or run on a "
                       "terminal to be asked); nothing changed\n";
        return kUsage;
    }
    // Level 1003 carries the password alone, so the account's other fields need not be read first
    // as in Rewrite.
    USER_INFO_1003 info{wide.data()};
    const NET_API_STATUS status =
        NetUserSetInfo(nullptr, Wide(name).c_str(), 1003, reinterpret_cast<LPBYTE>(&info), nullptr);
    std::fill(wide.begin(), wide.end(), u'\0');
    return context.Changed("user passwd", name, status, "the password of " + name + " is set");
}

int Unlock(const CCommandContext& context)
{
    const std::string& name = context.args.positional[0];
    bool changed = false;
    const NET_API_STATUS status = Rewrite(
        Wide(name),
        [](USER_INFO_3& user)
        {
            // Declines the write for an account that is not locked. For a locked one only this bit
            // goes: 0x211 becomes 0x201.
            if (!(user.usri3_flags & UF_LOCKOUT))
                return false;
            user.usri3_flags &= ~UF_LOCKOUT;
            return true;
        },
        changed);
    // Both conditions are needed: changed is false after a failed read as well, and that case must
    // reach the report below with its status. An account that was not locked counts as success,
    // exit status 0.
    if (status == NERR_Success && !changed)
    {
        context.err << "varnholt: " << name << " is not locked out; nothing changed\n";
        return 0;
    }
    return context.Changed("user unlock", name, status, name + " is unlocked");
}
} // namespace

// An action that matches none of the names is run as unlock, so the caller must have checked the
// action beforehand, and a new one needs its test above the last line.
int RunUserCommand(const CCommandContext& context)
{
    const std::string& action = context.args.action;
    if (action == "list")
        return List(context);
    if (action == "show")
        return Show(context);
    if (action == "add")
        return Add(context);
    if (action == "set")
        return Set(context);
    if (action == "delete")
        return Delete(context);
    if (action == "passwd")
        return Passwd(context);
    return Unlock(context);
}

} // namespace varnholt::host
