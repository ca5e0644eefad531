// Percent-encoding of a value placed in a URL query string.
#pragma once

#include <string>

namespace varnholt::host
{

// Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) becomes %XX.
std::string UrlEncodeQueryValue(const std::string& value);

} // namespace varnholt::host
