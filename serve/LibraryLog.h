// Where the HTTP library's own messages go: standard error, one line each,
// as "varnholt: http: ...". They quote what clients sent (a request
// target), so every byte outside printable ASCII is written as \xHH, and a
// client that makes the library complain at every request cannot flood
// the log: beyond a few lines a second the rest are counted, and the count
// is written with the next line let through.
#pragma once

#include <cstdarg>

namespace varnholt::host
{

// The library's logger (MHD_OPTION_EXTERNAL_LOGGER).
void LogLibraryMessage(void* cls, const char* format, va_list arguments);

} // namespace varnholt::host
