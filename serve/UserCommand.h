// `varnholt user list|show|add|set|delete|passwd|unlock`.
#pragma once

#include "serve/AccountArgs.h"

namespace varnholt::host
{

// Runs the action of context.args; the exit code.
int RunUserCommand(const CCommandContext& context);

// The option bits of an account by the names the commands and the CSV
// columns use, in their order.
struct CFlagName
{
    const char* name;   // "disabled", ...
    const char* option; // "--disabled", ...
};
extern const CFlagName kUserFlagNames[4];

// The bits of a level-3 record that these names stand for; "must change" is
// the record's password_expired, not a flag.
bool UserFlagIsSet(const USER_INFO_3& user, const CFlagName& flag);
void SetUserFlag(USER_INFO_3& user, const CFlagName& flag, bool on);

// "yes" or "no"; nullopt for anything else.
std::optional<bool> YesNo(const std::string& text);

} // namespace varnholt::host
