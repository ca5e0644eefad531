/*
 * Decides which account names, GECOS values and passwords are acceptable, and converts text
 * between UTF-8 and UTF-16. The GECOS check and the conversion to UTF-16 walk the text in the same
 * way: SequenceLength judges the form of the sequence at an index, then DecodeAt turns it into a
 * code point. They part on bad input: the check refuses the whole value, while the conversion
 * writes U+FFFD and goes on. The functions share no changing state.
 */
#include "platform/system/SystemValues.h"

#include "platform/netapi/Utf8Text.h"

#include <algorithm>
#include <cstdint>

namespace
{

constexpr std::size_t kMaxNameBytes = 32;
constexpr std::size_t kMaxGecosBytes = 255;

bool IsNameCharacter(char c)
{
    // Spelled-out ranges keep the answer independent of the locale.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// The length of the UTF-8 sequence at text[i], 0 when it is not one.
std::size_t SequenceLength(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    // Must come before the loop, which reads up to text[i + length - 1].
    if (length == 0 || i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
    {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    // The shortest form only: a longer one ("\xC0\xBA" for ':') would pass
    // a check of the characters and read back as the one it hides.
    if (length == 1)
        return length;
    // The lowest valid starts are C2 80, E0 A0 80 and F0 90 80 80. Surrogates (ED A0 80) and
    // values above U+10FFFF still pass here, so callers test the code point.
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if ((length == 2 && lead < 0xC2) || (length == 3 && lead == 0xE0 && second < 0xA0) ||
        (length == 4 && lead == 0xF0 && second < 0x90))
        return 0;
    return length;
}

// Needs a nonzero length from SequenceLength. E2 82 AC keeps 2 of its lead byte, then becomes
// 0x82, then 0x20AC.
std::uint32_t DecodeAt(std::string_view text, std::size_t i, std::size_t length)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return cp;
}

} // namespace

bool IsSystemAccountName(std::string_view name)
{
    std::string_view body = name;
    if (!body.empty() && body.back() == '$')
        body.remove_suffix(1);
    // The limit counts the trailing '$', the other tests do not: "$" alone and "..$" are refused.
    if (body.empty() || name.size() > kMaxNameBytes || body.front() == '-' || body == "." ||
        body == "..")
        return false;
    if (!std::all_of(body.begin(), body.end(), IsNameCharacter))
        return false;
    // A name of digits only could be taken for a numeric id.
    return !std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsGecosValue(std::string_view value)
{
    if (value.size() > kMaxGecosBytes)
        return false;
    for (std::size_t i = 0; i < value.size();)
    {
        const std::size_t length = SequenceLength(value, i);
        if (length == 0)
            return false;
        const std::uint32_t cp = DecodeAt(value, i, length);
        // Beyond ASCII, this refuses the C1 controls (U+0080 to U+009F), surrogates and values
        // past Unicode's end.
        if ((length == 1 &&
             (IsControl(static_cast<unsigned char>(cp)) || cp == ':' || cp == ',' || cp == '=')) ||
            (cp >= 0x80 && cp < 0xA0) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

// Bytes from 0x80 up pass without a UTF-8 check, and so does an empty password.
bool IsPasswordLine(std::string_view password)
{
    return std::none_of(password.begin(), password.end(),
                        [](char c) { return IsControl(static_cast<unsigned char>(c)); });
}

std::string Utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendWideAsUtf8(out, text);
    return out;
}

std::u16string Utf16FromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        const std::size_t length = SequenceLength(text, i);
        std::uint32_t cp = length ? DecodeAt(text, i, length) : 0xFFFD;
        // A malformed byte costs one step, so a good character right after it is still read.
        i += length ? length : 1;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp >= 0x10000)
        {
            // U+1F600 leaves 0xF600, which gives the pair D83D DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        else
            out += static_cast<char16_t>(cp);
    }
    return out;
}
