// How the store opens its SQLite connections.
#pragma once

#include "platform/sam/SamSettings.h"
#include "platform/sam/Sqlite.h"

#include <memory>
#include <string>

// A connection to an existing database file, set up for this store: busy
// timeout, foreign keys, the commit durability of the settings. Throws
// CSqliteError.
std::unique_ptr<CConnection> OpenSamConnection(const std::string& path,
                                               const CSamSettings& settings);
