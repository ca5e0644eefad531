// The account backend of a run of `varnholt`: chosen once at start from the
// store options and installed for the account API, removed again at the end.
#pragma once

#include "host/StoreOptions.h"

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

// Installs the backend (SetAccountBackend) for the life of the object and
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
