// The host's reading of an Authorization header: never reads outside the
// value, and what it accepts keeps the promises of its header (a name without
// control characters, a password without NUL, both within their limits, and
// the pair re-encodes to the token that was sent). The credential text
// decoding of both halves never fails and never makes more units than bytes.
#include "logon/BasicCredentials.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

std::string Base64(const std::string& plain)
{
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t at = 0; at < plain.size(); at += 3)
    {
        unsigned bits = static_cast<unsigned char>(plain[at]) << 16;
        if (at + 1 < plain.size())
            bits |= static_cast<unsigned char>(plain[at + 1]) << 8;
        if (at + 2 < plain.size())
            bits |= static_cast<unsigned char>(plain[at + 2]);
        encoded += alphabet[(bits >> 18) & 63];
        encoded += alphabet[(bits >> 12) & 63];
        encoded += at + 1 < plain.size() ? alphabet[(bits >> 6) & 63] : '=';
        encoded += at + 2 < plain.size() ? alphabet[bits & 63] : '=';
    }
    return encoded;
}

void CheckDecoding(std::string_view bytes)
{
    const std::u16string units = varnholt::host::DecodeCredentialText(bytes);
    Require(units.size() <= bytes.size());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so that any read past the end is caught.
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), data, size);
    const std::string_view value(copy.get(), size);
    CheckDecoding(value);

    const auto credentials = varnholt::host::ParseBasicAuthorization(value);
    if (!credentials)
        return 0;
    Require(size <= varnholt::host::kMaxAuthorizationLength);
    Require(!credentials->userName.empty());
    for (const char c : credentials->userName)
    {
        const auto byte = static_cast<unsigned char>(c);
        Require(byte >= 0x20 && byte != 0x7F);
    }
    Require(credentials->password.find('\0') == std::string::npos);
    // Only the scheme's case and the blanks around the token may differ.
    const std::string token = Base64(credentials->userName + ":" + credentials->password);
    Require(value.find(token) != std::string_view::npos);
    Require(value.size() >= token.size() + 6);
    CheckDecoding(credentials->userName);
    CheckDecoding(credentials->password);
    return 0;
}
