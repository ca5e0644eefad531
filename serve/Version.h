// The version of the program, as the build's project names it.
#pragma once

namespace varnholt::host
{

// Such as "0.9.0"; a static string.
const char* ProgramVersion();

} // namespace varnholt::host
