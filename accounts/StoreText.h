// Strings from the account store as the module's byte strings.
#pragma once

#include "platform/netapi/NetApi.h"

#include <string>

// Through the ANSI code page: a unit above 0xFF becomes '?'. A null pointer
// (a field the store left unset) becomes the empty string. Throws
// std::bad_alloc when memory is exhausted.
std::string StoreTextToAnsi(LPCWSTR text);
