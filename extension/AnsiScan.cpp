/*
 * Walks the text from its beginning, one character at a time, because a byte's role depends on the
 * bytes before it.
 */
#include "extension/AnsiScan.h"

char* NextCharacter(char* position, char* end, LeadBytePredicate isLeadByte)
{
    // A lead byte in the last place counts as a single byte, so the walk never passes end.
    if (isLeadByte(static_cast<unsigned char>(*position)) && position + 1 < end)
        return position + 2;
    return position + 1;
}

char* FindByte(char* begin, char* end, char target, LeadBytePredicate isLeadByte)
{
    return FindEitherByte(begin, end, target, target, isLeadByte);
}

char* FindEitherByte(char* begin, char* end, char first, char second, LeadBytePredicate isLeadByte)
{
    for (char* position = begin; position < end;
         position = NextCharacter(position, end, isLeadByte))
    {
        if (*position == first || *position == second)
            return position;
    }
    return end;
}
