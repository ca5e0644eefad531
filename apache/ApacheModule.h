// What every file of the Apache module that speaks to Apache includes:
// Apache's headers and the module record, so that its log lines carry the
// module's name and obey its LogLevel. Apache's headers define TRUE and FALSE
// as macros, which the extension interface (platform/isapi/Isapi.h) declares
// as constants: no file includes both (see ChildState.h).
#pragma once

#include <httpd.h>
#include <http_config.h>
#include <http_log.h>
#include <string>

extern "C"
{
    APLOG_USE_MODULE(varnholt);
}

namespace varnholt::apache
{

// SetHandler's name for the module, AuthBasicProvider's for its logon.
inline constexpr const char* kHandlerName = "varnholt";
inline constexpr const char* kProviderName = "varnholt";

// What the host's code wrote for the operator (std::endl-terminated lines),
// as one entry of the error log.
inline std::string LogEntry(std::string notes)
{
    while (!notes.empty() && notes.back() == '\n')
        notes.pop_back();
    return notes;
}

} // namespace varnholt::apache
