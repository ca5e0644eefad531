/*
 * Creates user accounts from a CSV file, one per row, and by default only prints what it would do.
 * The whole file is read and parsed, the header checked and the existing groups listed once. Then
 * every row is checked into a planned row before the first account is made, so a row's plan rests
 * on the database as it stood before the import. With --apply the rows without a problem are
 * applied one by one, and a row that fails is undone without stopping the rest. A row's problem
 * text is the state that links the passes: empty means it may go on, filled means it is skipped
 * and listed at the end.
 */
#include "serve/ImportCommand.h"

#include "platform/netapi/AccountRecords.h"
#include "platform/netapi/NameRules.h"
#include "platform/sam/SamPasswordHashes.h"
#include "serve/ChangeNote.h"
#include "serve/CommandOutput.h"
#include "serve/CsvFile.h"
#include "serve/ExportCommand.h"
#include "serve/NetApiBuffer.h"
#include "serve/UserCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace varnholt::host
{

namespace
{
// The largest file read: a million accounts' worth is far beyond it.
constexpr std::size_t kMaxFileBytes = 64u << 20;

// One row as checked: what it would make, or why not.
struct CPlannedRow
{
    std::size_t line = 0;
    std::string name;
    // A full name or comment is set as soon as its column exists, even from an empty cell; a
    // password or hash is set only from a cell with text.
    std::optional<std::string> fullName, comment, password, hash;
    // A flag whose cell is empty or whose column is missing has no entry, which differs from an
    // entry of false: ApplyRow passes on just the flags found here.
    std::map<std::string, bool> flags; // by CFlagName::name
    // First the names as typed in the cell; once CheckRow has accepted the row, the groups' own
    // names without repeats.
    std::vector<std::string> localGroups, globalGroups;
    std::string problem; // empty when the row can be applied
};

// Empty pieces are dropped, so a doubled or trailing separator adds no group and an empty cell
// gives an empty list. Names are not trimmed here.
std::vector<std::string> SplitGroups(const std::string& cell)
{
    std::vector<std::string> names;
    std::string name;
    std::istringstream parts(cell);
    while (std::getline(parts, name, kGroupSeparator))
        if (!name.empty())
            names.push_back(name);
    return names;
}

// The names of the groups of one kind, by their folded form.
NET_API_STATUS GroupKeys(EGroupScope scope, std::map<std::u16string, std::string>& keys)
{
    // Zero starts the listing at its beginning; the calls keep their place in it from round to
    // round, so it must stay outside the loop.
    DWORD_PTR resume = 0;
    for (;;)
    {
        CNetApiBuffer buffer;
        DWORD read = 0, total = 0;
        const NET_API_STATUS status =
            scope == EGroupScope::Local
                ? NetLocalGroupEnum(nullptr, 0, buffer.Out(), MAX_PREFERRED_LENGTH, &read, &total,
                                    &resume)
                : NetGroupEnum(nullptr, 0, buffer.Out(), MAX_PREFERRED_LENGTH, &read, &total,
                               &resume);
        // ERROR_MORE_DATA is a partial success: the entries delivered are valid and are stored
        // before the next round asks for more.
        if (status != NERR_Success && status != ERROR_MORE_DATA)
            return status;
        for (DWORD i = 0; i < read; ++i)
        {
            // Serves both scopes, since a level 0 record of a local group is likewise a single
            // name pointer.
            LPCWSTR name = buffer.As<GROUP_INFO_0>()[i].grpi0_name;
            keys[AccountNameKey(name)] = Utf8(name);
        }
        // The test for no entries ends the loop even if the call keeps reporting more data without
        // delivering any.
        if (status == NERR_Success || read == 0)
            return NERR_Success;
    }
}

// What the row checks share. The group maps are filled before the first check and then only read;
// the set of names grows with each row checked, so the order of rows decides which of two equal
// names is refused.
struct CImportContext
{
    const CCommandContext& command;
    std::map<std::u16string, std::string> localGroups, globalGroups;
    std::set<std::u16string> namesInFile;
};

std::string Sentence(const CImportContext& context, NET_API_STATUS status)
{
    return ResultSentence(status, context.command.session.MinPasswordLength());
}

// The cells of one record by column; the row's problem when a cell is bad.
void CheckRow(CImportContext& context, const std::vector<std::string>& header,
              const CCsvRecord& record, CPlannedRow& row)
{
    row.line = record.line;
    // The loop below indexes the cells by the header's positions, so the counts must agree before
    // it starts.
    if (record.cells.size() != header.size())
    {
        row.problem = "it has " + std::to_string(record.cells.size()) + " cells, the header " +
                      std::to_string(header.size());
        return;
    }
    for (std::size_t i = 0; i < header.size(); ++i)
    {
        const std::string& column = header[i];
        const std::string& cell = record.cells[i];
        // An empty password or hash cell counts as not given, so a file may have both columns as
        // long as each row fills at most one of them.
        if (column == "name")
            row.name = cell;
        else if (column == "full name")
            row.fullName = cell;
        else if (column == "comment")
            row.comment = cell;
        else if (column == kPasswordColumn && !cell.empty())
            row.password = cell;
        else if (column == kHashColumn && !cell.empty())
            row.hash = cell;
        else if (column == "local groups")
            row.localGroups = SplitGroups(cell);
        else if (column == "global groups")
            row.globalGroups = SplitGroups(cell);
        // Runs for every column, but a column that is no flag matches nothing here. A bad cell
        // does not end the loop, so with two bad flag cells the later one is reported.
        for (const CFlagName& flag : kUserFlagNames)
        {
            if (column != flag.name || cell.empty())
                continue;
            std::optional<bool> on = YesNo(cell);
            if (on)
            {
                row.flags[flag.name] = *on;
                continue;
            }
            row.problem = "\"" + column;
            row.problem += "\" is \"" + cell;
            row.problem += "\", not yes or no";
        }
    }
    // Tested only after all cells are read, so that the report can give the row's name even when
    // its column stands to the right of the bad cell.
    if (!row.problem.empty())
        return;
    const std::u16string wide = Wide(row.name);
    if (!IsValidAccountName(wide))
    {
        row.problem = Sentence(context, NERR_BadUsername);
        return;
    }
    // The name is recorded before the checks that follow, so a row refused further down still
    // claims it: if the first "anna" names an unknown group, a second "anna" is refused as a
    // repeat all the same.
    if (!context.namesInFile.insert(AccountNameKey(wide)).second)
    {
        row.problem = "the name comes twice in the file";
        return;
    }
    CNetApiBuffer existing;
    const NET_API_STATUS found = NetUserGetInfo(nullptr, wide.c_str(), 0, existing.Out());
    if (found == NERR_Success)
    {
        row.problem = Sentence(context, NERR_UserExists);
        return;
    }
    // Not found is the one answer that lets the row go on. Any other failure leaves open whether
    // the name is free, so it refuses the row.
    if (found != NERR_UserNotFound)
    {
        row.problem = Sentence(context, found);
        return;
    }
    // Accounts and groups share one space of names, so a group of either kind blocks the name.
    const std::u16string key = AccountNameKey(wide);
    if (context.localGroups.count(key) || context.globalGroups.count(key))
    {
        row.problem = Sentence(context, NERR_GroupExists);
        return;
    }
    // The first reason that applies is the one reported. ApplyRow writes a hash through the path
    // of the session's store, hence the demand for the embedded database. The length of a password
    // is counted on the wide text, not in bytes: "pässwort" counts 8, though it takes 9 bytes in
    // UTF-8. Without a known minimum the length is not checked here.
    if (row.password && row.hash)
        row.problem = "it gives both a password and a password hash";
    else if (row.hash && !context.command.session.IsEmbedded())
        row.problem = "a password hash imports only into the embedded database";
    else if (row.hash && !IsStorableHash(*row.hash))
        row.problem = "the password hash is not a yescrypt hash of /etc/shadow ($y$...)";
    else if (row.password && context.command.session.MinPasswordLength() &&
             Wide(*row.password).size() < *context.command.session.MinPasswordLength())
        row.problem = Sentence(context, NERR_PasswordTooShort);
    if (!row.problem.empty())
        return;
    // The tuples hold pointers, so the row's own lists are replaced at the end of each round. An
    // unknown group returns at once.
    for (auto [groups, known, kind] :
         {std::make_tuple(&row.localGroups, &context.localGroups, "local"),
          std::make_tuple(&row.globalGroups, &context.globalGroups, "global")})
    {
        // By the group's own name, each once: a group named twice (in any
        // letter case) is one membership.
        std::vector<std::string> named;
        std::set<std::u16string> seen;
        for (const std::string& group : *groups)
        {
            auto match = known->find(AccountNameKey(Wide(group)));
            if (match == known->end())
            {
                row.problem = std::string("there is no ") + kind + " group \"" + group + "\"";
                return;
            }
            // With a group "Staff" in the database, the cells "staff" and "STAFF" find the same
            // entry: the first adds "Staff", the second finds its key already seen and adds
            // nothing.
            if (seen.insert(match->first).second)
                named.push_back(match->second);
        }
        *groups = std::move(named);
    }
}

// Describes a row that CheckRow accepted, local groups before global ones, for example "create
// anna, member of Staff, Sales, with a password". It tells that there is a password or hash but
// does not print it.
std::string Plan(const CPlannedRow& row)
{
    std::string text = "create " + row.name;
    std::vector<std::string> groups = row.localGroups;
    groups.insert(groups.end(), row.globalGroups.begin(), row.globalGroups.end());
    if (!groups.empty())
    {
        text += ", member of ";
        for (std::size_t i = 0; i < groups.size(); ++i)
            text += (i ? ", " : "") + groups[i];
    }
    if (row.password)
        text += ", with a password";
    else if (row.hash)
        text += ", with its password hash";
    return text;
}

// The groups the account belongs to directly now, by folded name.
std::set<std::u16string> CurrentGroups(const std::u16string& user, EGroupScope scope)
{
    CNetApiBuffer buffer;
    DWORD read = 0, total = 0;
    // Flags of 0 ask for direct memberships alone. If local groups reached through a global group
    // were listed too, Join would skip a membership the row asks for.
    const NET_API_STATUS status =
        scope == EGroupScope::Local
            ? NetUserGetLocalGroups(nullptr, user.c_str(), 0, 0, buffer.Out(), MAX_PREFERRED_LENGTH,
                                    &read, &total)
            : NetUserGetGroups(nullptr, user.c_str(), 0, buffer.Out(), MAX_PREFERRED_LENGTH, &read,
                               &total);
    // Stays empty when the query failed; Join then takes no group as present and tries to add them
    // all.
    std::set<std::u16string> keys;
    for (DWORD i = 0; status == NERR_Success && i < read; ++i)
        keys.insert(AccountNameKey(scope == EGroupScope::Local
                                       ? buffer.As<LOCALGROUP_USERS_INFO_0>()[i].lgrui0_name
                                       : buffer.As<GROUP_USERS_INFO_0>()[i].grui0_name));
    return keys;
}

// Groups the account is already in are skipped, because adding a member twice is an error and
// ApplyRow would answer it by deleting the account. Stops at the first failure and leaves the
// groups joined so far to that deletion.
NET_API_STATUS Join(const std::u16string& user, const std::vector<std::string>& groups,
                    EGroupScope scope)
{
    const std::set<std::u16string> present = CurrentGroups(user, scope);
    for (const std::string& group : groups)
    {
        const std::u16string wideGroup = Wide(group);
        if (present.count(AccountNameKey(wideGroup)))
            continue;
        // The record wants a pointer to writable text, which the const parameter cannot give.
        std::u16string member = user;
        LOCALGROUP_MEMBERS_INFO_3 info{member.data()};
        const NET_API_STATUS status =
            scope == EGroupScope::Local
                ? NetLocalGroupAddMembers(nullptr, wideGroup.c_str(), 3,
                                          reinterpret_cast<LPBYTE>(&info), 1)
                : NetGroupAddUser(nullptr, wideGroup.c_str(), user.c_str());
        if (status)
            return status;
    }
    return NERR_Success;
}

// Makes the row's account with its fields, password and groups. On a
// failure after the account was made it is deleted again, which takes its
// memberships along.
NET_API_STATUS ApplyRow(const CImportContext& context, const CPlannedRow& row)
{
    // The record below points into these strings, so they must live, unchanged, until NetUserAdd
    // has returned.
    std::u16string name = Wide(row.name);
    std::u16string fullName = Wide(row.fullName.value_or(""));
    std::u16string comment = Wide(row.comment.value_or(""));
    std::u16string password = Wide(row.password.value_or(""));
    USER_INFO_3 user{};
    user.usri3_name = name.data();
    user.usri3_priv = USER_PRIV_USER;
    user.usri3_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
    user.usri3_acct_expires = TIMEQ_FOREVER;
    user.usri3_max_storage = USER_MAXSTORAGE_UNLIMITED;
    user.usri3_full_name = fullName.data();
    user.usri3_comment = comment.data();
    if (row.password)
        user.usri3_password = password.data();
    // "Must change" waits for the hash: setting a hash clears it.
    for (const CFlagName& flag : kUserFlagNames)
    {
        // A flag without an entry keeps the value set above, while an entry of false is still
        // handed on.
        auto given = row.flags.find(flag.name);
        if (given == row.flags.end() || (row.hash && std::strcmp(flag.name, "must change") == 0))
            continue;
        SetUserFlag(user, flag, given->second);
    }
    // The count comes first because at() throws for a missing key.
    const bool mustChange = row.flags.count("must change") && row.flags.at("must change");
    NET_API_STATUS status = NetUserAdd(nullptr, 3, reinterpret_cast<LPBYTE>(&user), nullptr);
    // Wiped before the status is tested, so that a failed creation clears this copy too. The
    // record still points here and must not be used for another call.
    std::fill(password.begin(), password.end(), u'\0');
    // Must return without reaching the deletion at the end: if the name was taken since the check,
    // that would delete an account this row did not make.
    if (status)
        return status;
    if (row.hash)
    {
        CSamSettings settings;
        status =
            SetSamPasswordHash(context.command.session.Store().path, settings, name, *row.hash);
        if (!status && mustChange)
        {
            // The full record is read and written back with one field changed, so the others keep
            // their values. The copy's strings still lie in the buffer, which therefore has to
            // outlive the NetUserSetInfo call.
            CNetApiBuffer buffer;
            status = NetUserGetInfo(nullptr, name.c_str(), 3, buffer.Out());
            if (!status)
            {
                USER_INFO_3 again = *buffer.As<USER_INFO_3>();
                again.usri3_password_expired = 1;
                status = NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&again),
                                        nullptr);
            }
        }
    }
    // From here a step runs only if all before it succeeded, so the status stays that of the first
    // failure.
    if (!status)
        status = Join(name, row.localGroups, EGroupScope::Local);
    if (!status)
        status = Join(name, row.globalGroups, EGroupScope::Global);
    // The result of the deletion is not taken over; the caller gets the reason why the row failed.
    if (status)
        NetUserDel(nullptr, name.c_str());
    return status;
}

// Returns nothing and fills the problem on failure; an empty file is no failure and gives an empty
// text.
std::optional<std::string> ReadFile(const std::string& path, std::string& problem)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        problem = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char chunk[65536];
    // The last, short read fails but still delivers bytes, which the count catches. A file of
    // 70000 bytes gives 65536, then 4464 from a failed read, then 0, which ends the loop.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0)
    {
        text.append(chunk, static_cast<std::size_t>(file.gcount()));
        // A file of exactly 64 MiB passes. Testing inside the loop stops the reading at most one
        // chunk past the limit.
        if (text.size() > kMaxFileBytes)
        {
            problem = path + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
            return std::nullopt;
        }
    }
    // The normal end of a file also sets the fail state; only bad() tells a real read error from
    // it.
    if (file.bad())
    {
        problem = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return text;
}

// Compares exactly, letter case included, so "Name" is not taken for "name".
bool KnownColumn(const std::string& column)
{
    for (const char* known : kAccountColumns)
        if (column == known)
            return true;
    return column == kPasswordColumn || column == kHashColumn;
}
} // namespace

// Needs one positional argument, the path. Returns the usage code when the file or its header is
// unfit, the result of Fail when the groups cannot be listed, the rejected code when at least one
// row was refused or failed, and otherwise 0.
int RunImportCommand(const CCommandContext& command)
{
    const std::string& path = command.args.positional[0];
    constexpr int kUsage = static_cast<int>(EAccountExit::Usage);
    std::string problem;
    std::optional<std::string> text = ReadFile(path, problem);
    std::optional<std::vector<CCsvRecord>> records;
    if (text)
        records = ParseCsv(*text, problem);
    // The text may hold passwords. It is cleared before the result of the parse is looked at, so a
    // malformed file is wiped as well.
    if (text)
        std::fill(text->begin(), text->end(), '\0');
    if (!records)
    {
        // Messages from ReadFile begin with the path already; it is put in front of those that do
        // not.
        command.err << "varnholt: " << (problem.rfind(path, 0) == 0 ? "" : path + ": ") << problem
                    << "\n";
        return kUsage;
    }
    if (records->empty())
    {
        command.err << "varnholt: " << path << ": no header row\n";
        return kUsage;
    }
    const std::vector<std::string> header = records->front().cells;
    // CheckRow passes over a column it does not know, so a misspelt one has to stop the import
    // here or its cells would be lost without a word.
    for (const std::string& column : header)
        if (!KnownColumn(column))
        {
            command.err << "varnholt: " << path << ": unknown column \"" << column << "\"\n";
            return kUsage;
        }
    if (std::find(header.begin(), header.end(), "name") == header.end())
    {
        command.err << "varnholt: " << path << ": no \"name\" column\n";
        return kUsage;
    }

    CImportContext context{command, {}, {}, {}};
    if (NET_API_STATUS status = GroupKeys(EGroupScope::Local, context.localGroups))
        return command.Fail("list the groups", status);
    if (NET_API_STATUS status = GroupKeys(EGroupScope::Global, context.globalGroups))
        return command.Fail("list the groups", status);

    const bool apply = command.args.Has("--apply");
    // Record 0 is the header, so record i belongs to row i - 1. The test for an empty file above
    // keeps the subtraction from wrapping; a file with just a header gives no rows and ends with
    // 0.
    std::vector<CPlannedRow> rows(records->size() - 1);
    std::size_t rejected = 0;
    for (std::size_t i = 1; i < records->size(); ++i)
    {
        CheckRow(context, header, (*records)[i], rows[i - 1]);
        const CPlannedRow& row = rows[i - 1];
        // Applied, a row's own report follows; the plan is for a dry run.
        if (!row.problem.empty())
            command.out << "line " << row.line << ": refused, " << Printable(row.name) << ": "
                        << Printable(row.problem) << "\n";
        else if (!apply)
            command.out << "line " << row.line << ": " << Plan(row) << "\n";
        rejected += row.problem.empty() ? 0 : 1;
    }
    // The dry run ends here, before the first change. With 5 rows and 2 refused it prints "3 of 5
    // rows can be applied" and returns the rejected code.
    if (!apply)
    {
        command.out << rows.size() - rejected << " of " << rows.size()
                    << " rows can be applied; nothing changed (--apply applies them)\n";
        return rejected ? static_cast<int>(EAccountExit::RowsRejected) : 0;
    }

    std::size_t applied = 0;
    for (CPlannedRow& row : rows)
    {
        if (!row.problem.empty())
            continue;
        const NET_API_STATUS status = ApplyRow(context, row);
        // Noted whether the row succeeded or failed, with its status; rows refused by the check
        // never get here.
        NoteChange({command.session.Actor(), "import", row.name, status});
        if (status)
        {
            // Filling the problem puts a failed row into the closing list beside the refused ones.
            row.problem = Sentence(context, status);
            ++rejected;
            command.out << "line " << row.line << ": " << row.name
                        << " failed, nothing of it kept: " << row.problem << "\n";
            continue;
        }
        ++applied;
        command.out << "line " << row.line << ": " << row.name << " created\n";
    }
    // Each row ends up either applied or rejected: of 5 rows with 2 refused and 1 failed, 2 are
    // applied and 3 rejected.
    command.out << applied << " of " << rows.size() << " rows applied\n";
    for (const CPlannedRow& row : rows)
        if (!row.problem.empty())
            command.out << "not applied: line " << row.line << " (" << Printable(row.name)
                        << "): " << Printable(row.problem) << "\n";
    return rejected ? static_cast<int>(EAccountExit::RowsRejected) : 0;
}

} // namespace varnholt::host
