// Binding the name=value pairs of a request to a command's parameter list,
// in place in the request's own buffer.
#include <bitset>
#include <optional>

#include "extension/AnsiScan.h"
#include "extension/DecodeValue.h"
#include "extension/ServerBase.h"

namespace
{
struct BindingState
{
    std::bitset<kMaxParameters> Named;
    std::bitset<kMaxParameters> FilledByPosition;
    std::size_t Positional = 0;
    std::size_t RequiredNamed = 0;
};

DispatchResult BindNamedPair(const ParameterList& list, char* begin, char* equals, char* end,
                             BindingState& state, BoundValues& values)
{
    const std::string_view name(begin, std::size_t(equals - begin));
    for (std::size_t i = 0; i < list.Parameters.size(); ++i)
    {
        const ParameterSpec& parameter = list.Parameters[i];
        if (!AnsiEqualNoCase(name, parameter.Name))
            continue;
        if (state.Named[i] || state.FilledByPosition[i])
            return DispatchBadPair;
        state.Named[i] = true;
        if (equals + 1 < end || parameter.Required)
        {
            const std::optional<std::string_view> value = DecodeRequestValue(equals + 1, end);
            if (!value)
                return DispatchBadPair;
            values[i] = *value;
        }
        if (parameter.Required)
            ++state.RequiredNamed;
        return DispatchOk;
    }
    return DispatchBadPair;
}

DispatchResult BindPositionalPair(char* begin, char* end, BindingState& state, BoundValues& values)
{
    if (state.RequiredNamed > 0)
        return DispatchBadPair;
    const std::size_t i = state.Positional;
    if (state.Named[i])
        return DispatchBadPair;
    const std::optional<std::string_view> value = DecodeRequestValue(begin, end);
    if (!value)
        return DispatchBadPair;
    values[i] = *value;
    state.FilledByPosition[i] = true;
    ++state.Positional;
    return DispatchOk;
}
} // namespace

DispatchResult CServerBase::BindParameters(CRequestContext&, const ParameterList& list,
                                           char* parameterText, char* end, BoundValues& values)
{
    const std::size_t count = list.Parameters.size();
    for (std::size_t i = 0; i < count; ++i)
        values[i] = list.Parameters[i].Required ? std::string_view() : list.Parameters[i].Default;

    BindingState state;
    if (parameterText != nullptr)
    {
        char* position = parameterText;
        std::size_t taken = 0;
        char* rest = end;
        while (taken < count)
        {
            char* separator = FindByte(position, end, Delimiter, isLeadByte);
            if (separator == position)
            {
                // An empty pair is skipped.
                if (separator == end)
                    break;
                position = separator + 1;
                continue;
            }
            ++taken;
            if (separator < end)
                *separator = '\0';
            char* equals = FindByte(position, separator, '=', isLeadByte);
            DispatchResult result =
                equals < separator ? BindNamedPair(list, position, equals, separator, state, values)
                                   : BindPositionalPair(position, separator, state, values);
            if (result != DispatchOk)
                return result;
            if (separator == end)
            {
                rest = end;
                break;
            }
            position = rest = separator + 1;
        }
        if (taken == count && rest < end)
            return DispatchWrongCount;
    }
    if (state.Positional + state.RequiredNamed < list.RequiredCount)
        return DispatchWrongCount;
    return DispatchOk;
}
