/*
 * Turns a command's parameter-list text into names and defaults that are views into one private
 * copy. ParseParameterList makes the copy, ParseNames cuts it up in place, and CheckOrder then
 * validates the sequence and counts the required names. Copy and list are handed out together, and
 * only on success, because the views are valid only while the copy lives.
 */
#include "extension/ParameterList.h"

#include "extension/AnsiScan.h"
#include "extension/DecodeValue.h"

#include <cstring>

namespace
{
bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char* SkipWhiteSpace(char* position, char* end)
{
    while (position < end && IsWhiteSpace(*position))
        ++position;
    return position;
}

char* FindWhiteSpaceOrEquals(char* position, char* end, LeadBytePredicate isLeadByte)
{
    // Steps by whole characters, so that the second byte of a double-byte character is not taken
    // for a delimiter.
    while (position < end && !IsWhiteSpace(*position) && *position != '=')
        position = NextCharacter(position, end, isLeadByte);
    return position;
}

char* FindWhiteSpace(char* position, char* end, LeadBytePredicate isLeadByte)
{
    while (position < end && !IsWhiteSpace(*position))
        position = NextCharacter(position, end, isLeadByte);
    return position;
}

// Reads the default that starts at position (behind the "="), terminates it
// in place and returns the position behind it, or null for an unbalanced
// quote.
char* ReadDefault(char* position, char* end, CParameterSpec& parameter,
                  LeadBytePredicate isLeadByte)
{
    if (position < end && *position == '\'')
    {
        // The search starts behind the opening quote; reaching end means that no closing quote
        // exists.
        char* close = FindByte(position + 1, end, '\'', isLeadByte);
        if (close == end)
            return nullptr;
        *close = '\0';
        parameter.defaultValue = DecodeValue(position + 1, close);
        return close + 1;
    }
    char* stop = FindWhiteSpace(position, end, isLeadByte);
    parameter.defaultValue = DecodeValue(position, stop);
    return stop;
}

DispatchResult ParseNames(char* text, char* end, ParameterList& list, LeadBytePredicate isLeadByte)
{
    for (char* position = SkipWhiteSpace(text, end); position < end;
         position = SkipWhiteSpace(position, end))
    {
        // A name must touch its equals sign: in "a = b" the blank ends a as a required name, and
        // the "=" is then refused here.
        if (*position == '\'' || *position == '=')
            return DispatchBadListQuote;
        CParameterSpec parameter;
        char* nameEnd = FindWhiteSpaceOrEquals(position, end, isLeadByte);
        parameter.name = std::string_view(position, static_cast<std::size_t>(nameEnd - position));
        position = nameEnd;
        if (position < end && *position == '=')
        {
            *position = '\0';
            parameter.required = false;
            position = ReadDefault(position + 1, end, parameter, isLeadByte);
            if (position == nullptr)
                return DispatchBadListQuote;
            // Only a quoted default can stop short of white space: 'x'y is refused, since y would
            // otherwise start a new name.
            if (position < end && !IsWhiteSpace(*position))
                return DispatchBadListQuote;
        }
        else if (position < end)
        {
            *position++ = '\0';
        }
        list.parameters.push_back(parameter);
    }
    return DispatchOk;
}

DispatchResult CheckOrder(ParameterList& list)
{
    bool optionalSeen = false;
    for (const CParameterSpec& parameter : list.parameters)
    {
        // Required names must come first: "a b=1" passes with a requiredCount of 1, while "a b=1
        // c" fails at c.
        if (parameter.required && optionalSeen)
            return DispatchBadPair;
        optionalSeen = optionalSeen || !parameter.required;
        list.requiredCount += parameter.required ? 1 : 0;
    }
    return DispatchOk;
}
} // namespace

CParsedParameterList ParseParameterList(std::string_view text, std::size_t typeCodeCount,
                                        LeadBytePredicate isLeadByte)
{
    CParsedParameterList parsed;
    if (text.empty() || text.front() == '\'')
    {
        parsed.result = DispatchEmptyList;
        return parsed;
    }
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';

    auto list = std::make_unique<ParameterList>();
    parsed.result = ParseNames(copy.get(), copy.get() + text.size(), *list, isLeadByte);
    // The count is compared before the order, so a list with both faults reports
    // DispatchWrongCount.
    if (parsed.result == DispatchOk && list->parameters.size() != typeCodeCount)
        parsed.result = DispatchWrongCount;
    if (parsed.result == DispatchOk)
        parsed.result = CheckOrder(*list);
    if (parsed.result == DispatchOk)
    {
        // Moving the pointer leaves the characters at their address, so the views in the list stay
        // valid.
        parsed.text = std::move(copy);
        parsed.list = std::move(list);
    }
    return parsed;
}
