#include "accounts/StoreText.h"

#include "platform/netapi/AnsiCodePage.h"

std::string StoreTextToAnsi(LPCWSTR text)
{
    if (!text)
        return {};
    return WideToAnsi(text);
}

void StoreTextToAnsi(LPCWSTR text, std::string& out)
{
    out.clear();
    if (!text)
        return;
    // Sized once, then written in place: the lists convert three values of
    // every account.
    std::size_t length = 0;
    while (text[length] != u'\0')
        ++length;
    out.resize(length);
    char* bytes = out.data();
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
}
