/*
 * Converts the text once, at construction, into units the object owns.
 */
#include "accounts/WideString.h"

#include "platform/netapi/AnsiCodePage.h"

CWideString::CWideString(std::string_view text) : m_units(AnsiToWide(text)) {}
