// The account database that an account command of `varnholt` works on, and
// the identity it acts with, for the life of the object.
//
// The embedded database is opened with the rights of whoever runs the
// command: whoever may write the file is its administrator (the file is
// the owner's alone, mode 0600). A Samba domain is reached as the account
// --user names, with its password from --password-file or asked on the
// terminal, never from the command line; the controller decides what that
// account may do. A backend with a switch of its own (--system) acts as the
// account that runs the command, and decides itself what that may do.
#pragma once

#include "host/AccountStore.h"
#include "host/StoreOptions.h"
#include "platform/netapi/Identity.h"
#include "serve/ResultSentences.h"

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace varnholt::host
{

// Why a session could not begin: the message for the operator and the exit
// code.
class CSessionError : public std::runtime_error
{
public:
    CSessionError(const std::string& message, EAccountExit exit)
        : std::runtime_error(message), m_exit(exit)
    {
    }
    EAccountExit Exit() const { return m_exit; }

private:
    EAccountExit m_exit;
};

struct CSessionOptions
{
    CStoreOptions store;
    std::string user;         // the domain account to act as; "" on the embedded database
    std::string passwordFile; // its password, first line; "" asks on the terminal
};

class CAccountSession
{
public:
    // Installs the backend and impersonates the acting identity. Throws
    // CSessionError.
    CAccountSession(const CSessionOptions& options, std::istream& input, std::ostream& notes);
    ~CAccountSession();
    CAccountSession(const CAccountSession&) = delete;
    CAccountSession& operator=(const CAccountSession&) = delete;

    // Who acts, for the change notes.
    const std::string& Actor() const { return m_actor; }
    bool IsEmbedded() const { return m_embedded; }
    // The embedded database's minimum password length; none for a domain.
    std::optional<unsigned> MinPasswordLength() const { return m_minPasswordLength; }
    const CStoreOptions& Store() const { return m_store; }

private:
    AccountTokenPtr OpenRegisteredBackend(const CSessionOptions& options, std::ostream& notes);

    CStoreOptions m_store;
    std::string m_actor;
    bool m_embedded = true;
    std::optional<unsigned> m_minPasswordLength;
    std::unique_ptr<CInstalledAccountStore> m_installed;
    std::unique_ptr<CImpersonationScope> m_scope;
};

// Reads one line of a secret: from file ("-" for input), or asked on the
// terminal with prompt (twice with confirm) without echo. Empty when none
// could be read.
std::string ReadSecret(const std::string& file, const std::string& prompt, bool confirm,
                       std::istream& input);

} // namespace varnholt::host
