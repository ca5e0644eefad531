/*
 * Reads the stored policy, on set lays the given values over it and writes it back, then prints
 * the policy it holds at the end.
 */
#include "serve/PolicyCommand.h"

#include "host/AccountStore.h"

#include <iostream>

namespace varnholt::host
{

namespace
{
constexpr int kExitFailure = 1;
} // namespace

int RunPolicy(const CPolicyOptions& options)
{
    try
    {
        CSamPolicy policy = ReadStoredPolicy(options.store);
        if (options.set)
        {
            // Replaces the local copy, so that the print below shows what was just written.
            policy = WithGivenPolicy(policy, options.store);
            WriteStoredPolicy(options.store, policy);
            std::cerr << "varnholt: the policy of " << options.store.path << " is changed\n";
        }
        std::cout << DescribePolicy(policy);
        return 0;
    }
    catch (const std::exception& error)
    {
        std::cerr << "varnholt: " << error.what() << "\n";
        return kExitFailure;
    }
}

} // namespace varnholt::host
