// The machine's own accounts as a registered backend: `--system` (Apache:
// VarnholtSystem On) and `--admin-group GROUP` (VarnholtAdminGroup).
#pragma once

#include "platform/netapi/BackendMaker.h"

const CBackendMaker& SystemBackendMaker();
