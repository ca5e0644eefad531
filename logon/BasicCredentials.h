// HTTP Basic credentials (RFC 7617) as the host reads them from an
// Authorization header, which comes from the network and may be anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnholt::host
{

// Longer Authorization values are refused without being decoded.
inline constexpr std::size_t kMaxAuthorizationLength = 4096;

struct CBasicCredentials
{
    std::string userName; // bytes as sent; never empty, no control characters
    std::string password; // bytes as sent; no NUL
};

// Whether a name and password, however they arrived, are within what the
// host checks at all: a name of 1 to 256 bytes without control characters, a
// password of at most 1024 bytes without NUL.
bool AreAcceptableCredentials(const CBasicCredentials& credentials);

// The name and password of "Basic <base64 of name:password>"; null for any
// other scheme, bad base64, a missing colon, an empty name, control characters
// in the name, a NUL in the password, or a value over the limit.
std::optional<CBasicCredentials> ParseBasicAuthorization(std::string_view value);

// The 16-bit form of a name or password typed into a browser or a terminal:
// UTF-8 when the bytes are valid UTF-8 (what browsers send), otherwise
// ISO-8859-1, one unit per byte.
std::u16string DecodeCredentialText(std::string_view bytes);

} // namespace varnholt::host
