#include "platform/netapi/Windows1252Text.h"

#include "platform/netapi/Utf16Units.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace
{
// Bytes 0x80-0x9F. The five that the table leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) are the control characters of the same value, as
// browsers read them; every other byte is the character of its value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t CharacterOf(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : char16_t(byte);
}

// The byte of a character, if the code page has one.
std::optional<unsigned char> ByteOf(char32_t character)
{
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return static_cast<unsigned char>(character);
    const auto* found = std::find(std::begin(kHighControls), std::end(kHighControls), character);
    if (found == std::end(kHighControls))
        return std::nullopt;
    return static_cast<unsigned char>(0x80 + (found - std::begin(kHighControls)));
}

// What a reference at the start of text stands for, and its length.
struct CReference
{
    char32_t character = 0;
    std::size_t length = 0;
};

CReference ReadReference(std::string_view text)
{
    // "&#" at least one digit, ";"; U+10FFFF has seven digits.
    if (text.size() < 4 || text[0] != '&' || text[1] != '#' || text[2] < '1' || text[2] > '9')
        return {};
    // Looked for only where it can be: a long text full of "&#" stays one
    // pass.
    const std::size_t semicolon = text.substr(0, 10).find(';', 2);
    if (semicolon == std::string_view::npos)
        return {};
    std::uint32_t value = 0;
    const char* digitsEnd = text.data() + semicolon;
    const auto [end, error] = std::from_chars(text.data() + 2, digitsEnd, value);
    if (error != std::errc() || end != digitsEnd || value > 0x10FFFF ||
        (value <= 0xFFFF && IsSurrogate(static_cast<char16_t>(value))) || ByteOf(value))
        return {};
    return {value, semicolon + 1};
}

void AppendReference(std::string& out, char32_t character)
{
    // Digits from the last; std::to_chars would export its table from this
    // library.
    char digits[8];
    char* first = std::end(digits);
    do
    {
        *--first = static_cast<char>('0' + character % 10);
        character /= 10;
    } while (character != 0);
    out += "&#";
    out.append(first, std::end(digits));
    out += ';';
}

void AppendCharacter(std::u16string& out, char32_t character)
{
    if (character < 0x10000)
    {
        out += static_cast<char16_t>(character);
        return;
    }
    character -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (character >> 10));
    out += static_cast<char16_t>(0xDC00 + (character & 0x3FF));
}
} // namespace

std::u16string Windows1252ToWide(std::string_view text)
{
    std::u16string wide;
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();)
    {
        if (text[at] == '&')
        {
            if (const CReference reference = ReadReference(text.substr(at)); reference.length)
            {
                AppendCharacter(wide, reference.character);
                at += reference.length;
                continue;
            }
        }
        wide += CharacterOf(static_cast<unsigned char>(text[at++]));
    }
    return wide;
}

void AppendWideAsWindows1252(std::string& narrow, std::u16string_view text)
{
    // The units that are their own byte go in one step, in room made once:
    // a list page converts thousands of names.
    const std::size_t start = narrow.size();
    std::size_t plain = 0;
    while (plain < text.size() &&
           (text[plain] < 0x80 || (text[plain] >= 0xA0 && text[plain] <= 0xFF)))
        ++plain;
    narrow.resize(start + plain);
    for (std::size_t i = 0; i < plain; ++i)
        narrow[start + i] = static_cast<char>(text[i]);
    for (std::size_t i = plain; i < text.size(); ++i)
    {
        char32_t character = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
        {
            character = CombineSurrogates(text[i], text[i + 1]);
            ++i;
        }
        else if (IsSurrogate(text[i]))
            character = 0xFFFD;
        if (const auto byte = ByteOf(character))
            narrow += static_cast<char>(*byte);
        else
            AppendReference(narrow, character);
    }
}

std::size_t Windows1252ReferenceLength(std::string_view text)
{
    return ReadReference(text).length;
}
