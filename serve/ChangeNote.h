// The one door through which every change that the account commands of
// `varnholt` make (user, group, import) is reported, tried or refused, so
// that an audit log can record each from one place.
#pragma once

#include "host/StoreOptions.h"
#include "platform/netapi/NetApi.h"

#include <functional>
#include <memory>
#include <string>

namespace varnholt::host
{

struct CChange
{
    std::string actor;   // the account acting, or the operating system's user
    std::string command; // such as "user add", "group add-member"
    std::string target;  // the account or group changed, "GROUP MEMBER" for a membership
    NET_API_STATUS result = NERR_Success;
};

// Where notes go; none until one is set (a test may set its own). Not
// safe to change while commands run.
void SetChangeSink(std::function<void(const CChange&)> sink);

// Passes one change to the sink.
void NoteChange(const CChange& change);

// The actor of a change made by a command on the database file itself: the
// operating system's user running it.
std::string OperatingSystemUser();

class CAuditLog;

// For the life of the object, every note goes to the audit log that
// options name (options.auditLog, options.auditSyslog), as a line whose
// command is the note's words joined by "-" ("user-add") and with no
// client address; with neither named, nowhere. Throws std::runtime_error
// when the file cannot be opened: a change that was asked to be audited is
// not made unaudited.
class CAuditedChanges
{
public:
    explicit CAuditedChanges(const CStoreOptions& options);
    ~CAuditedChanges();

    CAuditedChanges(const CAuditedChanges&) = delete;
    CAuditedChanges& operator=(const CAuditedChanges&) = delete;

private:
    std::shared_ptr<CAuditLog> m_log;
};

} // namespace varnholt::host
