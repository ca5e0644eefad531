/*
 * Opens the account database for one command and holds the acting identity until the session ends.
 * The constructor goes one of three ways: a registered backend, the embedded file, or a Samba
 * server reached with a name and password. Each way installs a backend, then yields a token, and
 * the impersonation scope is entered last on that token. The destructor undoes this in reverse
 * order. Refusals leave as CSessionError, with Usage for wrong or missing input and Unreachable
 * for a database or logon that cannot be had.
 */
#include "serve/AccountSession.h"

#include "logon/BasicCredentials.h"
#include "platform/netapi/Backend.h"
#include "platform/sam/SamDatabase.h"
#include "serve/ChangeNote.h"
#include "serve/TerminalInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnholt::host
{

namespace
{
// clear() only resets the length, so the characters are overwritten before it.
void Wipe(std::string& text)
{
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

// Runs before the backend is opened, so that a missing or unwritable file ends the command at
// once, with its path in the message.
void RequireDatabaseFile(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        throw CSessionError(path + ": no account database (varnholt serve creates one)",
                            EAccountExit::Unreachable);
    // SQLite opens a file it may not write read-only and fails later, on the
    // first write: say it here.
    if (::access(path.c_str(), R_OK | W_OK) != 0)
        throw CSessionError(path + ": " + std::strerror(errno) +
                                " (run as the database file's owner)",
                            EAccountExit::Unreachable);
}
} // namespace

// Tries the sources in a fixed order: input for "-", then the named file, then the terminal.
// confirm counts on the terminal alone; a line from a file or from input is taken as it stands.
std::string ReadSecret(const std::string& file, const std::string& prompt, bool confirm,
                       std::istream& input)
{
    std::string secret;
    if (file == "-")
    {
        ReadInputLine(input, secret);
        return secret;
    }
    if (!file.empty())
    {
        std::ifstream stream(file);
        if (!stream)
            throw CSessionError(file + ": " + std::strerror(errno), EAccountExit::Usage);
        ReadInputLine(stream, secret);
        return secret;
    }
    // Nobody can be asked through another stream or a redirected standard input. The empty result
    // leaves the refusal to the caller, as the Samba branch of the constructor does.
    if (&input != &std::cin || !::isatty(STDIN_FILENO))
        return secret;
    // Lives to the end of the function and so covers the repeated entry too. Prompts go to
    // standard error, which keeps them out of the command's output.
    const CNoEcho noEcho;
    std::cerr << prompt << std::flush;
    ReadInputLine(input, secret);
    std::cerr << "\n";
    if (confirm)
    {
        std::string again;
        std::cerr << "The same again: " << std::flush;
        ReadInputLine(input, again);
        std::cerr << "\n";
        const bool same = again == secret;
        Wipe(again);
        if (!same)
        {
            Wipe(secret);
            throw CSessionError("the two passwords differ", EAccountExit::Usage);
        }
    }
    return secret;
}

CAccountSession::CAccountSession(const CSessionOptions& options, std::istream& input,
                                 std::ostream& notes)
    : m_store(options.store),
      m_embedded(options.store.sambaServer.empty() && !options.store.registeredBackend)
{
    AccountTokenPtr token;
    if (options.store.registeredBackend)
        token = OpenRegisteredBackend(options, notes);
    else if (m_embedded)
    {
        if (!options.user.empty() || !options.passwordFile.empty())
            throw CSessionError("--user and --password-file go with --samba: on the embedded "
                                "database whoever may write the file acts",
                                EAccountExit::Usage);
        RequireDatabaseFile(m_store.path);
        try
        {
            CSamSettings settings;
            settings.policy = NewDatabasePolicy(m_store);
            settings.callersAreOwner = true;
            SetAccountBackend(OpenSamBackend(m_store.path, settings));
            m_minPasswordLength = ReadStoredPolicy(m_store).minPasswordLength;
        }
        catch (const std::exception& error)
        {
            // The destructor does not run for a constructor that throws, so the backend is taken
            // out here; otherwise a failure in ReadStoredPolicy would leave it installed.
            SetAccountBackend(nullptr);
            throw CSessionError(error.what(), EAccountExit::Unreachable);
        }
        m_actor = OperatingSystemUser();
        token = std::make_shared<CAccountToken>(DecodeCredentialText(m_actor), CSecret(), true, 0);
    }
    else
    {
        if (options.user.empty())
            throw CSessionError("--samba needs --user NAME, the domain account to act as",
                                EAccountExit::Usage);
        std::string password =
            ReadSecret(options.passwordFile, "Password of " + options.user + ": ", false, input);
        const std::u16string wide = DecodeCredentialText(password);
        Wipe(password);
        // Stops before the domain is contacted, whether the first line was empty or no terminal
        // was there to ask on.
        if (wide.empty())
            throw CSessionError("no password for " + options.user +
                                    " (--password-file FILE, or run on a terminal to be asked)",
                                EAccountExit::Usage);
        try
        {
            m_installed = std::make_unique<CInstalledAccountStore>(
                m_store, CInstalledAccountStore::EMissing::Refuse, notes);
        }
        catch (const std::exception& error)
        {
            throw CSessionError(error.what(), EAccountExit::Unreachable);
        }
        // The logon is not told which store to use, so it must follow the installation above. When
        // it fails, the throw destroys m_installed, which is already a complete member.
        if (NET_API_STATUS status = LogonAccount(DecodeCredentialText(options.user), wide, token))
            throw CSessionError("cannot log on as " + options.user + ": " +
                                    ResultSentence(status, std::nullopt),
                                EAccountExit::Unreachable);
        m_actor = options.user;
    }
    m_scope = std::make_unique<CImpersonationScope>(token);
}

// A backend of its own folder checks its callers itself: the command acts
// as the account that runs it (for the machine's own accounts, root).
AccountTokenPtr CAccountSession::OpenRegisteredBackend(const CSessionOptions& options,
                                                       std::ostream& notes)
{
    // Call only with registeredBackend set: the message reads its description. Credentials are
    // refused, not ignored, so nobody believes they act as the named user.
    if (!options.user.empty() || !options.passwordFile.empty())
        throw CSessionError(std::string("--user and --password-file go with --samba: on ") +
                                options.store.registeredBackend->description +
                                " the account that runs the command acts",
                            EAccountExit::Usage);
    try
    {
        m_installed = std::make_unique<CInstalledAccountStore>(
            m_store, CInstalledAccountStore::EMissing::Refuse, notes);
    }
    catch (const std::exception& error)
    {
        throw CSessionError(error.what(), EAccountExit::Unreachable);
    }
    m_actor = OperatingSystemUser();
    return std::make_shared<CAccountToken>(DecodeCredentialText(m_actor), CSecret(), true, 0);
}

CAccountSession::~CAccountSession()
{
    // The identity is given up while its backend is still in place. Only the embedded way called
    // SetAccountBackend itself and has to clear it; the other two leave that to m_installed.
    m_scope.reset();
    if (m_embedded)
        SetAccountBackend(nullptr);
    m_installed.reset();
}

} // namespace varnholt::host
