/*
 * Hands each change to a single process-wide sink, which CAuditedChanges points at an audit log
 * for as long as it lives.
 */
#include "serve/ChangeNote.h"

#include "host/AuditLog.h"
#include "serve/AccountArgs.h"

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace varnholt::host
{

namespace
{
std::function<void(const CChange&)>& Sink()
{
    // Built on first use, so it is ready whichever static object asks for it first.
    static std::function<void(const CChange&)> sink;
    return sink;
}
std::string AuditCommandOf(std::string words)
{
    std::replace(words.begin(), words.end(), ' ', '-');
    return words;
}
} // namespace

void SetChangeSink(std::function<void(const CChange&)> sink)
{
    Sink() = std::move(sink);
}

void NoteChange(const CChange& change)
{
    if (Sink())
        Sink()(change);
}

std::string OperatingSystemUser()
{
    const passwd* entry = ::getpwuid(::geteuid());
    // A user without a passwd entry is noted by number, such as "uid 1000".
    return entry && entry->pw_name ? entry->pw_name : "uid " + std::to_string(::geteuid());
}

CAuditedChanges::CAuditedChanges(const CStoreOptions& options)
{
    if (options.auditLog.empty() && options.auditSyslog.empty())
        return;
    m_log = std::make_shared<CAuditLog>(CAuditLogConfig{options.auditLog, options.auditSyslog});
    // The sink holds its own share of the log, so the log lasts as long as the sink does.
    SetChangeSink(
        [log = m_log](const CChange& change)
        {
            CAuditEntry entry;
            entry.actor = Wide(change.actor);
            entry.command = AuditCommandOf(change.command);
            entry.target = Wide(change.target);
            entry.result = change.result;
            log->Record(entry);
        });
}

CAuditedChanges::~CAuditedChanges()
{
    // Without a log this object set no sink, so one set elsewhere is left alone.
    if (m_log)
        SetChangeSink(nullptr);
}

} // namespace varnholt::host
