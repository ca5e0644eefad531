// What the machine's accounts backend reads and what it lets through, without
// root: the parsers of the account files, of login.defs, of pam_faillock's
// configuration and tallies, the checks of names and values, the helper's
// wire format, and the backend's options on the command line.
#include "platform/system/SystemFiles.h"

#include "platform/system/HelperWire.h"
#include "platform/system/SystemValues.h"
#include "serve/CommandLine.h"

#include <cstring>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace
{

TEST(SystemFiles, PasswdLinesOfLocalAccountsOnly)
{
    // Of the eight lines only root's and ann's are entries. The others start with + or - (NIS),
    // have fewer than seven fields, hold a uid that is only partly a number, lack a name or are
    // blank. Ann's line ends in a carriage return and a line feed, and neither may stay in the
    // shell.
    const auto entries = ParsePasswd("root:x:0:0:root:/root:/bin/bash\n"
                                     "+nisuser::::::\n"
                                     "-@netgroup::::::\n"
                                     "ann:x:1000:1000:Ann Lee,,,,Payroll:/home/ann:/bin/sh\r\n"
                                     "short:x:1001:1001\n"
                                     "baduid:x:1x:1001:::\n"
                                     ":x:1002:1002:::\n"
                                     "\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "root");
    EXPECT_EQ(entries[1].name, "ann");
    EXPECT_EQ(entries[1].uid, 1000u);
    EXPECT_EQ(entries[1].gecos, "Ann Lee,,,,Payroll");
    EXPECT_EQ(entries[1].shell, "/bin/sh");
}

TEST(SystemFiles, ShadowFieldsLeftEmptyAreAbsent)
{
    // Bob's last change is a written 0, which shadow uses to demand a new password at the next
    // logon, so it must stay distinct from his empty minDays. The third line has four fields
    // instead of nine and is dropped.
    const auto entries = ParseShadow("ann:$y$j9T$abc:19000:0:99999:7:::\n"
                                     "bob:!:0::::::\n"
                                     "broken:x:1:2\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].lastChange, 19000);
    EXPECT_EQ(entries[0].maxDays, 99999);
    EXPECT_FALSE(entries[0].expire);
    EXPECT_EQ(entries[1].lastChange, 0);
    EXPECT_FALSE(entries[1].minDays);
}

TEST(SystemFiles, GroupsAndTheirMembers)
{
    // An empty member list must give no members rather than one with an empty name. The group
    // without a gid is dropped.
    const auto groups = ParseGroups("sudo:x:27:ann,bob\nstaff:x:1005:\nbad:x::\n");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].members, (std::vector<std::string>{"ann", "bob"}));
    EXPECT_TRUE(groups[1].members.empty());
}

TEST(SystemFiles, LoginDefsAndFaillockSettings)
{
    // Tabs, spaces or a mix of them separate key and value, and the commented UID_MIN must not win
    // over the real one.
    const CLoginDefs defs = ParseLoginDefs("# UID_MIN 5\nUID_MIN\t\t 2000\nUID_MAX 3000\n"
                                           "PASS_MAX_DAYS\t90\nPASS_MIN_LEN  10\nGID_MIN -4\n");
    EXPECT_EQ(defs.uidMin, 2000u);
    EXPECT_EQ(defs.uidMax, 3000u);
    EXPECT_EQ(defs.gidMin, 1000u); // a negative value is not taken
    EXPECT_EQ(defs.passMaxDays, 90);
    EXPECT_EQ(defs.passMinLen, 10u);

    // Spaces around the equals sign are optional. The last dir is relative and is passed over, so
    // the earlier absolute one stays although it comes first.
    const CFaillockConfig config =
        ParseFaillockConfig("# dir = /x\n dir = /tmp/tally \ndeny=5\nunlock_time = never\n"
                            "fail_interval = 60\ndir = relative\n");
    EXPECT_EQ(config.dir, "/tmp/tally");
    EXPECT_EQ(config.deny, 5u);
    // Zero stands for never here, not for a lock that ends at once.
    EXPECT_EQ(config.unlockTime, 0);
    EXPECT_EQ(config.failInterval, 60);
}

// Builds one 64-byte tally record as pam_faillock stores it, with the status at byte 54 and the
// time at byte 56, both in the machine's own byte order and the rest zero.
std::string TallyRecord(std::uint16_t status, std::uint64_t time)
{
    std::string record(64, '\0');
    std::memcpy(record.data() + 54, &status, sizeof status);
    std::memcpy(record.data() + 56, &time, sizeof time);
    return record;
}

TEST(SystemFiles, FaillockTalliesCountValidRecentFailures)
{
    CFaillockConfig config;
    config.deny = 3;
    config.failInterval = 900;
    config.unlockTime = 600;
    // A fixed clock makes the ages below exact to the second.
    const std::int64_t now = 1'000'000;
    struct CCase
    {
        const char* what;
        std::string bytes;
        unsigned failures;
        bool locked;
    };
    const std::string recent = TallyRecord(1, now - 10);
    // A record counts when its status is 1 and it lies within the 900 seconds of failInterval, so
    // one aged 901 is left out. The failures aged 700, 700 and 650 all count and reach deny, but
    // the newest is older than the 600 seconds of unlockTime, so the account is open again. Of the
    // torn input only the two whole records count, not the 30 bytes after them.
    const CCase cases[] = {
        {"none", "", 0, false},
        {"two", recent + recent, 2, false},
        {"three", recent + recent + recent, 3, true},
        {"an invalid record", recent + recent + TallyRecord(0, now - 5), 2, false},
        {"one too old", recent + recent + TallyRecord(1, now - 901), 2, false},
        {"locked long ago",
         std::string(TallyRecord(1, now - 700)) + TallyRecord(1, now - 700) +
             TallyRecord(1, now - 650),
         3, false},
        {"a torn record", recent + recent + recent.substr(0, 30), 2, false},
    };
    for (const CCase& c : cases)
    {
        const CFaillockTally tally = ParseFaillockTally(config, c.bytes, now);
        EXPECT_EQ(tally.failures, c.failures) << c.what;
        EXPECT_EQ(tally.lockedOut, c.locked) << c.what;
    }
}

TEST(SystemValues, NamesTheShadowToolsTake)
{
    // A dollar sign is taken only at the end and after another character. A leading hyphen would
    // read as an option to the tools, an all-digit name could pass for a uid, and colon and comma
    // separate fields in the account files. The last two names have 32 and 33 characters, on
    // either side of the limit.
    const std::pair<const char*, bool> cases[] = {
        {"ann", true},
        {"Ann.Lee_2", true},
        {"host$", true},
        {"a-b", true},
        {"", false},
        {"-rf", false},
        {"123", false},
        {".", false},
        {"..", false},
        {"a b", false},
        {"a:b", false},
        {"a,b", false},
        {"\xc3\xa9", false},
        {"a$b", false},
        {"$", false},
        {"a\nb", false},
        {"abcdefghijabcdefghijabcdefghijab", true},
        {"abcdefghijabcdefghijabcdefghijabc", false},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(IsSystemAccountName(name), valid) << name;
}

TEST(SystemValues, GecosFieldsAndPasswords)
{
    // Colon and comma would split the passwd line or its gecos subfields. Bytes c2 85 are the
    // control character U+0085, and a lone c3 is a cut-off sequence. The overlong forms must fail
    // because a lax decoder would see a plain character in them: c0 ba gives 0x3a, a colon. The
    // final two, U+0800 and U+10000, are the smallest values that properly need three and four
    // bytes.
    const std::pair<std::string, bool> gecos[] = {
        {"Ann Lee", true},       {"", true},
        {"\xc3\x89ric", true},   {"a:b", false},
        {"a,b", false},          {"a=b", false},
        {"line\nbreak", false},  {"tab\t", false},
        {"\x7f", false},         {"\xc2\x85", false},
        {"\xc3", false},         {std::string(256, 'a'), false},
        {"\xc0\xba", false},     {"\xc1\xbc", false},
        {"\xe0\x80\xbc", false}, {"\xf0\x80\x80\xba", false},
        {"\xe0\xa0\x80", true},  {"\xf0\x90\x80\x80", true},
    };
    for (const auto& [value, valid] : gecos)
        EXPECT_EQ(IsGecosValue(value), valid) << value;
    EXPECT_TRUE(IsPasswordLine("p:a,s=s w0rd"));
    // chpasswd reads one account per line, so this password would carry a second line that sets
    // root's. Colons are fine, as only the first one on a line separates name from password.
    EXPECT_FALSE(IsPasswordLine("one\nroot:new"));
    // The explicit length keeps the zero byte in the string; without it the value would end after
    // "nul" and be a valid password.
    EXPECT_FALSE(IsPasswordLine(std::string("nul\0", 4)));
    EXPECT_EQ(Utf16FromUtf8(Utf8FromUtf16(u"\u00c9ric \U0001F600")), u"\u00c9ric \U0001F600");
    // What the tools are given: a lone surrogate cannot be written as UTF-8
    // and becomes U+FFFD, never bytes that would decode to something else.
    const struct
    {
        std::u16string text;
        std::string bytes;
    } encoded[] = {
        {u"ann", "ann"},
        {u"\u00c9", "\xc3\x89"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xef\xbf\xbdx"},
        {u"x" + std::u16string(1, char16_t(0xDE00)), "x\xef\xbf\xbd"},
    };
    for (const auto& [text, bytes] : encoded)
        EXPECT_EQ(Utf8FromUtf16(text), bytes) << bytes;
}

TEST(HelperWire, RecordsSurviveTheTripAndBrokenFramesAreRefused)
{
    CUserRecord user;
    user.resumeKey = 1001;
    user.name = u"ann";
    user.fullName = u"Ann \u00c9";
    user.flags = UF_SCRIPT | UF_LOCKOUT;
    user.passwordExpired = 1;
    user.logonHours[3] = 0x0F;
    CWireOut out;
    WriteUser(out, user);
    CUserChanges changes;
    // Present but empty, which clears the comment, whereas fullName is never set and must come
    // back absent, meaning unchanged.
    changes.comment = u"";
    changes.flags = UF_ACCOUNTDISABLE;
    changes.password = CSecret(u"secret");
    WriteChanges(out, changes);
    // Both records share one buffer without a name for either, so they have to be read in the
    // order they were written.
    CWireIn in(out.Bytes());
    const CUserRecord back = ReadUser(in);
    const CUserChanges changesBack = ReadChanges(in);
    ASSERT_TRUE(in.AtEnd());
    EXPECT_EQ(back.name, user.name);
    EXPECT_EQ(back.fullName, user.fullName);
    EXPECT_EQ(back.flags, user.flags);
    EXPECT_EQ(back.logonHours, user.logonHours);
    EXPECT_EQ(changesBack.comment, u"");
    EXPECT_FALSE(changesBack.fullName);
    EXPECT_EQ(changesBack.password->View(), u"secret");

    const std::string& bytes = out.Bytes();
    std::string hugeText(4, '\xff');
    std::string badOptional = bytes;
    // The password is the last thing written: six units of two bytes, a four-byte length before
    // them and a four-byte presence mark before that, so the mark starts 20 bytes from the end. It
    // becomes 2, which is neither absent nor present. Anything written after the password would
    // shift this offset.
    badOptional.replace(bytes.size() - 4 - 6 * 2 - 4, 4, std::string("\x02\0\0\0", 4));
    for (const std::string& broken : {bytes.substr(0, bytes.size() - 1), hugeText, badOptional})
    {
        // The reads themselves report nothing about a broken frame; the failure shows in AtEnd, so
        // a reader has to ask it before using the records.
        CWireIn bad(broken);
        ReadUser(bad);
        ReadChanges(bad);
        EXPECT_FALSE(bad.AtEnd());
    }
}

TEST(SystemOptions, TheCommandLineChoosesTheMachinesAccounts)
{
    using namespace varnholt::host;
    // One option takes its value as the next argument and the other after an equals sign; both
    // forms must end up under the same kind of key.
    const auto given =
        ParseCommandLine({"serve", "--system", "--admin-group", "wheel", "--user=www-data"});
    const auto* options = std::get_if<CServeOptions>(&given);
    ASSERT_NE(options, nullptr);
    ASSERT_NE(options->store.registeredBackend, nullptr);
    EXPECT_EQ(options->store.backendValues.at("--admin-group"), "wheel");
    EXPECT_EQ(options->store.backendValues.at("--user"), "www-data");

    const std::pair<std::vector<std::string>, const char*> refused[] = {
        {{"serve", "--admin-group", "wheel"}, "--admin-group goes with --system"},
        {{"serve", "--system", "--store", "x.db"}, "--system serves this machine's own accounts"},
        {{"serve", "--system", "--samba", "dc"}, "--system serves"},
        {{"serve", "--system=yes"}, "--system takes no value"},
        {{"serve", "--system", "--admin-group", "-x"}, "--admin-group wants a local name"},
        {{"serve", "--system", "--user", "a b"}, "--user wants a local name"},
        {{"policy", "show", "--system"}, "policy works on the embedded database only"},
        {{"backup", "copy.db", "--system"}, "backup works on the embedded database only"},
    };
    for (const auto& [args, message] : refused)
    {
        const auto parsed = ParseCommandLine(args);
        const auto* error = std::get_if<CCommandLineError>(&parsed);
        ASSERT_NE(error, nullptr) << args[1];
        // Position 0 means that the message begins with the expected text, so an entry may give
        // just its opening words.
        EXPECT_EQ(error->message.find(message), 0u) << error->message;
    }
    EXPECT_NE(UsageText().find("  --system              serve this machine's own accounts"),
              std::string::npos);
}

TEST(SystemOptions, TheConfigurationFileTakesThemAsKeys)
{
    using namespace varnholt::host;
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/varnholt-system-config-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // Keys are the option names without their hyphens. Here system takes a yes, although
    // --system=yes is refused on the command line.
    const std::string text = "system = yes\nadmin-group = wheel\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    // The file is read during this call, so it can be removed before the result is examined.
    const auto given = ParseCommandLine({"serve", "--config", path});
    ::unlink(path);
    const auto* options = std::get_if<CServeOptions>(&given);
    // The streamed message is evaluated only when the assertion fails, so std::get does not throw
    // on a successful parse.
    ASSERT_NE(options, nullptr) << std::get<CCommandLineError>(given).message;
    ASSERT_NE(options->store.registeredBackend, nullptr);
    // Values from the file are stored under the same hyphenated keys as those from the command
    // line.
    EXPECT_EQ(options->store.backendValues.at("--admin-group"), "wheel");
}

} // namespace
