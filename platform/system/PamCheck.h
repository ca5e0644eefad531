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

// clientAddress: the numeric address of the client that sent the password
// over HTTP, or "" for none (the operator's command line). PAM is told it as
// PAM_RHOST, the name as PAM_RUSER and "http" as PAM_TTY, so that
// pam_faillock, pam_access, a site's policy and the logs see where a logon
// came from.
EPamAnswer CheckWithPam(const std::string& service, const std::string& name,
                        const std::string& password, const std::string& clientAddress = {});
