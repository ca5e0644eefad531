/*
 * Sets an account's password straight in the account database and turns the outcome into a
 * sentence on standard error. RunPasswd opens the store first, then takes the password through
 * ReadPassword, which asks twice on a terminal and reads a single line from other input. Only a
 * password that passes those checks reaches the account API. The result code goes to the change
 * note and, on failure, to DescribeResult.
 */
#include "serve/PasswdCommand.h"

#include "host/AccountStore.h"
#include "logon/BasicCredentials.h"
#include "platform/netapi/Backend.h"
#include "serve/ChangeNote.h"
#include "serve/TerminalInput.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

namespace varnholt::host
{

namespace
{

constexpr int kExitFailure = 1;

struct CResultText
{
    NET_API_STATUS result;
    const char* text;
};

// Every answer of the account database as a sentence; the operator never
// has to look a number up.
const CResultText kPasswdResults[] = {
    {NERR_UserNotFound, "there is no account of that name"},
    {NERR_BadPassword, "the password is too long: at most 256 characters"},
    {ERROR_ACCESS_DENIED, "the account database refused the change"},
    {ERROR_NOT_ENOUGH_MEMORY, "there was not enough memory"},
    {NERR_InternalError, "the account database failed (is the file writable, the disk full?)"},
};
constexpr const char* kOtherResult = "the account database refused it for a reason it did not name";

// Handles NERR_PasswordTooShort before the table because its sentence depends on the store: a
// registered backend is named, otherwise the stored minimum is quoted, so 8 gives "at least 8
// characters". Other codes go through kPasswdResults.
std::string DescribeResult(NET_API_STATUS result, const CStoreOptions& store)
{
    // A registered backend keeps its rules itself.
    if (result == NERR_PasswordTooShort && store.registeredBackend)
        return std::string("the password is too short for the rules of ") +
               store.registeredBackend->description;
    // The minimum is the database's, which may have changed since.
    if (result == NERR_PasswordTooShort)
        return "the password is too short: at least " +
               std::to_string(ReadStoredPolicy(store).minPasswordLength) + " characters";
    const auto* row = std::find_if(std::begin(kPasswdResults), std::end(kPasswdResults),
                                   [result](const CResultText& r) { return r.result == result; });
    return row != std::end(kPasswdResults) ? row->text : kOtherResult;
}

struct CWipedLine
{
    std::string text;
    ~CWipedLine() { std::fill(text.begin(), text.end(), '\0'); }
};

bool ReadLine(std::istream& input, CWipedLine& line)
{
    return ReadInputLine(input, line.text);
}

// The echo is off for both prompts until noEcho goes out of scope. The typed line end is not
// echoed either, so the newlines here are printed by hand.
bool AskTwice(const std::string& userName, std::istream& input, CWipedLine& password)
{
    const CNoEcho noEcho;
    CWipedLine again;
    std::cerr << "New password for " << userName << ": " << std::flush;
    const bool first = ReadLine(input, password);
    std::cerr << "\nThe same again: " << std::flush;
    // After a failed first read the second is skipped, and the result is false without the message
    // about differing passwords.
    const bool second = first && ReadLine(input, again);
    std::cerr << "\n";
    if (second && password.text != again.text)
    {
        std::cerr << "varnholt: the two passwords differ\n";
        return false;
    }
    return second;
}

bool ReadPassword(const std::string& userName, std::istream& input, CWipedLine& password)
{
    // Compares addresses, so a stream other than std::cin is read without prompts even when the
    // process has a terminal.
    const bool fromTerminal = &input == &std::cin && ::isatty(STDIN_FILENO);
    if (fromTerminal ? !AskTwice(userName, input, password) : !ReadLine(input, password))
        return false;
    if (password.text.empty())
    {
        std::cerr << "varnholt: an empty password is not set\n";
        return false;
    }
    // std::getline ends a line only at a newline, so a NUL byte in piped input arrives here as
    // part of the text.
    if (password.text.find('\0') != std::string::npos)
    {
        std::cerr << "varnholt: the password holds a NUL byte\n";
        return false;
    }
    return true;
}

} // namespace

int RunPasswd(const CPasswdOptions& options, std::istream& input)
{
    try
    {
        // Opened before the prompt: an exception here ends the command before the operator has
        // typed anything.
        const CInstalledAccountStore store(options.store, CInstalledAccountStore::EMissing::Refuse,
                                           std::cerr);
        NotePolicyDifferences(options.store, std::cerr);
        CWipedLine password;
        if (!ReadPassword(options.userName, input, password))
        {
            std::cerr << "varnholt: no password given; nothing changed\n";
            return kExitFailure;
        }
        const CAuditedChanges audited(options.store);
        const NET_API_STATUS result = SetAccountPasswordByName(
            DecodeCredentialText(options.userName), DecodeCredentialText(password.text));
        // Called ahead of the check so that a refused change is passed on too, with its result
        // code.
        NoteChange({OperatingSystemUser(), "passwd", options.userName, result});
        if (result != NERR_Success)
        {
            std::cerr << "varnholt: cannot set the password of " << options.userName << ": "
                      << DescribeResult(result, options.store) << "\n";
            return kExitFailure;
        }
        std::cerr << "varnholt: the password of " << options.userName << " is set\n";
        return 0;
    }
    catch (const std::exception& error)
    {
        std::cerr << "varnholt: " << error.what() << "\n";
        return kExitFailure;
    }
}

} // namespace varnholt::host
