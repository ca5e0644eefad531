// The settings of the account store that both hosts take: `varnholt` as
// options of its command line, mod_varnholt as directives of the server's
// configuration. One row each holds the two names, the help texts and the
// check (SetStoreSetting); the defaults come from where they are defined
// (CSamPolicy, CStoreOptions). Both hosts' parsers, the usage text and the
// directives' help strings are made from it.
#pragma once

#include "host/StoreOptions.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace varnholt::host
{

// Which host's names a text uses.
enum class EHostNames
{
    CommandLine, // "--min-password-length"
    Apache,      // "VarnholtMinPasswordLength"
};

struct CSharedSetting
{
    EStoreSetting setting;
    const char* flag;
    const char* directive;
    // What the value is, after the name in the usage and the README ("N").
    const char* argument;
    // A file's path: Apache takes it relative to the ServerRoot.
    bool isPath;
    // Belongs to the embedded database, and is refused beside a Samba domain.
    bool embeddedOnly;
    // The column where the option's help begins in the usage text.
    unsigned usageColumn;
    // The help texts, of the command line and of Apache. "{default}",
    // "{low}" and "{high}" stand for the default and the range; a "\n" in
    // the command line's starts an indented line of its own.
    const char* usage;
    const char* directiveHelp;
    // How the default reads where it is no value of the setting.
    const char* defaultWords;
};

inline constexpr std::size_t kSharedSettingCount = 10;

// Every shared setting (kSharedSettingCount of them), in the order the usage text and the directive
// table list them.
std::span<const CSharedSetting> SharedSettings();

// The row of a setting; null for one that only a host of its own takes.
const CSharedSetting* FindSharedSetting(EStoreSetting setting);

const char* NameOf(const CSharedSetting& row, EHostNames host);

// The value the host starts with when the setting is not given, as text;
// null when it has none (Apache opens no database unless one is named).
std::optional<std::string> DefaultValue(const CSharedSetting& row, EHostNames host);
// The default as the help texts and the README show it: the value, or the
// row's words for it.
std::string DefaultText(const CSharedSetting& row, EHostNames host);

// The lines of the usage text for the shared settings, each ending in "\n".
std::string UsageLines();
// The help string of the row's Apache directive.
std::string DirectiveHelpText(const CSharedSetting& row);

// What is wrong with the embedded database's settings beside a Samba domain
// (MixesSambaAndEmbedded), in the host's names.
std::string MixedStoreProblem(EHostNames host);
// The names of the policy's settings, as a list in words ("A, B and C").
std::string PolicySettingNames(EHostNames host);

} // namespace varnholt::host
