// The module's one extension object, built when the web server loads the
// module and destroyed when it unloads it.
#include "admin/AdminExtension.h"

namespace
{
CAdminExtension TheExtension;
}
