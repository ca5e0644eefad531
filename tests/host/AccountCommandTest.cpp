// `varnholt user ...` and `varnholt group ...` on the embedded database,
// through the real program: what each action does, each refusal with its
// exit code and sentence, and bad command lines.
#include "platform/sam/SamDatabase.h"
#include "tests/host/AccountCommandSteps.h"
#include "tests/host/StoreAccess.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace varnholt::host::test
{
namespace
{

// Checks the account commands on an embedded database that SetUp creates anew for each test. Most
// of the work is in tables for RunSteps, whose steps each start the program once and share nothing
// but the database file, so a later step sees what an earlier one stored. Where the printed text
// is not proof enough, a test opens the same file in its own process through CStoreAccess, or
// reads the audit log. The built-in accounts and groups that the steps name, such as Administrator
// and Users, are there from the start.
class AccountCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = TemporaryPath("accounts.db");
        CSamSettings settings;
        // A low hash cost and no sync after each commit keep the many program runs short.
        // Durability does not matter for a database that TearDown removes.
        settings.hashCost = 1;
        settings.syncEveryCommit = false;
        // The administrator's password is returned here and kept, because CStoreAccess needs it to
        // open the store in the test's own process.
        m_adminPassword = CreateSamDatabase(m_store, settings);
        m_password = TemporaryPath("password");
        // The unnamed stream is destroyed at the end of the statement, so the line is written out
        // and the file closed before a program run reads it.
        std::ofstream(m_password) << "Correct-Horse-7\n";
        m_short = TemporaryPath("short");
        // Five characters, below the minimum of 8 that the refusals name.
        std::ofstream(m_short) << "short\n";
    }
    void TearDown() override
    {
        RemoveStore(m_store);
        std::remove(m_password.c_str());
        std::remove(m_short.c_str());
    }
    std::vector<std::string> Store() const { return {"--store", m_store}; }

    std::string m_store;
    std::string m_adminPassword;
    std::string m_password;
    std::string m_short;
};

TEST_F(AccountCommandTest, UserActionsAndTheirRefusals)
{
    RunSteps(
        {
            // The main path: add, show, change, password, unlock, delete.
            {{"user", "add", "alice", "--full-name", "Alice Liddell", "--new-password-file",
              m_password},
             0,
             "",
             "alice is created"},
            {{"user", "show", "alice"}, 0, "full name: Alice Liddell", ""},
            {{"user", "set", "alice", "--comment", "Accounts", "--disabled", "yes"},
             0,
             "",
             "alice is changed"},
            {{"user", "show", "alice", "--json"}, 0, "\"disabled\":true", ""},
            {{"user", "list"}, 0, "Alice Liddell", ""},
            {{"user", "list", "--json"}, 0, "\"comment\":\"Accounts\"", ""},
            // A terminal never receives a control character from a field.
            {{"user", "set", "alice", "--full-name", "Evil\x1b[2J"}, 0, "", "changed"},
            {{"user", "list"}, 0, "Evil?[2J", ""},
            {{"user", "show", "alice", "--json"}, 0, "Evil\\u001b[2J", ""},
            {{"user", "passwd", "alice", "--new-password-file", m_password},
             0,
             "",
             "the password of alice is set"},
            {{"user", "unlock", "alice"}, 0, "", "not locked out"},
            // Each refusal, in a sentence, with the exit code of its kind.
            {{"user", "add", "alice"}, 1, "", "a user of that name exists already"},
            {{"user", "add", "Administrators"}, 1, "", "a group of that name exists already"},
            {{"user", "add", "bad:name"}, 1, "", "the name is not allowed"},
            {{"user", "add", "bob", "--new-password-file", m_short},
             1,
             "",
             "the password is too short: at least 8 characters"},
            {{"user", "passwd", "alice", "--new-password-file", m_short},
             1,
             "",
             "the password is too short: at least 8 characters"},
            {{"user", "show", "nobody"}, 5, "", "there is no user of that name"},
            {{"user", "delete", "nobody"}, 5, "", "there is no user of that name"},
            {{"user", "delete", "Administrator"}, 1, "", "cannot be deleted"},
            {{"user", "set", "Administrator", "--disabled", "yes"},
             1,
             "",
             "the last administrator that can log on"},
            {{"user", "set", "alice", "--disabled", "maybe"}, 2, "", "takes yes or no"},
            {{"user", "delete", "alice"}, 0, "", "alice is deleted"},
            {{"user", "show", "alice"}, 5, "", "there is no user of that name"},
        },
        Store());
}

TEST_F(AccountCommandTest, GroupActionsAndTheirRefusals)
{
    // Operators is local and takes users and global groups; Staff is global and takes users, which
    // is why an unknown member gets a different sentence from each. Names compare without regard
    // to case: "operators" collides with Operators. carol is in Users without a step that adds
    // her. Near the end she leaves Operators and Staff is deleted, so both members of Operators
    // are gone and its JSON list is "[]".
    RunSteps(
        {
            {{"user", "add", "carol", "--new-password-file", m_password}, 0, "", "created"},
            {{"group", "add", "Operators", "--comment", "Night shift"},
             0,
             "",
             "the local group Operators is created"},
            {{"group", "add", "Staff", "--global"}, 0, "", "the global group Staff is created"},
            {{"group", "add-member", "Operators", "carol"},
             0,
             "",
             "carol is a member of Operators"},
            {{"group", "add-member", "Staff", "carol"}, 0, "", "carol is a member of Staff"},
            {{"group", "add-member", "Operators", "Staff"}, 0, "", "Staff is a member"},
            {{"group", "members", "Operators"}, 0, "\\carol", ""},
            {{"group", "show", "Operators", "--json"}, 0, "\"comment\":\"Night shift\"", ""},
            {{"group", "list", "--json"}, 0, "{\"name\":\"Staff\",\"kind\":\"global\"", ""},
            {{"user", "show", "carol"}, 0, "local groups: Users, Operators", ""},
            // Refusals.
            {{"group", "add-member", "Operators", "carol"}, 1, "", "already a member"},
            {{"group", "add-member", "Staff", "carol"}, 1, "", "already a member"},
            {{"group", "add-member", "Operators", "nobody"},
             5,
             "",
             "no user or global group of that name"},
            {{"group", "add-member", "Staff", "nobody"}, 5, "", "no user of that name"},
            {{"group", "add-member", "Nowhere", "carol"}, 5, "", "no group of that name"},
            {{"group", "remove-member", "Guests", "carol"}, 1, "", "not a member"},
            {{"group", "remove-member", "Administrators", "Administrator"},
             1,
             "",
             "the last administrator that can log on"},
            {{"group", "add", "carol"}, 1, "", "a user of that name exists already"},
            {{"group", "add", "operators"}, 1, "", "a group of that name exists already"},
            {{"group", "add", "a*b"}, 1, "", "the name is not allowed"},
            {{"group", "delete", "Administrators"}, 1, "", "a built-in group cannot be deleted"},
            {{"group", "delete", "Domain Users"}, 1, "", "a built-in group cannot be deleted"},
            // Leaving, and deletion.
            {{"group", "remove-member", "Operators", "carol"}, 0, "", "no longer a member"},
            {{"group", "delete", "Staff"}, 0, "", "the group Staff is deleted"},
            // Deleting a group takes its memberships along.
            {{"group", "members", "Operators", "--json"}, 0, "[]", ""},
            {{"group", "show", "Staff"}, 5, "", "no group of that name"},
        },
        Store());
}

TEST_F(AccountCommandTest, ASecondAdministratorFromTheCommandLineAdministers)
{
    // Membership in Administrators is what turns the "administrator" field true; dave is created
    // as an ordinary user.
    RunSteps({{{"user", "add", "dave", "--new-password-file", m_password}, 0, "", "created"},
              {{"group", "add-member", "Administrators", "dave"}, 0, "", "member"},
              {{"user", "show", "dave", "--json"}, 0, "\"administrator\":true", ""}},
             Store());
    // dave logs on with the rights the membership gave and makes an account.
    CStoreAccess store(m_store, m_adminPassword);
    AccountTokenPtr dave;
    // The password is given without the line end that the password file has, so this logon also
    // shows that the line end did not become part of the password. It is an ASSERT because the
    // token is dereferenced next.
    ASSERT_EQ(LogonAccount(u"dave", u"Correct-Horse-7", dave), NERR_Success);
    EXPECT_TRUE(dave->IsAdministrator());
    {
        // NetUserAdd has no parameter for the caller, so dave's identity has to come from this
        // scope. It ends before the check below.
        CImpersonationScope asDave(dave);
        // usri1_name is a pointer to writable text and keeps no copy, so the string must be
        // modifiable and outlive the call.
        std::u16string name = u"made-by-dave";
        // Value-initialised, so the members not set below, the password among them, are null or
        // zero.
        USER_INFO_1 user{};
        user.usri1_name = name.data();
        user.usri1_priv = USER_PRIV_USER;
        user.usri1_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
        // Level 1 tells the function that the buffer is a USER_INFO_1; the two must change
        // together.
        EXPECT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&user), nullptr), NERR_Success);
    }
    EXPECT_TRUE(store.Exists("made-by-dave"));
}

// Every change the commands make or are refused is a line of the audit log,
// with the acting user, the command and the result, and no password.
TEST_F(AccountCommandTest, ChangesAndRefusalsAreAudited)
{
    const std::string log = TemporaryPath("audit.log");
    std::vector<std::string> options = Store();
    // The audit options join the common ones, so each step appends to the same log. emplace_back
    // copies every word into a string of its own.
    for (const char* word : {"--audit-log", log.c_str(), "--audit-syslog", "off"})
        options.emplace_back(word);
    // Three changes that succeed, two refusals and no reads, apart from which kind each is in the
    // table below. The last step has a fifth field: the new password goes to the program's
    // standard input instead of coming from a file.
    RunSteps({{{"user", "add", "erin", "--new-password-file", m_password}, 0, "", "created"},
              {{"user", "passwd", "erin", "--new-password-file", m_short}, 1, "", "too short"},
              {{"group", "add-member", "Administrators", "erin"}, 0, "", "member"},
              {{"user", "delete", "nobody-here"}, 5, "", ""},
              {{"passwd", "erin"}, 0, "", "is set", "Staple-Battery-9\n"}},
             options);
    std::ifstream file(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    // One row for each step above, in the same order. The result is the network API's code and not
    // the exit code: 2245 is NERR_PasswordTooShort, where the program exits with 1, and 2221 is
    // NERR_UserNotFound, where it exits with 5.
    const struct
    {
        const char* command;
        const char* target;
        const char* result;
    } expected[] = {{"command=user-add", "target=\"erin\"", "result=0"},
                    {"command=user-passwd", "target=\"erin\"", "result=2245"},
                    {"command=group-add-member", "erin", "result=0"},
                    {"command=user-delete", "target=\"nobody-here\"", "result=2221"},
                    {"command=passwd", "target=\"erin\"", "result=0"}};
    // An equal count shows that each step wrote exactly one line, and it keeps expected[i] within
    // its bounds. On failure the test returns here, so the log stays on disk and the message gives
    // its path.
    ASSERT_EQ(lines.size(), std::size(expected)) << log;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(lines[i]);
        EXPECT_NE(lines[i].find(expected[i].command), std::string::npos);
        EXPECT_NE(lines[i].find(expected[i].target), std::string::npos);
        EXPECT_NE(lines[i].find(expected[i].result), std::string::npos);
        EXPECT_EQ(lines[i].find("Correct-Horse-7"), std::string::npos);
        // This covers the refused password, and also means that the line carries the refusal as a
        // number, without the words "too short".
        EXPECT_EQ(lines[i].find("short"), std::string::npos);
        EXPECT_EQ(lines[i].find("Staple"), std::string::npos);
    }
    std::remove(log.c_str());
}

TEST_F(AccountCommandTest, BadCommandLinesChangeNothing)
{
    const std::string directory = TemporaryPath("folder");
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    const std::string notADatabase = TemporaryPath("text.db");
    std::ofstream(notADatabase) << "no database\n";
    // Each step brings its own --store and the common options are empty. Otherwise an option that
    // is meant to stand last without a value, such as --full-name, would be followed by another
    // word. Exit code 2 is for the command line and its input files, 3 for a database that cannot
    // be opened: missing, a text file or a folder. alice does not exist in this database, yet
    // passwd gives 2 and not 5, so the password file is read before the account is looked up.
    RunSteps(
        {
            {{"user", "list", "--frobnicate", "--store", m_store}, 2, "", "unknown option"},
            {{"user", "show", "--store", m_store}, 2, "", "missing NAME"},
            {{"user", "show", "a", "b", "--store", m_store}, 2, "", "unexpected \"b\""},
            {{"user", "add", "x", "--store", m_store, "--full-name"},
             2,
             "",
             "--full-name wants a value"},
            {{"user", "list", "--store"}, 2, "", "--store wants a value"},
            {{"user", "--store", m_store}, 2, "", "user wants an action"},
            {{"user", "fly", "--store", m_store}, 2, "", "unknown action \"fly\""},
            {{"group", "add-member", "Users", "--store", m_store}, 2, "", "missing GROUP MEMBER"},
            {{"user", "list", "--user", "x", "--store", m_store}, 2, "", "go with --samba"},
            {{"user", "add", "x", "--new-password-file", directory, "--store", m_store},
             0,
             "",
             "x is created without a password"},
            {{"user", "list", "--store", TemporaryPath("missing.db")},
             3,
             "",
             "no account database"},
            {{"user", "list", "--store", notADatabase}, 3, "", ""},
            {{"user", "list", "--store", directory}, 3, "", ""},
            {{"user", "passwd", "alice", "--new-password-file", TemporaryPath("none"), "--store",
              m_store},
             2,
             "",
             "No such file"},
            {{"import", directory, "--store", m_store}, 2, "", ""},
            {{"import", TemporaryPath("none.csv"), "--store", m_store}, 2, "", "No such file"},
            {{"import", "f.csv", "--dry-run", "--apply", "--store", m_store},
             2,
             "",
             "exclude each other"},
            {{"export", "--with-hashes", "--store", m_store}, 2, "", "needs --output"},
        },
        {});
    std::remove(notADatabase.c_str());
    ::rmdir(directory.c_str());
}

TEST_F(AccountCommandTest, HelpListsTheCommandsAndTheExitCodes)
{
    // Called directly and not through RunSteps, because several pieces of one output are checked
    // and no store is needed.
    const CExit help = RunProgram({"--help"}, 10000);
    EXPECT_EQ(help.status, 0);
    for (const char* part : {"varnholt user add NAME", "varnholt group remove-member GROUP MEMBER",
                             "varnholt import FILE", "exit codes of user, group",
                             "  5  no such user, group or member"})
        EXPECT_TRUE(Has(help.out, part)) << part;
}

} // namespace
} // namespace varnholt::host::test
