// The result-code tables of the user actions: constant arrays of rows, each
// with the store's result code, walked in order; a code that no row names
// gets the table's own "any other" row.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/netapi/NetApi.h"

// A message text. When AfterName is given the message names the account:
// Text, the name as the request gave it (raw; the launcher encodes), then
// AfterName.
struct SMessage
{
    const char* Text;
    const char* AfterName = nullptr;

    std::string Compose(std::string_view name) const
    {
        std::string message = Text;
        if (AfterName)
        {
            message += name;
            message += AfterName;
        }
        return message;
    }
};

template <class Row, std::size_t N>
constexpr const Row& FindOutcome(const std::array<Row, N>& rows, NET_API_STATUS code,
                                 const Row& otherwise)
{
    for (const Row& row : rows)
        if (row.Code == code)
            return row;
    return otherwise;
}
