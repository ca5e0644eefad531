// Searches over request text that step over double-byte characters, so that
// the second byte of such a character never counts as a separator.
#pragma once

#include "platform/netapi/AnsiCodePage.h"

// Returns the first position in [begin, end) holding target, or end.
char* FindByte(char* begin, char* end, char target, LeadBytePredicate isLeadByte);

// Returns the first position in [begin, end) holding first or second, or end.
char* FindEitherByte(char* begin, char* end, char first, char second, LeadBytePredicate isLeadByte);

// Returns the position behind the character that starts at position.
char* NextCharacter(char* position, char* end, LeadBytePredicate isLeadByte);
