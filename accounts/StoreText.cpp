#include "accounts/StoreText.h"

#include "platform/netapi/AnsiCodePage.h"

std::string StoreTextToAnsi(LPCWSTR text)
{
    if (!text)
        return {};
    return WideToAnsi(text);
}
