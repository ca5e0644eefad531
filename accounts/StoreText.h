// Strings from the account store as the module's byte strings.
#pragma once

#include "platform/netapi/NetApi.h"

#include <string>

// Through the ANSI code page (WideToAnsi). A null pointer
// (a field the store left unset) becomes the empty string. Throws
// std::bad_alloc when memory is exhausted.
std::string StoreTextToAnsi(LPCWSTR text);
// The same into out, replacing what it held and reusing its room, for code
// that converts many values in a row.
void StoreTextToAnsi(LPCWSTR text, std::string& out);
