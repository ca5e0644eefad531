// The groups of the account store as the group list reads them: every group
// of one kind, in the order in which the store returns them.
#pragma once

#include "platform/netapi/NetApi.h"

#include <string>
#include <vector>

enum class EGroupKind
{
    Local,
    Global,
};

struct CGroupEntry
{
    std::string name;
    std::string comment;
};

// Appends every group of the kind to groups, asking the store at level 1 with
// a preferred size of 1600 bytes per call and resuming for as long as it
// reports more. Returns NERR_Success, or the store's code of the first call
// that failed; groups then holds what came before it.
NET_API_STATUS EnumerateAllGroups(EGroupKind kind, std::vector<CGroupEntry>& groups);
