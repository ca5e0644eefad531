#include "platform/netapi/Utf8Text.h"

#include "platform/netapi/Utf16Units.h"

#include <algorithm>

namespace
{
constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

// The sequence that begins at text[at], when it is well formed: its code
// point and its length. The ranges of the second byte keep out overlong
// forms (E0, F0), surrogates (ED) and code points beyond U+10FFFF (F4).
struct CSequence
{
    char32_t codePoint = 0;
    std::size_t length = 0;
};

CSequence ReadSequence(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    char32_t bits = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        bits = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        bits = lead & 0x0F;
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        bits = lead & 0x07;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    }
    else
        return {};
    if (text.size() - at < length)
        return {};
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < secondLow || second > secondHigh)
        return {};
    bits = (bits << 6) | (second & 0x3F);
    for (std::size_t i = 2; i < length; ++i)
    {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if (!IsContinuation(next))
            return {};
        bits = (bits << 6) | (next & 0x3F);
    }
    return {bits, length};
}

void AppendUnits(std::u16string& out, char32_t codePoint)
{
    if (codePoint < 0x10000)
    {
        out += static_cast<char16_t>(codePoint);
        return;
    }
    codePoint -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
    out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
}
} // namespace

std::u16string Utf8ToWide(std::string_view text)
{
    std::u16string wide;
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();)
    {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80)
        {
            wide += static_cast<char16_t>(byte);
            ++at;
            continue;
        }
        const CSequence sequence = ReadSequence(text, at);
        if (sequence.length == 0)
        {
            // One mark per byte; the next byte may begin a good sequence.
            wide += static_cast<char16_t>(kIllFormedByteMark + byte);
            ++at;
            continue;
        }
        AppendUnits(wide, sequence.codePoint);
        at += sequence.length;
    }
    return wide;
}

void AppendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80)
        out += static_cast<char>(codePoint);
    else if (codePoint < 0x800)
    {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

void AppendWideAsUtf8(std::string& narrow, std::u16string_view text)
{
    // Names are mostly ASCII, and a list page converts thousands of them:
    // the run of ASCII units goes in one step, in room made once.
    // Room for all of them as if ASCII, filled in the same pass that looks
    // for the first unit that is not.
    const std::size_t start = narrow.size();
    narrow.resize(start + text.size());
    char* out = narrow.data() + start;
    std::size_t ascii = 0;
    while (ascii < text.size() && text[ascii] < 0x80)
    {
        out[ascii] = static_cast<char>(text[ascii]);
        ++ascii;
    }
    narrow.resize(start + ascii);
    if (ascii == text.size())
        return;
    // At most three bytes a unit (a pair takes four for its two units).
    narrow.reserve(narrow.size() + 3 * (text.size() - ascii));
    for (std::size_t i = ascii; i < text.size(); ++i)
    {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
        {
            AppendUtf8(narrow, CombineSurrogates(unit, text[i + 1]));
            ++i;
        }
        else if (IsSurrogate(unit))
            AppendUtf8(narrow, kReplacement);
        else
            AppendUtf8(narrow, unit);
    }
}
