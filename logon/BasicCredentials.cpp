/*
 * Turns the value of an HTTP Basic Authorization header into a user name and password, and
 * credential bytes into UTF-16. ParseBasicAuthorization checks length and scheme, decodes the
 * base64 into a CDecoded on the stack, splits the text at its first colon and leaves the last word
 * to AreAcceptableCredentials; a failure at any step gives null. DecodeCredentialText is a
 * separate step for the caller, as the parsed name and password are still raw bytes.
 */
#include "logon/BasicCredentials.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <strings.h>

namespace varnholt::host
{

namespace
{

constexpr std::size_t kMaxUserNameBytes = 256;
constexpr std::size_t kMaxPasswordBytes = 1024;

constexpr std::array<int, 256> MakeBase64Table()
{
    std::array<int, 256> table{};
    // Bytes outside the alphabet, '=' included, stay at -1 and are refused as digits. Zero could
    // not serve as the mark, being the value of 'A'.
    table.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

constexpr std::array<int, 256> kBase64 = MakeBase64Table();

// Room for the decoded bytes of the longest value accepted.
constexpr std::size_t kMaxDecodedBytes = kMaxAuthorizationLength / 4 * 3;

// The decoded name and password, on the stack and wiped when done with: no
// copy of the password is left behind in freed heap memory.
struct CDecoded
{
    std::array<char, kMaxDecodedBytes> bytes;
    std::size_t size = 0;
    // Bytes beyond size were never written, so this also covers a decode that failed part way.
    ~CDecoded() { explicit_bzero(bytes.data(), size); }
    std::string_view View() const { return std::string_view(bytes.data(), size); }
};

// Strict base64: padded to whole quads, '=' only at the end, no stray bits.
bool DecodeBase64(std::string_view text, CDecoded& out)
{
    if (text.empty() || text.size() % 4 != 0 || text.size() / 4 * 3 > out.bytes.size())
        return false;
    std::size_t padding = 0;
    // At most two are taken as padding; a third '=' stays among the digits and is refused by the
    // table.
    while (padding < 2 && text[text.size() - 1 - padding] == '=')
        ++padding;
    const std::size_t digits = text.size() - padding;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < digits; ++i)
    {
        const int value = kBase64[static_cast<unsigned char>(text[i])];
        if (value < 0)
            return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8)
        {
            count -= 8;
            out.bytes[out.size++] = static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // Two digits carry 12 bits, one byte with 4 left over; three carry 18, two bytes with 2 left
    // over. Those leftover bits must be zero: "QQ==" gives 'A', while "QR==" leaves a 1 and fails.
    return (bits & ((1u << count) - 1)) == 0;
}

bool HasControlCharacter(std::string_view text)
{
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

// Appends the units of one UTF-8 sequence at text[at]; false when the bytes
// there are not well-formed UTF-8 (overlong forms and surrogates included).
bool DecodeUtf8Sequence(std::string_view text, std::size_t& at, std::u16string& out)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80)
        length = 1, point = lead;
    else if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, point = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, point = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, point = lead & 0x07;
    else
        return false;
    if (at + static_cast<std::size_t>(length) > text.size())
        return false;
    for (int i = 1; i < length; ++i)
    {
        const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80)
            return false;
        point = (point << 6) | (next & 0x3F);
    }
    // Indexed by length: E0 80 80 decodes to 0, below the 0x800 that three bytes must reach, and
    // is refused as overlong.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return false;
    if (point >= 0x10000)
    {
        // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
        point -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    }
    else
    {
        out.push_back(static_cast<char16_t>(point));
    }
    at += static_cast<std::size_t>(length);
    return true;
}

// What HTTP headers were before UTF-8, whatever the pages' code page: one
// unit per byte.
std::u16string Latin1ToWide(std::string_view bytes)
{
    std::u16string units(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        units[i] = static_cast<unsigned char>(bytes[i]);
    return units;
}

} // namespace

std::optional<CBasicCredentials> ParseBasicAuthorization(std::string_view value)
{
    if (value.size() > kMaxAuthorizationLength)
        return std::nullopt;
    constexpr std::string_view scheme = "Basic";
    // The size test comes first so that the comparison and the look at the following character
    // stay inside value, which need not be null-terminated.
    if (value.size() <= scheme.size() ||
        strncasecmp(value.data(), scheme.data(), scheme.size()) != 0 || value[scheme.size()] != ' ')
        return std::nullopt;
    std::string_view token = value.substr(scheme.size());
    while (!token.empty() && token.front() == ' ')
        token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
        token.remove_suffix(1);
    CDecoded decoded;
    if (!DecodeBase64(token, decoded))
        return std::nullopt;
    const std::string_view text = decoded.View();
    // Splitting at the first colon lets a password contain colons, but not a name. "QTpi" decodes
    // to "A:b", name "A" and password "b"; an empty name is refused, an empty password is not.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    CBasicCredentials credentials{std::string(text.substr(0, colon)),
                                  std::string(text.substr(colon + 1))};
    if (!AreAcceptableCredentials(credentials))
        return std::nullopt;
    return credentials;
}

// The limits count bytes, before any decoding to UTF-16. Control characters are refused in the
// name; in the password only the null byte is.
bool AreAcceptableCredentials(const CBasicCredentials& credentials)
{
    return !credentials.userName.empty() && credentials.userName.size() <= kMaxUserNameBytes &&
           credentials.password.size() <= kMaxPasswordBytes &&
           !HasControlCharacter(credentials.userName) &&
           credentials.password.find('\0') == std::string::npos;
}

std::u16string DecodeCredentialText(std::string_view bytes)
{
    std::u16string units;
    for (std::size_t at = 0; at < bytes.size();)
    {
        // One malformed sequence discards the units so far and rereads the whole text as Latin-1,
        // so the two are never mixed. In "caf" followed by the byte E9, that byte announces three
        // but the text ends, and it becomes U+00E9.
        if (!DecodeUtf8Sequence(bytes, at, units))
            return Latin1ToWide(bytes);
    }
    return units;
}

} // namespace varnholt::host
