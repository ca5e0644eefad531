// The account backend of a run of `varnholt`: chosen once at start from the
// store options and installed for the account API, removed again at the end.
#pragma once

#include "host/StoreOptions.h"
#include "platform/sam/SamPolicy.h"

#include <ostream>
#include <stdexcept>
#include <string>

namespace varnholt::host
{

class CAccountStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Where a new database's Administrator password is written: beside the
// database, PATH.admin-password.
std::string AdminPasswordFile(const std::string& storePath);

// Makes the embedded database at options.path when there is none yet, with
// its Administrator's password in AdminPasswordFile(options.path), and says
// so on notes. True when it made one; false when the file exists or the
// options name a Samba domain. Throws CAccountStoreError.
bool CreateMissingAccountDatabase(const CStoreOptions& options, std::ostream& notes);

// policy with the values that options give put in, the rest as it was.
CSamPolicy WithGivenPolicy(CSamPolicy policy, const CStoreOptions& options);

// The policy that options give a new embedded database: the values given,
// CSamPolicy's defaults for the rest.
CSamPolicy NewDatabasePolicy(const CStoreOptions& options);

// The policy stored in the embedded database at options.path, and its
// replacement (a database made before databases kept their policy takes
// NewDatabasePolicy first). Throw CAccountStoreError with a message for the
// operator, also when the file is missing.
CSamPolicy ReadStoredPolicy(const CStoreOptions& options);
void WriteStoredPolicy(const CStoreOptions& options, const CSamPolicy& policy);

// Says on notes, one line for each, where a policy option given for a new
// database differs from the policy that the existing database keeps, and
// that the database's own holds. Nothing for a Samba domain or a database
// that does not exist. Throws CAccountStoreError.
void NotePolicyDifferences(const CStoreOptions& options, std::ostream& notes);

// Copies the embedded database of options to destination, also while
// servers use it (BackUpSamDatabase: a consistent copy with mode 0600,
// never over an existing file). Throws CAccountStoreError.
void BackUpAccountDatabase(const CStoreOptions& options, const std::string& destination);

// The policy as a few lines of text for the operator.
std::string DescribePolicy(const CSamPolicy& policy);

// Sets the ANSI code page of the options (SetAnsiCodePage) and installs the
// backend (SetAccountBackend) for the life of the object and
// removes it at the end; construct it before the module is loaded and let it
// go after the module is unloaded. Throws CAccountStoreError with a message
// for the operator.
class CInstalledAccountStore
{
public:
    enum class EMissing
    {
        Create, // `serve`: a missing database is made, and says so on notes
        Refuse, // `passwd`: a missing database is an error
    };
    CInstalledAccountStore(const CStoreOptions& options, EMissing missing, std::ostream& notes);
    ~CInstalledAccountStore();

    CInstalledAccountStore(const CInstalledAccountStore&) = delete;
    CInstalledAccountStore& operator=(const CInstalledAccountStore&) = delete;
};

} // namespace varnholt::host
