// The access log: one line per answered request in Combined Log Format,
//   host - user [day/month/year:hh:mm:ss zone] "request line" status bytes "referer" "agent"
// It never holds a body or a password: the request line carries only the
// method, the target and the protocol, and passwords travel in bodies.
#pragma once

#include <ctime>
#include <ostream>
#include <string>

namespace varnholt::host
{

struct CAccessRecord
{
    std::string remoteAddress;
    std::string userName; // "" for nobody
    std::time_t received = 0;
    std::string method;
    std::string target; // as the client sent it
    std::string protocol;
    unsigned status = 0;
    std::size_t bodyBytes = 0;
    std::string referer;   // "" when absent
    std::string userAgent; // "" when absent
};

// The line without its line feed. Quotes, backslashes and control bytes in
// the client's text are escaped (\" \\ \xHH) so one request is one line.
std::string FormatCombinedLogLine(const CAccessRecord& record);

class CAccessLog
{
public:
    // "-" logs to standard output. Throws std::runtime_error when the file
    // cannot be opened for appending.
    explicit CAccessLog(const std::string& path);
    ~CAccessLog();

    CAccessLog(const CAccessLog&) = delete;
    CAccessLog& operator=(const CAccessLog&) = delete;

    // Safe on several threads at once: each line is one append.
    void Record(const CAccessRecord& record);

    // Opens the path anew (SIGHUP, after logrotate moved the file away) and
    // writes every later line there; a line being written meanwhile lands
    // whole in the old file or the new one. Safe beside Record. When the
    // path cannot be opened, says why on problems and keeps the old file.
    // Standard output stays as it is.
    void Reopen(std::ostream& problems);

private:
    std::string m_path;
    int m_fd = -1;
    bool m_ownsFd = false;
};

} // namespace varnholt::host
