/*
 * Converts text between bytes and 16-bit units, and folds and compares bytes, under one
 * process-wide setting. The setting is read again at each conversion or fold, so changing it
 * midway would make text converted earlier disagree with text converted later.
 */
#include "platform/netapi/AnsiCodePage.h"

#include "platform/netapi/Utf16Units.h"
#include "platform/netapi/Utf8Text.h"
#include "platform/netapi/Windows1252Text.h"

#include <atomic>

namespace
{
// Written once before the host serves; relaxed is enough because the
// threads that read it are started after that write.
std::atomic<EAnsiCodePage> g_codePage{EAnsiCodePage::Utf8};

bool IsUtf8()
{
    return g_codePage.load(std::memory_order_relaxed) == EAnsiCodePage::Utf8;
}
} // namespace

void SetAnsiCodePage(EAnsiCodePage codePage)
{
    g_codePage.store(codePage, std::memory_order_relaxed);
}

EAnsiCodePage CurrentAnsiCodePage()
{
    return g_codePage.load(std::memory_order_relaxed);
}

const char* AnsiCodePageCharset()
{
    return IsUtf8() ? "UTF-8" : "windows-1252";
}

// A small letter lies 0x20 above its capital: 0x41 becomes 0x61, and under windows-1252 0xC9
// becomes 0xE9.
unsigned char AnsiFoldCase(unsigned char byte)
{
    if (byte >= 'A' && byte <= 'Z')
        return static_cast<unsigned char>(byte + 0x20);
    // The capitals 0xC0-0xDE pair with 0xE0-0xFE; 0xD7 (multiplication sign)
    // is no letter. Under UTF-8 these bytes are parts of sequences.
    if (!IsUtf8() && byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)
        return static_cast<unsigned char>(byte + 0x20);
    return byte;
}

bool AnsiIsLeadByte(unsigned char)
{
    return false;
}

bool AnsiEqualNoCase(std::string_view left, std::string_view right)
{
    // Folding maps one byte to one byte, so texts of different sizes cannot match. Under UTF-8 an
    // accented capital differs from its small letter: C3 89 and C3 A9 compare unequal.
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        if (AnsiFoldCase(static_cast<unsigned char>(left[i])) !=
            AnsiFoldCase(static_cast<unsigned char>(right[i])))
            return false;
    }
    return true;
}

std::u16string AnsiToWide(std::string_view text)
{
    return IsUtf8() ? Utf8ToWide(text) : Windows1252ToWide(text);
}

std::string WideToAnsi(std::u16string_view text)
{
    std::string narrow;
    WideToAnsi(text, narrow);
    return narrow;
}

void WideToAnsi(std::u16string_view text, std::string& out)
{
    // Both helpers append, so without this the old value would stay in front of the new one.
    out.clear();
    if (IsUtf8())
        AppendWideAsUtf8(out, text);
    else
        AppendWideAsWindows1252(out, text);
}

std::size_t AnsiCharacterReferenceLength(std::string_view text)
{
    return IsUtf8() ? 0 : Windows1252ReferenceLength(text);
}

bool IsStorableText(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char16_t unit = text[i];
        if (unit == 0xFFFE || unit == 0xFFFF)
            return false;
        // The size test keeps the look-ahead inside the text. The extra step skips the pair's
        // second half, which the next pass would otherwise refuse as a lone surrogate: D83D DE00
        // passes, but D83D at the end fails.
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            ++i;
        else if (IsSurrogate(unit))
            return false;
    }
    return true;
}
