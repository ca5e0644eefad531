/*
 * Looks a header up by linear scan; the returned pointer holds only while the list is unchanged.
 */
#include "host/HttpMessage.h"

#include <strings.h>

namespace varnholt::host
{

const std::string* FindHeader(const HeaderList& headers, const std::string& name)
{
    for (const auto& [key, value] : headers)
    {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return &value;
    }
    return nullptr;
}

} // namespace varnholt::host
