/*
 * Shows the policy of an account store, after changing it when the options ask for that. Values
 * not given on the command line keep their stored setting, because the given ones are laid over
 * the policy just read.
 */
#include "host/PolicyCommand.h"

#include "host/AccountStore.h"

#include <iostream>

namespace varnholt::host
{

namespace
{

constexpr int kExitFailure = 1;

// The stored policy with the values given on the command line put in.
SSamPolicy Changed(SSamPolicy policy, const CStoreOptions& given)
{
    policy.minPasswordLength = given.minPasswordLength.value_or(policy.minPasswordLength);
    policy.lockoutThreshold = given.lockoutThreshold.value_or(policy.lockoutThreshold);
    policy.lockoutMinutes = given.lockoutMinutes.value_or(policy.lockoutMinutes);
    return policy;
}

} // namespace

int RunPolicy(const CPolicyOptions& options)
{
    try
    {
        SSamPolicy policy = ReadStoredPolicy(options.store);
        if (options.set)
        {
            policy = Changed(policy, options.store);
            WriteStoredPolicy(options.store, policy);
            std::cerr << "varnholt: the policy of " << options.store.path << " is changed\n";
        }
        // Printed after a change too, and alone on stdout: the notice of the change and any error
        // go to stderr.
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
