/*
 * Keeps one table of the settings that can be given both as a command-line flag and as an Apache
 * directive, and derives the help texts, names and messages of both hosts from it. The rows hold
 * no default values or ranges, only the marks {default}, {low} and {high}; FilledIn replaces these
 * when a text is asked for, with values from PolicySettingFacts or a default-constructed
 * CStoreOptions. The help thus follows the values in the code. Nothing here changes after start:
 * the functions only read the table and build new strings.
 */
#include "host/SettingTable.h"

#include <algorithm>
#include <vector>

namespace varnholt::host
{

namespace
{

// Help begins here in the usage text; the policy's three line up with the
// longest of them.
constexpr unsigned kHelpColumn = 24;
// The longest of the three, "  --min-password-length N", takes 25 characters, and two blanks bring
// its help to column 27.
constexpr unsigned kPolicyHelpColumn = 27;

// The order of the rows is the order of the usage lines and of the names in messages. A line feed
// in usage starts a new help line, which UsageLines indents, so the texts carry no indentation of
// their own. defaultWords shows only where DefaultValue has nothing to give, hence the empty ones
// on rows whose default is computed. {low} and {high} are filled in only for settings that
// PolicySettingFacts knows; in another row they would show as they stand.
const CSharedSetting kSharedSettings[] = {
    {.setting = EStoreSetting::Path,
     .flag = "--store",
     .directive = "VarnholtStore",
     .argument = "PATH",
     .isPath = true,
     .embeddedOnly = true,
     .usageColumn = kHelpColumn,
     .usage = "the account database ({default}); serve creates it\n"
              "when missing, with the Administrator's password in\n"
              "PATH.admin-password",
     .directiveHelp = "the embedded account database; made at start when missing",
     .defaultWords = "none"},
    {.setting = EStoreSetting::MinPasswordLength,
     .flag = "--min-password-length",
     .directive = "VarnholtMinPasswordLength",
     .argument = "N",
     .isPath = false,
     .embeddedOnly = true,
     .usageColumn = kPolicyHelpColumn,
     .usage = "shortest password accepted, {low} to {high} ({default})",
     .directiveHelp =
         "the shortest password a new embedded database accepts, {low} to {high} ({default})",
     .defaultWords = ""},
    {.setting = EStoreSetting::LockoutThreshold,
     .flag = "--lockout-threshold",
     .directive = "VarnholtLockoutThreshold",
     .argument = "N",
     .isPath = false,
     .embeddedOnly = true,
     .usageColumn = kPolicyHelpColumn,
     .usage = "bad passwords in a row that lock an account (0: never)",
     .directiveHelp =
         "bad passwords in a row that lock an account of a new embedded database (0: never)",
     .defaultWords = ""},
    {.setting = EStoreSetting::LockoutMinutes,
     .flag = "--lockout-minutes",
     .directive = "VarnholtLockoutMinutes",
     .argument = "N",
     .isPath = false,
     .embeddedOnly = true,
     .usageColumn = kPolicyHelpColumn,
     .usage = "how long a lock-out lasts, {low} to {high} ({default})\n"
              "These three are the policy of a new database. The\n"
              "database keeps its policy for every program that opens\n"
              "it: on an existing one they count only for policy set",
     .directiveHelp = "how many minutes a lock-out lasts in a new embedded database ({default})",
     .defaultWords = ""},
    {.setting = EStoreSetting::SambaServer,
     .flag = "--samba",
     .directive = "VarnholtSamba",
     .argument = "SERVER",
     .isPath = false,
     .embeddedOnly = false,
     .usageColumn = kHelpColumn,
     .usage = "serve a Samba domain's accounts instead, through the\n"
              "domain controller SERVER (needs /etc/samba/smb.conf);\n"
              "every request acts with its logged-on account's rights",
     .directiveHelp =
         "a Samba domain controller whose accounts to serve instead of the embedded database",
     .defaultWords = "none"},
    {.setting = EStoreSetting::SambaWorkgroup,
     .flag = "--samba-workgroup",
     .directive = "VarnholtSambaWorkgroup",
     .argument = "W",
     .isPath = false,
     .embeddedOnly = false,
     .usageColumn = kHelpColumn,
     .usage = "the domain's NetBIOS name ({default})",
     .directiveHelp = "the Samba domain's NetBIOS name (that of /etc/samba/smb.conf)",
     .defaultWords = "that of smb.conf"},
    {.setting = EStoreSetting::CodePage,
     .flag = "--code-page",
     .directive = "VarnholtCodePage",
     .argument = "NAME",
     .isPath = false,
     .embeddedOnly = false,
     .usageColumn = kHelpColumn,
     .usage = "the pages' code page, utf-8 or windows-1252 ({default});\n"
              "utf-8 shows every name as typed, windows-1252 is one\n"
              "byte a character, for clients that need it",
     .directiveHelp = "the pages' code page: utf-8 or windows-1252 ({default})",
     .defaultWords = ""},
    {.setting = EStoreSetting::AuditLog,
     .flag = "--audit-log",
     .directive = "VarnholtAuditLog",
     .argument = "FILE",
     .isPath = true,
     .embeddedOnly = false,
     .usageColumn = kHelpColumn,
     .usage = "append a line for every change of an account to FILE\n"
              "(who, from where, what, to whom, the result; SIGHUP\n"
              "opens FILE anew)",
     .directiveHelp = "a file to append a line to for every change of an account",
     .defaultWords = "none"},
    {.setting = EStoreSetting::AuditSyslog,
     .flag = "--audit-syslog",
     .directive = "VarnholtAuditSyslog",
     .argument = "SOCKET",
     .isPath = false,
     .embeddedOnly = false,
     .usageColumn = kHelpColumn,
     .usage = "the system log's socket that the audit lines also go\n"
              "to, as varnholt-audit ({default}; off: none)",
     .directiveHelp = "the system log's socket that the audit lines also go to ({default}; off: "
                      "none)",
     .defaultWords = ""},
    {.setting = EStoreSetting::PageCacheBytes,
     .flag = "--page-cache-bytes",
     .directive = "VarnholtPageCacheBytes",
     .argument = "N",
     .isPath = false,
     .embeddedOnly = false,
     .usageColumn = kHelpColumn,
     .usage = "bytes of whole pages (the lists, the detail pages, the\n"
              "main menu) kept until the next change of the database\n"
              "({default}; 0: none; never for a Samba domain)",
     .directiveHelp = "bytes of whole pages kept until the next change of the embedded database "
                      "({default}; 0: none)",
     .defaultWords = ""},
};

// Catches a row left out or added without its counterpart in the count, but not a setting listed
// twice: FindSharedSetting would return the first of the two.
static_assert(std::size(kSharedSettings) == kSharedSettingCount);

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text. UsageLines replaces "\n" by a text that itself
    // begins with "\n", and a search from the same place would find it again without end. For the
    // same reason from must not be empty, as an empty text is found everywhere.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The row's text with its default and range written in.
std::string FilledIn(const CSharedSetting& row, const char* text, EHostNames host)
{
    std::string filled = text;
    ReplaceAll(filled, "{default}", DefaultText(row, host));
    // Settings outside the policy have no range, so their texts pass with only the default written
    // in.
    if (const auto facts = PolicySettingFacts(row.setting))
    {
        ReplaceAll(filled, "{low}", std::to_string(facts->low));
        ReplaceAll(filled, "{high}", std::to_string(facts->high));
    }
    return filled;
}

// "A, B and C".
std::string InWords(const std::vector<std::string>& names)
{
    std::string words;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // Of three names, the second is preceded by ", " and the third by " and "; two names are
        // joined by " and " alone, a single one stands bare and an empty list gives "".
        if (i > 0)
            words += i + 1 == names.size() ? " and " : ", ";
        words += names[i];
    }
    return words;
}

// Collects the names of the rows that the predicate accepts, in table order and in the given
// host's spelling, and joins them as words.
template <typename Predicate> std::string NamesOf(EHostNames host, Predicate wanted)
{
    std::vector<std::string> names;
    for (const CSharedSetting& row : kSharedSettings)
    {
        if (wanted(row))
            names.emplace_back(NameOf(row, host));
    }
    return InWords(names);
}

} // namespace

// The view and the pointers from FindSharedSetting refer to the static table, so callers may keep
// them for as long as the program runs.
std::span<const CSharedSetting> SharedSettings()
{
    return kSharedSettings;
}

// Null when no row has the setting; the search compares the enum value and does not rely on the
// rows standing in its order.
const CSharedSetting* FindSharedSetting(EStoreSetting setting)
{
    const auto* row =
        std::find_if(std::begin(kSharedSettings), std::end(kSharedSettings),
                     [setting](const CSharedSetting& r) { return r.setting == setting; });
    return row == std::end(kSharedSettings) ? nullptr : row;
}

// Whatever is not the command line gets the directive's name.
const char* NameOf(const CSharedSetting& row, EHostNames host)
{
    return host == EHostNames::CommandLine ? row.flag : row.directive;
}

// The value a setting has when nobody gives it, as text, or nothing when there is none to show. A
// setting that gets a default in CStoreOptions also needs a branch here, otherwise the help falls
// back to its defaultWords.
std::optional<std::string> DefaultValue(const CSharedSetting& row, EHostNames host)
{
    // The same facts supply the range in FilledIn, so a policy setting's default and limits come
    // from one source.
    if (const auto facts = PolicySettingFacts(row.setting))
        return std::to_string(facts->defaultValue);
    // Apache opens the database its configuration names, or none.
    if (row.setting == EStoreSetting::Path && host == EHostNames::CommandLine)
        return CStoreOptions{}.path;
    if (row.setting == EStoreSetting::CodePage)
        return CodePageName(CStoreOptions{}.codePage);
    if (row.setting == EStoreSetting::AuditSyslog)
        return CStoreOptions{}.auditSyslog;
    if (row.setting == EStoreSetting::PageCacheBytes)
        return std::to_string(CStoreOptions{}.pageCacheBytes);
    return std::nullopt;
}

// For the help only: the result may be words such as "none" or "that of smb.conf", which are not
// values to set. A caller that needs the value itself uses DefaultValue. For the store's path the
// command line shows the path and Apache "none".
std::string DefaultText(const CSharedSetting& row, EHostNames host)
{
    return DefaultValue(row, host).value_or(row.defaultWords);
}

std::string UsageLines()
{
    std::string lines;
    for (const CSharedSetting& row : kSharedSettings)
    {
        std::string line = std::string("  ") + row.flag + " " + row.argument;
        // Pads to the row's column but leaves at least two blanks: "  --store PATH" has 14
        // characters and gets 10, while "  --audit-syslog SOCKET" has 23, would leave only one,
        // and so gets two, its help starting at column 25. Testing the sum first also keeps the
        // unsigned subtraction from wrapping.
        line.append(line.size() + 2 > row.usageColumn ? 2 : row.usageColumn - line.size(), ' ');
        std::string help = FilledIn(row, row.usage, EHostNames::CommandLine);
        // Done after the marks are filled in, so a line feed in a filled-in value would be
        // indented too. Continuation lines start at kHelpColumn even in the policy rows, whose
        // first line starts at 27.
        ReplaceAll(help, "\n", "\n" + std::string(kHelpColumn, ' '));
        lines += line + help + "\n";
    }
    return lines;
}

// Unlike UsageLines this adds no name, padding or indentation: the result is the bare sentence for
// one directive.
std::string DirectiveHelpText(const CSharedSetting& row)
{
    return FilledIn(row, row.directiveHelp, EHostNames::Apache);
}

// Only words the complaint; whether the settings clash is for the caller to find out. On the
// command line the list reads "--store, --min-password-length, --lockout-threshold and
// --lockout-minutes", the rows marked embeddedOnly. A new row with that mark joins the message by
// itself.
std::string MixedStoreProblem(EHostNames host)
{
    // The pointer is used without a null check, which relies on the table keeping its SambaServer
    // row.
    return std::string(NameOf(*FindSharedSetting(EStoreSetting::SambaServer), host)) +
           " serves the domain's own accounts under its own policy: " +
           NamesOf(host, [](const CSharedSetting& row) { return row.embeddedOnly; }) +
           " are for the embedded database";
}

// Picks the rows by whether PolicySettingFacts knows them, not by embeddedOnly, which would bring
// in the store's path as well.
std::string PolicySettingNames(EHostNames host)
{
    return NamesOf(host, [](const CSharedSetting& row)
                   { return PolicySettingFacts(row.setting).has_value(); });
}

} // namespace varnholt::host
