// The real program asked for passwords on a terminal (a pseudo-terminal of
// the test's): each prompt, the echo off while a password is typed, the two
// entries compared, and the password that was typed the one that is set.
#include "platform/sam/SamDatabase.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/StoreAccess.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace varnholt::host::test
{
namespace
{

// One limit for a whole run, all prompts and the program's ending together, not for each prompt.
constexpr auto kDeadline = std::chrono::seconds(30);

struct CTerminalRun
{
    std::string shown;           // everything the program wrote to the terminal
    int status = -1;             // exit code; -1 when it did not exit
    bool echoedAtPrompt = false; // the echo was on when some prompt appeared
    // Stays false when the fork fails, and turns false again when a prompt does not appear.
    bool promptsSeen = false;
};

// Reads what the program writes until the shown text holds wanted after
// offset from (wanted empty: until the program closes the terminal).
bool ReadUntil(int master, std::string& shown, std::size_t from, const std::string& wanted,
               std::chrono::steady_clock::time_point deadline)
{
    // Searches the collected text again after each read, so a prompt that arrives split over two
    // reads is still found.
    while (wanted.empty() || shown.find(wanted, from) == std::string::npos)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left counts as zero here, which also keeps a negative time from
        // reaching poll, where it would mean waiting without end.
        if (left.count() <= 0)
            return false;
        pollfd ready{master, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to give up.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[512];
        const ssize_t got = ::read(master, chunk, sizeof chunk);
        // The closed terminal is the awaited end when wanted is empty, but a failure while a
        // prompt is still due.
        if (got <= 0)
            return wanted.empty(); // EIO: the program closed its side
        shown.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

// Runs the program on a new terminal; answers each prompt of dialogue, in
// turn, with its line.
CTerminalRun RunOnTerminal(std::vector<std::string> args,
                           const std::vector<std::pair<std::string, std::string>>& dialogue)
{
    CTerminalRun run;
    int master = -1;
    // The child gets the new terminal as its controlling terminal and as standard input, output
    // and error, so the program sees a terminal however it asks for one.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0)
    {
        // args was passed by value, so its strings are writable and can serve as argv directly;
        // they live until execv replaces the process. Should execv fail, the child leaves with 127
        // and never runs on into the test code.
        std::vector<char*> argv{const_cast<char*>(VARNHOLT_PROGRAM)};
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(VARNHOLT_PROGRAM, argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    run.promptsSeen = true;
    for (const auto& [prompt, answer] : dialogue)
    {
        // Only text after this point counts, so an earlier prompt with the same words cannot
        // satisfy a later step.
        const std::size_t from = run.shown.size();
        if (!ReadUntil(master, run.shown, from, prompt, deadline))
        {
            run.promptsSeen = false;
            break;
        }
        termios settings{};
        // Looked at after the prompt has appeared and before the answer is written: the program
        // has to switch the echo off before it prompts. Settings that cannot be read count as
        // echoed, so the test fails rather than passes unproven.
        if (::tcgetattr(master, &settings) != 0 || (settings.c_lflag & ECHO))
            run.echoedAtPrompt = true;
        // A carriage return is what the Enter key sends; the terminal's usual input setting turns
        // it into the newline that ends the line.
        const std::string line = answer + "\r";
        if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            break;
    }
    // Reads on to the end even after a missed prompt. This collects the closing messages for the
    // checks and keeps the program from blocking on a full terminal buffer.
    ReadUntil(master, run.shown, 0, "", deadline);
    ::close(master);
    // With the master closed, a program that outlasted the deadline gets a hang-up signal, which
    // by default ends it, so that waitpid can return. An end by signal leaves status at -1.
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

// Gives each test a new database that holds the account dora, and opens it in this process only
// for short spells, not while the program runs.
class TerminalPromptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = TemporaryPath("accounts.db");
        // The database is thrown away after the test, so cheap hashing and unsynced commits cost
        // nothing and save time.
        CSamSettings settings;
        settings.hashCost = 1;
        settings.syncEveryCommit = false;
        m_adminPassword = CreateSamDatabase(m_store, settings);
        // Gone at the end of SetUp, which takes the backend out again before the program opens the
        // same file.
        CStoreAccess store(m_store, m_adminPassword);
        ASSERT_EQ(store.AddUser("dora", "Before-Change-1"), NERR_Success);
    }
    void TearDown() override { RemoveStore(m_store); }

    // Opens the store anew for each question, so the answer comes from what the program left in
    // the file. The constructor throws if the Administrator's password no longer works.
    bool LogsOn(const char16_t* name, const char16_t* password)
    {
        CStoreAccess store(m_store, m_adminPassword);
        AccountTokenPtr token;
        return LogonAccount(name, password, token) == NERR_Success;
    }

    std::string m_store;
    std::string m_adminPassword;
};

// The rows share one database and run in order; ella does not exist until the last row creates
// her.
TEST_F(TerminalPromptTest, APasswordTypedTwiceUnseenIsSet)
{
    const struct
    {
        const char* what;
        std::vector<std::string> args;
        const char* firstPrompt;
        const char* says;
        const char16_t* user;
    } cases[] = {
        {"passwd", {"passwd", "dora"}, "New password for dora: ", "is set", u"dora"},
        {"user passwd", {"user", "passwd", "dora"}, "New password for dora: ", "is set", u"dora"},
        {"user add", {"user", "add", "ella"}, "Password for ella: ", "ella is created", u"ella"},
    };
    const char16_t* typed = u"Typed-Unseen-4";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--store", m_store});
        const CTerminalRun run = RunOnTerminal(
            args, {{c.firstPrompt, "Typed-Unseen-4"}, {"The same again: ", "Typed-Unseen-4"}});
        EXPECT_TRUE(run.promptsSeen) << run.shown;
        EXPECT_FALSE(run.echoedAtPrompt);
        EXPECT_EQ(run.status, 0) << run.shown;
        EXPECT_NE(run.shown.find(c.says), std::string::npos) << run.shown;
        // Searches for the front part of the password only, so an echo that was cut short is
        // noticed too.
        EXPECT_EQ(run.shown.find("Typed-Unseen"), std::string::npos) << run.shown;
        EXPECT_TRUE(LogsOn(c.user, typed));
    }
}

TEST_F(TerminalPromptTest, TwoDifferentEntriesChangeNothing)
{
    const struct
    {
        const char* what;
        std::vector<std::string> args;
        const char* firstPrompt;
        // The same mistake ends `passwd` with 1 but both `user` commands with 2.
        int exit;
    } cases[] = {
        {"passwd", {"passwd", "dora"}, "New password for dora: ", 1},
        {"user passwd", {"user", "passwd", "dora"}, "New password for dora: ", 2},
        {"user add", {"user", "add", "fred"}, "Password for fred: ", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--store", m_store});
        const CTerminalRun run = RunOnTerminal(
            args, {{c.firstPrompt, "First-Entry-55"}, {"The same again: ", "Second-Entry-55"}});
        EXPECT_TRUE(run.promptsSeen) << run.shown;
        EXPECT_EQ(run.status, c.exit) << run.shown;
        EXPECT_NE(run.shown.find("the two passwords differ"), std::string::npos) << run.shown;
        EXPECT_TRUE(LogsOn(u"dora", u"Before-Change-1"));
        // No row may leave a fred who can log on with the first entry; this matters most after
        // `user add`, which must not act on it before the second one is compared.
        EXPECT_FALSE(LogsOn(u"fred", u"First-Entry-55"));
    }
}

} // namespace
} // namespace varnholt::host::test
