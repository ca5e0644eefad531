// The NT rules for account names, which every backend enforces, and the key
// under which names are compared.
#pragma once

#include "platform/netapi/NetApiExport.h"

#include <string>
#include <string_view>

inline constexpr std::size_t kMaxAccountNameLength = 20;

// 1 to 20 16-bit units (a character beyond the 16-bit plane counts two, as
// on NT), not only dots and spaces, none of " / \ [ ] : ; | = ,
// + * ? < > nor control characters (C0, C1, the marks that reorder shown
// text), no broken UTF-16, and no blank (a space, a no-break or other
// Unicode space, a zero-width character, a soft hyphen) at either end.
VARNHOLT_NETAPI_API bool IsValidAccountName(std::u16string_view name);

// The name with A-Z and the accented capitals of ISO-8859-1 folded to small
// letters, whatever the ANSI code page; other units stay.
VARNHOLT_NETAPI_API std::u16string AccountNameKey(std::u16string_view name);
