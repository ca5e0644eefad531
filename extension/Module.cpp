// The module's one extension object, built when the web server loads the
// module and destroyed when it unloads it.
#include "extension/AdminExtension.h"

namespace
{
CAdminExtension TheExtension;
}
