// The life of a server child's state: made in child_init, after the fork (a
// SQLite connection or a thread must not cross a fork), ended when the
// child's pool goes, after the MPM has stopped its workers.
#pragma once

#include "apache/ChildState.h"

#include <string>

struct apr_pool_t;
struct server_rec;

namespace varnholt::apache
{

// The child_init hook: starts this child's state, or logs why it cannot.
void StartChild(apr_pool_t* childPool, server_rec* server);

// This child's state; null when it did not start, and ChildProblem() says
// why for the error log. Safe on every thread once the child serves.
CChildState* Child();
const std::string& ChildProblem();

} // namespace varnholt::apache
