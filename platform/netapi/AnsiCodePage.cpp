#include "platform/netapi/AnsiCodePage.h"

unsigned char AnsiFoldCase(unsigned char byte)
{
    if (byte >= 'A' && byte <= 'Z')
        return static_cast<unsigned char>(byte + 0x20);
    // The Latin-1 capitals 0xC0-0xDE pair with 0xE0-0xFE; 0xD7 (multiplication
    // sign) and 0xF7 (division sign) are not letters.
    if (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)
        return static_cast<unsigned char>(byte + 0x20);
    return byte;
}

bool AnsiIsLeadByte(unsigned char)
{
    return false;
}

bool AnsiEqualNoCase(std::string_view left, std::string_view right)
{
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
    std::u16string wide(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    return wide;
}

std::string WideToAnsi(std::u16string_view text)
{
    std::string narrow(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        narrow[i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
    return narrow;
}
