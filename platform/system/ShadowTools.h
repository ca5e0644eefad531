// Runs one of the shadow tools (useradd, usermod, userdel, chpasswd, chage,
// gpasswd, faillock, groupadd, groupdel) by its fixed absolute path and an argument vector:
// never a shell, a clean environment (PATH of the system folders, LC_ALL=C),
// the given text on standard input (a password travels only there), no
// other descriptor inherited. The tools' own locks of the account files are
// the only locking.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class EShadowTool
{
    UserAdd,
    UserMod,
    UserDel,
    ChPasswd,
    Chage,
    GPasswd,
    Faillock,
    GroupAdd,
    GroupDel,
};

struct CToolResult
{
    // The tool's exit status; -1 when it could not be started or did not
    // exit by itself.
    int exitCode = -1;
    // The start of what it wrote on standard error, for the operator.
    std::string errors;
    bool Succeeded() const { return exitCode == 0; }
};

CToolResult RunShadowTool(EShadowTool tool, const std::vector<std::string>& arguments,
                          std::string_view input = {});

// The tool's path, for messages.
const char* ShadowToolPath(EShadowTool tool);
