// Whether the configuration file could have been written by an account
// other than root, when `varnholt serve` starts as root: its settings
// choose what root does before it gives up its rights (the administrators'
// group of the machine's accounts, the files it opens), so a file another
// account could change, or put in its place, would let that account choose
// them.
#pragma once

#include <optional>
#include <string>

namespace varnholt::host
{

// For the open file fd, read through path: why another account could have
// written it, or null. Only root's reads are checked (null otherwise). The
// file must be root's and writable by root alone, and so must every folder
// on the way to it, by the name given and by its real place; a folder
// writable by others counts only with its sticky bit (as /tmp), where
// nobody else can move root's entries.
std::optional<std::string> ConfigWriterProblem(int fd, const std::string& path);

} // namespace varnholt::host
