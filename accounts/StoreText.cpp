/*
 * Tests for null before converting; the second form clears out first, so no older text survives.
 */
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
    WideToAnsi(text, out);
}
