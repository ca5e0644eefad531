/*
 * Percent-encodes a query value byte by byte, so a multi-byte UTF-8 character becomes several
 * escapes.
 */
#include "host/UrlEncoding.h"

#include <cctype>

namespace varnholt::host
{

std::string UrlEncodeQueryValue(const std::string& value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (unsigned char c : value)
    {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
        {
            encoded += static_cast<char>(c);
            continue;
        }
        // High half first: a space, 0x20, gives "%20". As c is unsigned, bytes from 0x80 up cannot
        // make a negative index.
        encoded += '%';
        encoded += kHex[c >> 4];
        encoded += kHex[c & 0x0F];
    }
    return encoded;
}

} // namespace varnholt::host
