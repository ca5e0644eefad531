// Reading a server variable of the request block.
#pragma once

#include "platform/isapi/Isapi.h"

#include <string>

// The variable's value, or "" when the web server does not have it. A value
// longer than a small stack buffer is read a second time into the heap.
std::string ReadServerVariable(EXTENSION_CONTROL_BLOCK& ecb, const char* name);
