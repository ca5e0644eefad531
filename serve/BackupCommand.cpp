/*
 * Runs the copy and turns its outcome into an exit code: a std::exception thrown on the way
 * becomes a line on standard error and the code 1.
 */
#include "serve/BackupCommand.h"

#include "host/AccountStore.h"

#include <iostream>

namespace varnholt::host
{

namespace
{
constexpr int kExitFailure = 1;
} // namespace

int RunBackup(const CBackupOptions& options)
{
    try
    {
        BackUpAccountDatabase(options.store, options.destination);
        std::cerr << "varnholt: copied " << options.store.path << " to " << options.destination
                  << "\n";
        return 0;
    }
    catch (const std::exception& error)
    {
        std::cerr << "varnholt: " << error.what() << "\n";
        return kExitFailure;
    }
}

} // namespace varnholt::host
