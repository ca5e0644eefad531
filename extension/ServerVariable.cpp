/*
 * Asks the web server for a variable, first with a stack buffer, then with a string of the
 * reported size.
 */
#include "extension/ServerVariable.h"

std::string ReadServerVariable(EXTENSION_CONTROL_BLOCK& ecb, const char* name)
{
    if (ecb.GetServerVariable == nullptr)
        return {};
    char local[256];
    DWORD size = sizeof local;
    LPSTR variable = const_cast<LPSTR>(name);
    if (ecb.GetServerVariable(ecb.ConnID, variable, local, &size))
        return std::string(local, size > 0 ? size - 1 : 0);
    // Too small: the web server said how much room the value needs.
    if (size <= sizeof local)
        return {};
    // The size includes the terminating zero: 300 characters report 301, and the resize below
    // drops the zero.
    std::string value(size, '\0');
    if (!ecb.GetServerVariable(ecb.ConnID, variable, value.data(), &size) || size == 0)
        return {};
    value.resize(size - 1);
    return value;
}
