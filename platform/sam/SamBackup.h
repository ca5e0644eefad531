// A copy of the embedded account database taken while servers use it.
#pragma once

#include "platform/sam/SamDatabase.h"
#include "platform/sam/SamSettings.h"

#include <string>

// Copies the account database at path to destination through SQLite's
// online backup: one read snapshot of the database with its write-ahead log,
// so every committed change is in the copy and none half, while writers go
// on. destination must not exist (it is made with mode 0600: it holds the
// password hashes) and becomes a database of its own that a server opens as
// it opens path. Throws CSamDatabaseError when path is missing or no account
// database, when destination exists or cannot be made, or when the copy
// fails; then nothing is left at destination.
void BackUpSamDatabase(const std::string& path, const std::string& destination,
                       const CSamSettings& settings);
