// The user and group ids of the accounts deleted here, which are never
// given again. userdel keeps an account's home folder (and its mail and
// whatever else it owned elsewhere); a new account with the same UID, or a
// new group with the same GID, would own all of it. So before an account
// is deleted its UID and GID are recorded, and new accounts are made above
// the highest of each (useradd -K UID_MIN=, -K GID_MIN=).
//
// The record is a small text file that only root writes ("uid N" and "gid
// N", one a line: the highest of each so far), replaced by rename while
// its folder is locked (flock), so that a helper and the operator's
// command line may write at the same time. A missing file records none.
// A record that another account could have written (a link, a file or a
// folder writable by others, or owned by another account than root or this
// process's) could have been lowered by it: it reads as unreadable, and is
// not written either. The folder is made 0755 and the record 0644 whatever
// the process's mask, and the file written before the rename is always a
// new one, never one found there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* kRetiredIdsFile = "/etc/varnholt/retired-ids";

struct CRetiredIds
{
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
};

// The record; nothing when the file is there but cannot be read, is not in
// its format or could have been written by another account (then no id may
// be given safely).
std::optional<CRetiredIds> ReadRetiredIds(const std::string& path);

// Raises the record to at least the ids given (the folder is made when
// missing); false when that cannot be written.
bool RetireIds(const std::string& path, const CRetiredIds& ids);
