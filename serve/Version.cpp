#include "serve/Version.h"

namespace varnholt::host
{

// Only this file sees the definition, so a new version rebuilds one object.
const char* ProgramVersion()
{
    return VARNHOLT_VERSION;
}

} // namespace varnholt::host
