/*
 * Checks an operator's text for one store setting and writes it into CStoreOptions, or returns a
 * message saying what was wrong. SetStoreSetting picks the check by setting: plain strings are
 * tested in place, the code page, audit socket and cache size have their own helpers, and the
 * policy counts share SetCount, driven by the rows of kCountRules. The same rows answer
 * PolicySettingFacts, so the range accepted and the range reported cannot differ.
 * MixesSambaAndEmbedded looks at the combined result, so it belongs after the last setting.
 */
#include "host/StoreOptions.h"

#include "host/NumberText.h"
#include "platform/sam/SamPolicy.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <strings.h>

namespace varnholt::host
{

namespace
{

// A server name goes to libnetapi and into messages as it is: a host name or
// address, no spaces, no control characters, no share path.
bool IsPlainServerName(const std::string& value)
{
    // The test for empty is needed because all_of is true for no characters. Colons and brackets
    // let an IPv6 address such as [::1] through, while a slash or a space fails. The lambda takes
    // unsigned char since isalnum is undefined for negative values.
    return !value.empty() && value.size() <= 255 &&
           std::all_of(value.begin(), value.end(),
                       [](unsigned char c) { return std::isalnum(c) || std::strchr(".-_:[]", c); });
}

// NetBIOS names are at most 15 characters.
bool IsNetbiosName(const std::string& value)
{
    return !value.empty() && value.size() <= 15 &&
           std::all_of(value.begin(), value.end(),
                       [](unsigned char c) { return std::isalnum(c) || std::strchr("-_.", c); });
}

// One count of the policy: target is where the operator's value goes, stored is the same setting
// in CSamPolicy, read for its default. Both are pointers to members, so one SetCount serves each
// row.
struct CCountRule
{
    EStoreSetting setting;
    std::optional<unsigned> CStoreOptions::*target;
    unsigned CSamPolicy::*stored;
    CSamPolicyRange range;
    // Why the range ends where it does, for a value beyond it; null when
    // the range says enough.
    const char* whyLow;
    const char* whyHigh;
};

// The ranges are those the database itself keeps.
const CCountRule kCountRules[] = {
    {EStoreSetting::MinPasswordLength, &CStoreOptions::minPasswordLength,
     &CSamPolicy::minPasswordLength, kMinPasswordLengthRange, "an empty password would do",
     "the password form sends at most 14 characters"},
    {EStoreSetting::LockoutThreshold, &CStoreOptions::lockoutThreshold,
     &CSamPolicy::lockoutThreshold, kLockoutThresholdRange, nullptr, nullptr},
    {EStoreSetting::LockoutMinutes, &CStoreOptions::lockoutMinutes, &CSamPolicy::lockoutMinutes,
     kLockoutMinutesRange, nullptr, "a lock-out lasts at most a day"},
};

const CCountRule* FindCountRule(EStoreSetting setting)
{
    const auto* rule =
        std::find_if(std::begin(kCountRules), std::end(kCountRules),
                     [setting](const CCountRule& r) { return r.setting == setting; });
    return rule == std::end(kCountRules) ? nullptr : rule;
}

std::optional<std::string> SetCount(CStoreOptions& store, const CCountRule& rule,
                                    std::string_view shownName, const std::string& value)
{
    // Set ahead of the check, so the mark stands even when the number is then refused.
    store.embeddedOptionGiven = true;
    const auto number = ParseNumber<unsigned>(value);
    if (number && *number >= rule.range.low && *number <= rule.range.high)
    {
        store.*rule.target = *number;
        return std::nullopt;
    }
    std::string problem = std::string(shownName) + " wants a number from " +
                          std::to_string(rule.range.low) + " to " +
                          std::to_string(rule.range.high) + ", not \"" + value + "\"";
    // Text that is no number gets the range alone. Any other value here lies outside the range, so
    // one that is not below low must be above high: too large a minimum password length adds the
    // remark about 14 characters.
    const char* why = !number ? nullptr : *number < rule.range.low ? rule.whyLow : rule.whyHigh;
    if (why)
        problem += ": " + std::string(why);
    return problem;
}

// SetCodePage matches each entry by the name CodePageName gives it, so a new code page needs an
// entry here, a name there and a mention in the error message.
const EAnsiCodePage kCodePages[] = {EAnsiCodePage::Utf8, EAnsiCodePage::Windows1252};

// Charset names do not depend on case ("UTF-8" is the label pages carry).
std::optional<std::string> SetCodePage(CStoreOptions& store, const std::string& name,
                                       const std::string& value)
{
    for (EAnsiCodePage codePage : kCodePages)
    {
        if (strcasecmp(value.c_str(), CodePageName(codePage)) == 0)
        {
            store.codePage = codePage;
            return std::nullopt;
        }
    }
    return name + " wants utf-8 or windows-1252, not \"" + value + "\"";
}

// A socket's path must fit sockaddr_un's 108 bytes with its terminator.
std::optional<std::string> SetAuditSyslog(CStoreOptions& store, const std::string& name,
                                          const std::string& value)
{
    constexpr std::size_t kMaxSocketPath = 107;
    // Tested first because "off" would fail the test for a leading slash. The empty path it leaves
    // stands for no socket and replaces the default /dev/log.
    if (value == "off")
    {
        store.auditSyslog.clear();
        return std::nullopt;
    }
    if (value.empty() || value.front() != '/' || value.size() > kMaxSocketPath)
        return name + " wants the absolute path of the system log's socket, such as /dev/log, " +
               "or off, not \"" + value + "\"";
    store.auditSyslog = value;
    return std::nullopt;
}

// A byte count, such as 33554432; 0 turns the cache off. Beyond what the
// address space could hold it is no setting but a typo.
std::optional<std::string> SetPageCacheBytes(CStoreOptions& store, const std::string& name,
                                             const std::string& value)
{
    // This is 1099511627776, and that value itself is still accepted. Parsing as 64 bits lets the
    // number be compared with it before the conversion to size_t.
    constexpr std::uint64_t kMost = std::uint64_t{1} << 40;
    const auto number = ParseNumber<std::uint64_t>(value);
    if (!number || *number > kMost)
        return name + " wants a number of bytes from 0 (no cache) to " + std::to_string(kMost) +
               ", not \"" + value + "\"";
    store.pageCacheBytes = static_cast<std::size_t>(*number);
    return std::nullopt;
}

} // namespace

const char* CodePageName(EAnsiCodePage codePage)
{
    return codePage == EAnsiCodePage::Utf8 ? "utf-8" : "windows-1252";
}

// A refused value leaves the setting's earlier value in place, since each case checks before it
// stores. Only the path and the policy counts mark embeddedOptionGiven; the Samba, code page,
// audit and cache settings leave it alone.
std::optional<std::string> SetStoreSetting(CStoreOptions& store, EStoreSetting setting,
                                           std::string_view shownName, const std::string& value)
{
    const std::string name(shownName);
    switch (setting)
    {
    case EStoreSetting::Path:
        if (value.empty())
            return name + " wants the path of the account database";
        store.path = value;
        store.embeddedOptionGiven = true;
        return std::nullopt;
    case EStoreSetting::SambaServer:
        if (!IsPlainServerName(value))
            return name +
                   " wants the name or address of a domain controller, such as 127.0.0.1, "
                   "not \"" +
                   value + "\"";
        store.sambaServer = value;
        return std::nullopt;
    case EStoreSetting::SambaWorkgroup:
        if (!IsNetbiosName(value))
            return name +
                   " wants the domain's NetBIOS name (at most 15 letters, digits, -, _ or .), "
                   "not \"" +
                   value + "\"";
        store.sambaWorkgroup = value;
        return std::nullopt;
    case EStoreSetting::SambaRealm:
        if (!IsPlainServerName(value))
            return name + " wants the domain's DNS realm, such as EXAMPLE.COM, not \"" + value +
                   "\"";
        store.sambaRealm = value;
        return std::nullopt;
    case EStoreSetting::CodePage:
        return SetCodePage(store, name, value);
    case EStoreSetting::AuditLog:
        if (value.empty())
            return name + " wants the path of a file to append the audit log to";
        store.auditLog = value;
        return std::nullopt;
    case EStoreSetting::AuditSyslog:
        return SetAuditSyslog(store, name, value);
    case EStoreSetting::PageCacheBytes:
        return SetPageCacheBytes(store, name, value);
    case EStoreSetting::MinPasswordLength:
    case EStoreSetting::LockoutThreshold:
    case EStoreSetting::LockoutMinutes:
        break;
    }
    // Only the three counts break out of the switch, and each has a row in kCountRules, so the
    // pointer is not null. Another setting that is to end up here needs its row first.
    return SetCount(store, *FindCountRule(setting), shownName, value);
}

std::optional<CPolicySettingFacts> PolicySettingFacts(EStoreSetting setting)
{
    const CCountRule* rule = FindCountRule(setting);
    if (!rule)
        return std::nullopt;
    // The default is read from a freshly made CSamPolicy through the row's member pointer, so it
    // follows that struct without being repeated here.
    return CPolicySettingFacts{rule->range.low, rule->range.high, CSamPolicy{}.*rule->stored};
}

bool MixesSambaAndEmbedded(const CStoreOptions& store)
{
    return !store.sambaServer.empty() && store.embeddedOptionGiven;
}

} // namespace varnholt::host
