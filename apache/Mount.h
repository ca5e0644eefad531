// Where the module answers: the path of the <Location> whose SetHandler
// names it. The extension path guard lets the main menu be run with that
// path only, and the handler answers that path alone.
#pragma once

#include <httpd.h>

namespace varnholt::apache
{

// The path of the innermost section that configures this request, as the
// core keeps it, for the mount; null for the server's own configuration, a
// pattern (<LocationMatch>, wildcards) and "/", which cannot be one. A
// <Directory>'s path is no URL path: no request's path equals it, so the
// handler there answers 404.
const char* MountOf(request_rec* r);

} // namespace varnholt::apache
