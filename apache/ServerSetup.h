// The start of the server in its parent process, before any child: the
// settings are checked as a whole, and a missing embedded database is made
// here, once, rather than by children racing each other.
#pragma once

#include "host/AuditLog.h"
#include "host/CreationRecord.h"
#include "logon/ThrottleStore.h"

#include <httpd.h>
#include <apr_pools.h>
#include <memory>

namespace varnholt::apache
{

// The post_config hook. Fails the start (with a line in the error log) when
// the settings contradict each other, the extension module cannot be read,
// or the database cannot be made. A new database belongs to the user the
// children run as (User, Group), since the parent runs as root; the
// Administrator's password file beside it stays the parent's.
int PrepareServer(apr_pool_t* configPool, apr_pool_t* logPool, apr_pool_t* tempPool,
                  server_rec* server);

// The record of recent creations that every child of the server shares. The
// parent makes it at its start, before the first child, which inherits the
// shared memory it lives in.
host::CCreationRecord& ServerCreations();

// The counts of wrong passwords that every child of the server shares, made
// the same way.
std::shared_ptr<host::CThrottleStore> ServerThrottleStore();

// The audit log of this reading of the configuration, opened by the parent
// (as root, before the children give it up) and inherited by every child it
// starts; a restart opens it anew, which is how logrotate's graceful
// restart moves it to a new file. Null before PrepareServer.
std::shared_ptr<host::CAuditLog> ServerAuditLog();

} // namespace varnholt::apache
