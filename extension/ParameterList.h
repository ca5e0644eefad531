// The parsed form of a command's parameter-list text, such as
// "Buffer Selection Username= MustChangePass=off": names separated by white
// space; "name=value" is optional with that default, "name=" optional with
// an empty default, a bare name required. A default with white space is
// written between single quotes.
#pragma once

#include "extension/DispatchResult.h"
#include "platform/netapi/AnsiCodePage.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

struct CParameterSpec
{
    std::string_view name;
    std::string_view defaultValue; // decoded; meaningless for a required parameter
    bool required = true;
};

struct ParameterList
{
    std::vector<CParameterSpec> parameters;
    std::size_t requiredCount = 0;
};

struct CParsedParameterList
{
    DispatchResult result = DispatchOk;
    // Names and defaults point into Text, the list's private copy.
    std::unique_ptr<char[]> text;
    std::unique_ptr<ParameterList> list;
};

// Parses a copy of text; typeCodeCount is the number of the command's type
// codes, which the number of names must match.
CParsedParameterList ParseParameterList(std::string_view text, std::size_t typeCodeCount,
                                        LeadBytePredicate isLeadByte);
