// Checks a name and password through PAM (the service's auth and account
// stacks), so that password aging, pam_faillock and the site's own policy
// apply. PAM's delay after a failure is left out: the hosts throttle
// logons themselves.
#pragma once

#include <string>

enum class EPamAnswer
{
    Accepted,
    Refused,    // unknown name or wrong password, or the auth stack refused
    Expired,    // the account has expired (this backend's "disabled")
    MustChange, // the password must be changed first
    Failed,     // PAM itself failed
};

EPamAnswer CheckWithPam(const std::string& service, const std::string& name,
                        const std::string& password);
