// The one door through which every change that the account commands of
// `varnholt` make (user, group, import) is reported, tried or refused, so
// that an audit log can record each from one place.
#pragma once

#include "platform/netapi/NetApi.h"

#include <functional>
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

} // namespace varnholt::host
