#include "extension/ParameterList.h"

#include <cstring>

#include "extension/AnsiScan.h"
#include "extension/DecodeValue.h"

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
char* ReadDefault(char* position, char* end, ParameterSpec& parameter, LeadBytePredicate isLeadByte)
{
    if (position < end && *position == '\'')
    {
        char* close = FindByte(position + 1, end, '\'', isLeadByte);
        if (close == end)
            return nullptr;
        *close = '\0';
        parameter.Default = DecodeValue(position + 1, close);
        return close + 1;
    }
    char* stop = FindWhiteSpace(position, end, isLeadByte);
    parameter.Default = DecodeValue(position, stop);
    return stop;
}

DispatchResult ParseNames(char* text, char* end, ParameterList& list, LeadBytePredicate isLeadByte)
{
    for (char* position = SkipWhiteSpace(text, end); position < end;
         position = SkipWhiteSpace(position, end))
    {
        if (*position == '\'' || *position == '=')
            return DispatchBadListQuote;
        ParameterSpec parameter;
        char* nameEnd = FindWhiteSpaceOrEquals(position, end, isLeadByte);
        parameter.Name = std::string_view(position, static_cast<std::size_t>(nameEnd - position));
        position = nameEnd;
        if (position < end && *position == '=')
        {
            *position = '\0';
            parameter.Required = false;
            position = ReadDefault(position + 1, end, parameter, isLeadByte);
            if (position == nullptr)
                return DispatchBadListQuote;
            if (position < end && !IsWhiteSpace(*position))
                return DispatchBadListQuote;
        }
        else if (position < end)
        {
            *position++ = '\0';
        }
        list.Parameters.push_back(parameter);
    }
    return DispatchOk;
}

DispatchResult CheckOrder(ParameterList& list)
{
    bool optionalSeen = false;
    for (const ParameterSpec& parameter : list.Parameters)
    {
        if (parameter.Required && optionalSeen)
            return DispatchBadPair;
        optionalSeen = optionalSeen || !parameter.Required;
        list.RequiredCount += parameter.Required ? 1 : 0;
    }
    return DispatchOk;
}
} // namespace

ParsedParameterList ParseParameterList(std::string_view text, std::size_t typeCodeCount,
                                       LeadBytePredicate isLeadByte)
{
    ParsedParameterList parsed;
    if (text.empty() || text.front() == '\'')
    {
        parsed.Result = DispatchEmptyList;
        return parsed;
    }
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';

    auto list = std::make_unique<ParameterList>();
    parsed.Result = ParseNames(copy.get(), copy.get() + text.size(), *list, isLeadByte);
    if (parsed.Result == DispatchOk && list->Parameters.size() != typeCodeCount)
        parsed.Result = DispatchWrongCount;
    if (parsed.Result == DispatchOk)
        parsed.Result = CheckOrder(*list);
    if (parsed.Result == DispatchOk)
    {
        parsed.Text = std::move(copy);
        parsed.List = std::move(list);
    }
    return parsed;
}
