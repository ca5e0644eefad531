// Binding the name=value pairs of a request to a command's parameter list,
// in place in the request's own buffer.
#include "extension/AnsiScan.h"
#include "extension/DecodeValue.h"
#include "extension/ServerBase.h"

#include <bitset>
#include <optional>

namespace
{
// The progress through one request's pairs. The bits are indexed by place in the parameter list
// and keep a parameter from being bound twice; positional is both the count of values bound by
// position and the index of the next one.
struct CBindingState
{
    std::bitset<kMaxParameters> named;
    std::bitset<kMaxParameters> filledByPosition;
    std::size_t positional = 0;
    std::size_t requiredNamed = 0;
};

DispatchResult BindNamedPair(const ParameterList& list, char* begin, char* equals, char* end,
                             CBindingState& state, BoundValues& values)
{
    const std::string_view name(begin, std::size_t(equals - begin));
    for (std::size_t i = 0; i < list.parameters.size(); ++i)
    {
        const CParameterSpec& parameter = list.parameters[i];
        if (!AnsiEqualNoCase(name, parameter.name))
            continue;
        if (state.named[i] || state.filledByPosition[i])
            return DispatchBadPair;
        state.named[i] = true;
        // An empty value, as in "name=", leaves an optional parameter at the default that
        // BindParameters stored, but binds a required one to an empty text. The parameter counts
        // as named either way, so a second pair for it is refused.
        if (equals + 1 < end || parameter.required)
        {
            const std::optional<std::string_view> value = DecodeRequestValue(equals + 1, end);
            if (!value)
                return DispatchBadPair;
            values[i] = *value;
        }
        if (parameter.required)
            ++state.requiredNamed;
        return DispatchOk;
    }
    return DispatchBadPair;
}

DispatchResult BindPositionalPair(char* begin, char* end, CBindingState& state, BoundValues& values)
{
    // Once a required parameter was given by name, no value may follow by position: with a and b
    // required, "b=1" and then a bare "2" is refused.
    if (state.requiredNamed > 0)
        return DispatchBadPair;
    // In range, because BindParameters takes at most as many pairs as the list has parameters.
    const std::size_t i = state.positional;
    if (state.named[i])
        return DispatchBadPair;
    const std::optional<std::string_view> value = DecodeRequestValue(begin, end);
    if (!value)
        return DispatchBadPair;
    values[i] = *value;
    state.filledByPosition[i] = true;
    ++state.positional;
    return DispatchOk;
}
} // namespace

DispatchResult CServerBase::BindParameters(CRequestContext&, const ParameterList& list,
                                           char* parameterText, char* end, BoundValues& values)
{
    const std::size_t count = list.parameters.size();
    for (std::size_t i = 0; i < count; ++i)
        values[i] =
            list.parameters[i].required ? std::string_view() : list.parameters[i].defaultValue;

    CBindingState state;
    if (parameterText != nullptr)
    {
        char* position = parameterText;
        std::size_t taken = 0;
        char* rest = end;
        while (taken < count)
        {
            char* separator = FindByte(position, end, m_delimiter, m_isLeadByte);
            if (separator == position)
            {
                // An empty pair is skipped.
                if (separator == end)
                    break;
                position = separator + 1;
                continue;
            }
            ++taken;
            // This zero ends a value that keeps its full length in decoding, for which the decoder
            // writes none itself.
            if (separator < end)
                *separator = '\0';
            char* equals = FindByte(position, separator, '=', m_isLeadByte);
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
        // One delimiter behind the last parameter's value is accepted, since rest then equals end;
        // a further byte after it is not.
        if (taken == count && rest < end)
            return DispatchWrongCount;
    }
    // Positional values fill the list from the front, so this sum relies on the required
    // parameters standing before the optional ones.
    if (state.positional + state.requiredNamed < list.requiredCount)
        return DispatchWrongCount;
    return DispatchOk;
}
