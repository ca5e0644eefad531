// `varnholt import` and `varnholt export` through the real program: a large
// file checked, applied and exported again the same; a bad row among good
// ones; password hashes out (only into a private new file) and in.
#include "platform/sam/PasswordHash.h"
#include "platform/sam/SamDatabase.h"
#include "tests/host/AccountCommandSteps.h"
#include "tests/host/StoreAccess.h"

#include <fstream>
#include <sqlite3.h>
#include <sys/stat.h>

namespace varnholt::host::test
{
namespace
{

// Takes accounts through CSV files into the embedded database and out again, with the real
// program. The fixture creates a fresh database for each test; File() writes an input file, Run()
// starts the program on that database and Export() returns the whole export as text. Cell() and
// Row() write rows in the exact form of the export, so a round trip can be compared byte by byte.
// RunSql() and CStoreAccess reach the same database file from the test's process, to disturb an
// import or to look at what it left.
constexpr int kTimeoutMs = 120000;
// The names and order of the export's columns. The cells passed to Row() in the thousand-row test
// follow this order.
const std::string kHeader = "name,full name,comment,disabled,must change,cannot change,"
                            "never expires,local groups,global groups";

// A cell as RFC 4180 quotes it when it must.
std::string Cell(const std::string& text)
{
    // The test for empty text comes before front() and back(), which need a character. A semicolon
    // needs no quotes, so "Users;Operators" stays as it is. The round trip compares bytes, so this
    // rule has to agree with the program's own about when to quote.
    if (text.find_first_of(",\"\r\n") == std::string::npos &&
        (text.empty() || (text.front() != ' ' && text.back() != ' ')))
        return text;
    std::string quoted = "\"";
    // A quote inside the cell is doubled: Smith, "J" 1000 becomes "Smith, ""J"" 1000".
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Runs statements on the account database beside the program, as another
// program on the same file would.
void RunSql(const std::string& path, const char* statements)
{
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path fails here instead of leaving a new, empty database.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    // SQLite allocated the message, so SQLite must free it; after a success the pointer is null
    // and the call does nothing.
    sqlite3_free(error);
    sqlite3_close(db);
}

std::string Row(const std::vector<std::string>& cells)
{
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i)
        line += (i ? "," : "") + Cell(cells[i]);
    return line + "\r\n";
}

// Owns the database and the files listed in m_files, which TearDown removes. File() lists a path
// before it writes to it, so a test that stops early leaves no input file behind.
class AccountTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = TemporaryPath("accounts.db");
        CSamSettings settings;
        settings.hashCost = 1;
        settings.syncEveryCommit = false;
        m_adminPassword = CreateSamDatabase(m_store, settings);
    }
    void TearDown() override
    {
        RemoveStore(m_store);
        for (const std::string& file : m_files)
            std::remove(file.c_str());
    }

    std::string File(const std::string& stem, const std::string& text)
    {
        m_files.push_back(TemporaryPath(stem));
        std::ofstream(m_files.back(), std::ios::binary) << text;
        return m_files.back();
    }

    // The program's standard output is read once it has ended: a large
    // export goes into a file.
    std::string Export()
    {
        const std::string output = TemporaryPath("export.csv");
        const CExit result = Run({"export", "--output", output});
        // The function returns a value, so it cannot use ASSERT_*; a failed export is reported
        // here, and the caller goes on with whatever text was read.
        EXPECT_EQ(result.status, 0) << result.err;
        std::string text = ReadWholeFile(output);
        std::remove(output.c_str());
        return text;
    }

    CExit Run(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--store", m_store});
        return RunProgram(args, kTimeoutMs);
    }

    std::string m_store;
    std::string m_adminPassword;
    std::vector<std::string> m_files;
};

TEST_F(AccountTransferTest, AThousandRowsAreCheckedAppliedAndExportedTheSame)
{
    // Must exist before the import, since every fifth row names it and an unknown local group gets
    // a row refused.
    ASSERT_EQ(Run({"group", "add", "Operators"}).status, 0);
    std::string rows;
    std::string firstRows;
    for (int i = 0; i < 1000; ++i)
    {
        // Taken before row 10 is added, so it holds the ten rows 0 to 9 that are imported again at
        // the end.
        if (i == 10)
            firstRows = rows;
        // The names run from imp1000 to imp1999, all of one length, so sorting them as text gives
        // the same order as the file.
        const std::string number = std::to_string(1000 + i);
        // Quotes, commas, line ends and blanks in the cells that may hold
        // them; every combination of the option bits.
        rows += Row({"imp" + number, i % 3 ? "User " + number : "Smith, \"J\" " + number,
                     i % 7 ? "" : "line one\nline two", i & 1 ? "yes" : "no", i & 2 ? "yes" : "no",
                     i & 4 ? "yes" : "no", i & 8 ? "yes" : "no",
                     i % 5 ? "Users" : "Users;Operators", "Domain Users"});
    }
    const std::string file = File("thousand.csv", kHeader + "\r\n" + rows);
    const std::string before = Export();

    // With neither --apply nor --dry-run the import just reports its plan. The export after it
    // must equal the one before.
    const CExit planned = Run({"import", file});
    EXPECT_EQ(planned.status, 0) << planned.err;
    EXPECT_TRUE(Has(planned.out, "line 2: create imp1000, member of Users, Operators"))
        << planned.out;
    EXPECT_TRUE(Has(planned.out, "1000 of 1000 rows can be applied; nothing changed"));
    EXPECT_EQ(Export(), before);

    const CExit applied = Run({"import", file, "--apply"});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_TRUE(Has(applied.out, "1000 of 1000 rows applied")) << applied.out;

    const std::string after = Export();
    // The accounts from before the import come first and unchanged; an ASSERT, because the next
    // line cuts the text at that length.
    ASSERT_EQ(after.substr(0, before.size()), before);
    // The remainder equals the input rows byte for byte, which checks the quoting, line ends,
    // option columns and the order of rows and groups at once.
    EXPECT_EQ(after.substr(before.size()), rows);

    // Rows imported again change nothing: every name exists.
    const CExit again = Run({"import", File("again.csv", kHeader + "\r\n" + firstRows), "--apply"});
    // Exit code 6 means that rows were refused, even when, as here, none could be applied.
    EXPECT_EQ(again.status, 6);
    EXPECT_TRUE(Has(again.out, "refused, imp1000: a user of that name exists already"));
    EXPECT_TRUE(Has(again.out, "0 of 10 rows applied")) << again.out;
    EXPECT_EQ(Export(), after);
}

TEST_F(AccountTransferTest, ABadRowInTheMiddleIsNamedAndTheOthersApply)
{
    const std::string file = File("mixed.csv", "name,full name,local groups\n"
                                               "first,One,Users\n"
                                               "second,Two,\n"
                                               "bad:name,Three,\n"
                                               "fourth,Four,Nowhere\n"
                                               "second,Again,\n"
                                               "sixth,\"Six, \"\"the\"\" last\",Users\n"
                                               "seventh,Seven,Users;users;USERS\n");
    const CExit planned = Run({"import", file, "--dry-run"});
    EXPECT_EQ(planned.status, 6);
    for (const char* part :
         {"line 4: refused, bad:name: the name is not allowed",
          "line 5: refused, fourth: there is no local group \"Nowhere\"",
          "line 6: refused, second: the name comes twice in the file", "line 7: create sixth",
          "line 8: create seventh, member of Users\n", "4 of 7 rows can be applied"})
        EXPECT_TRUE(Has(planned.out, part)) << part << "\n" << planned.out;

    // The same four rows are applied, including the two after the refused ones, so a bad row does
    // not stop the import.
    const CExit applied = Run({"import", file, "--apply"});
    EXPECT_EQ(applied.status, 6);
    for (const char* part :
         {"line 2: first created", "line 3: second created", "line 7: sixth created",
          "line 8: seventh created", "4 of 7 rows applied",
          "not applied: line 4 (bad:name): the name is not allowed"})
        EXPECT_TRUE(Has(applied.out, part)) << part << "\n" << applied.out;
    // The doubled quotes of the input are single again in the stored name.
    const CExit shown = Run({"user", "show", "sixth"});
    EXPECT_TRUE(Has(shown.out, "full name: Six, \"the\" last")) << shown.out;
    EXPECT_EQ(Run({"user", "show", "fourth"}).status, 5);
}

TEST_F(AccountTransferTest, ARowThatFailsWhileAppliedLeavesNothingOfItBehind)
{
    // The group has to exist when the rows are checked, so that the second row passes the check
    // and fails while it is applied.
    ASSERT_EQ(Run({"group", "add", "Operators"}).status, 0);
    const std::string file = File("undo.csv", "name,full name,local groups\n"
                                              "first,One,Users\n"
                                              "second,Two,Users;Operators\n"
                                              "third,Three,Users\n");
    // Operators goes away after the check, while the import applies: just
    // as the second row's account has been made, as if another
    // administrator deleted it at that moment. The row has joined Users by
    // then and fails on Operators.
    RunSql(m_store, "CREATE TRIGGER gone AFTER INSERT ON principals WHEN NEW.name = 'second' "
                    "BEGIN DELETE FROM principals WHERE name = 'Operators'; END;");
    // The trigger is stored in the database file, so it also fires on the program's own
    // connection. The second row's account is made, the group vanishes, and the row must be undone
    // as a whole while the first and third stay: 2 of 3.
    const CExit applied = Run({"import", file, "--apply"});
    EXPECT_EQ(applied.status, 6) << applied.err;
    for (const char* part : {"line 2: first created",
                             "line 3: second failed, nothing of it kept: ", "line 4: third created",
                             "2 of 3 rows applied", "not applied: line 3 (second): "})
        EXPECT_TRUE(Has(applied.out, part)) << part << "\n" << applied.out;

    EXPECT_EQ(Run({"user", "show", "second"}).status, 5);
    // Looks from the group's side: a membership left over from the undone row would show here.
    const CExit users = Run({"group", "members", "Users"});
    EXPECT_TRUE(Has(users.out, "\\first\n") && Has(users.out, "\\third\n")) << users.out;
    EXPECT_FALSE(Has(users.out, "second")) << users.out;
    // Nor is any row of it left in the file, a membership among them.
    RunSql(m_store, "DROP TRIGGER gone;");
    CStoreAccess store(m_store, m_adminPassword);
    EXPECT_FALSE(store.Exists("second"));
}

TEST_F(AccountTransferTest, BadFilesAreRefusedWhole)
{
    const struct
    {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"an open quote", "name,comment\nx,\"never closed\n", "line 2: a quote is never closed"},
        {"text after a quote", "name,comment\nx,\"a\"b\n", "line 2: text after a closing quote"},
        {"an unknown column", "name,shoe size\nx,42\n", "unknown column \"shoe size\""},
        {"no name column", "full name\nX\n", "no \"name\" column"},
        {"nothing", "", "no header row"},
    };
    // Unlike a bad row, which gives 6 and lets the others apply, a fault in the file's form ends
    // the import with 2. Each run has --apply, so the check for user x after the loop means that
    // nothing was applied from them.
    for (const auto& c : cases)
    {
        const CExit result = Run({"import", File("bad.csv", c.text), "--apply"});
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_TRUE(Has(result.err, c.says)) << c.what << ": " << result.err;
    }
    EXPECT_EQ(Run({"user", "show", "x"}).status, 5);
}

TEST_F(AccountTransferTest, HashesLeaveOnlyIntoANewPrivateFileAndComeBackAsPasswords)
{
    // Made in the test's process with cost 1. The import gets just the hash, so the logon below
    // with the clear password shows that the hash was taken over as it is.
    const std::string hash = HashPassword(CSecret(std::u16string(u"From-Shadow-9")), 1);
    const std::string file = File("hashes.csv", "name,password hash,password\n"
                                                "fromshadow," +
                                                    hash +
                                                    ",\n"
                                                    "plain,,Typed-Password-8\n"
                                                    "shortpw,,short\n"
                                                    "notyescrypt,$6$salt$abcdefghijklmnopqrstuv,\n"
                                                    "both," +
                                                    hash + ",Typed-Password-8\n");
    const CExit applied = Run({"import", file, "--apply"});
    EXPECT_EQ(applied.status, 6) << applied.err;
    for (const char* part : {"line 2: fromshadow created", "line 3: plain created",
                             "refused, shortpw: the password is too short: at least 8 characters",
                             "refused, notyescrypt: the password hash is not a yescrypt hash",
                             "refused, both: it gives both a password and a password hash"})
        EXPECT_TRUE(Has(applied.out, part)) << part << "\n" << applied.out;
    {
        // The block closes the store before the program runs on the same file again.
        CStoreAccess store(m_store, m_adminPassword);
        AccountTokenPtr token;
        EXPECT_EQ(LogonAccount(u"fromshadow", u"From-Shadow-9", token), NERR_Success);
        EXPECT_EQ(LogonAccount(u"plain", u"Typed-Password-8", token), NERR_Success);
    }

    // Without --with-hashes no hash leaves; with it, only into a new file.
    EXPECT_FALSE(Has(Run({"export"}).out, "$y$"));
    const std::string output = TemporaryPath("export.csv");
    // Listed for TearDown, because the program makes this file and File() does not know of it.
    m_files.push_back(output);
    const CExit exported = Run({"export", "--with-hashes", "--output", output});
    ASSERT_EQ(exported.status, 0) << exported.err;
    struct stat info;
    ASSERT_EQ(::stat(output.c_str(), &info), 0);
    // st_mode also holds the file type, so the mask leaves the permission bits: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = ReadWholeFile(output);
    // The hash column is the last one of the header, after the columns of a plain export.
    EXPECT_TRUE(Has(text, ",password hash\r\n"));
    EXPECT_TRUE(Has(text, hash));
    // The second export finds its own earlier output. It must fail with 3 and, as the last check
    // shows, leave the content untouched.
    const CExit overwrite = Run({"export", "--with-hashes", "--output", output});
    EXPECT_EQ(overwrite.status, 3);
    EXPECT_TRUE(Has(overwrite.err, "File exists")) << overwrite.err;
    EXPECT_EQ(ReadWholeFile(output), text);
}

} // namespace
} // namespace varnholt::host::test
