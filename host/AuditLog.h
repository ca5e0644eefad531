// The audit log: one line for every change of an account that any front
// door made or refused, to a file and to the system log (the journal).
//
//   2026-01-31T12:00:00Z actor="Administrator" client="192.0.2.7" command=set-password target="bob"
//   result=0
//
// time (UTC), the acting account, the client's address ("" outside HTTP),
// the command, the account it named, and the NT result code (0: done). The
// names are the client's text: a quote, a backslash and every 16-bit unit
// outside printable ASCII are escaped (\" \\ \uXXXX; the address \xHH), so
// that no name can end a field or a line and forge another. A line never
// holds a password or a hash: an entry has no field for one.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>

namespace varnholt::host
{

struct CAuditEntry
{
    std::time_t when = 0;      // 0: the time Record is called
    std::u16string actor;      // "" for nobody
    std::string clientAddress; // numeric; "" when the change did not come over HTTP
    std::string command;       // a word of the system's own: "add-user", "set-password", ...
    std::u16string target;     // "" when the change named no account
    std::uint32_t result = 0;  // NT result code
};

// The line without its line feed.
std::string FormatAuditLine(const CAuditEntry& entry);

// Where the lines go. Either may be "" for nowhere.
struct CAuditLogConfig
{
    // A file to append to (created with mode 0640).
    std::string path;
    // The local system log's datagram socket; the journal reads /dev/log.
    std::string syslogSocket;
};

class CAuditLog
{
public:
    // Throws std::runtime_error when the file cannot be opened for
    // appending. A missing system log socket is no error: the lines go to
    // the file alone until it appears.
    explicit CAuditLog(const CAuditLogConfig& config);
    ~CAuditLog();

    CAuditLog(const CAuditLog&) = delete;
    CAuditLog& operator=(const CAuditLog&) = delete;

    // Writes one line to each destination. Safe on several threads at once;
    // never blocks on the system log (a full socket loses the line there,
    // not in the file) and never throws.
    void Record(const CAuditEntry& entry) noexcept;

    // Opens the file anew (SIGHUP, after logrotate moved it away); a line
    // being written meanwhile lands whole in the old file or the new one.
    // When the path cannot be opened, says why on problems and keeps the old
    // file.
    void Reopen(std::ostream& problems);

private:
    void SendToSyslog(const std::string& message) noexcept;

    CAuditLogConfig m_config;
    int m_fd = -1;
    int m_syslogFd = -1;
};

} // namespace varnholt::host
