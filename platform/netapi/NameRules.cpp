#include "platform/netapi/NameRules.h"

#include "platform/netapi/Utf16Units.h"

namespace
{
constexpr std::u16string_view kForbiddenUnits = u"\"/\\[]:;|=,+*?<>";

// The length in 16-bit units, as NT counts a name and as a browser's
// maxlength counts a field (a surrogate pair is two); -1 for a lone
// surrogate, which could not be stored and read back unchanged.
long UnitCount(std::u16string_view name)
{
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        if (IsHighSurrogate(name[i]) && i + 1 < name.size() && IsLowSurrogate(name[i + 1]))
            ++i;
        else if (IsSurrogate(name[i]))
            return -1;
    }
    return static_cast<long>(name.size());
}

// The small letter of A-Z and of the accented capitals U+00C0-U+00DE (but
// the multiplication sign U+00D7). Whatever the code page: the keys a
// database holds must not change with the host's setting.
char16_t FoldLatin1Letter(char16_t unit)
{
    if ((unit >= u'A' && unit <= u'Z') || (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7))
        return static_cast<char16_t>(unit + 0x20);
    return unit;
}

// Characters that show as nothing or as a blank: a name that begins or ends
// with one looks exactly like the name without it ("Administrator ").
bool IsBlank(char16_t unit)
{
    return unit == u' ' || unit == 0x00A0 || unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200D) ||
           unit == 0x2028 || unit == 0x2029 || unit == 0x202F || unit == 0x205F || unit == 0x2060 ||
           unit == 0x3000 || unit == 0xFEFF || unit == 0x00AD || unit == 0x180E;
}

// Control characters, C0 and C1, and the marks that reorder the text around
// them when it is shown ("rotartsinimdA" written backwards): refused
// anywhere in a name.
bool IsControl(char16_t unit)
{
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x200E || unit == 0x200F ||
           (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069) ||
           unit == 0x061C;
}
} // namespace

bool IsValidAccountName(std::u16string_view name)
{
    const long units = UnitCount(name);
    if (units < 1 || units > static_cast<long>(kMaxAccountNameLength))
        return false;
    if (IsBlank(name.front()) || IsBlank(name.back()))
        return false;
    bool onlyDotsAndSpaces = true;
    for (char16_t unit : name)
    {
        if (IsControl(unit) || kForbiddenUnits.find(unit) != std::u16string_view::npos)
            return false;
        if (unit != u'.' && unit != u' ')
            onlyDotsAndSpaces = false;
    }
    return !onlyDotsAndSpaces;
}

std::u16string AccountNameKey(std::u16string_view name)
{
    std::u16string key(name);
    for (char16_t& unit : key)
        unit = FoldLatin1Letter(unit);
    return key;
}
