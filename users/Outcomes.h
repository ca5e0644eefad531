// The result-code tables of the user actions: constant arrays of rows, each
// with the store's result code, walked in order; a code that no row names
// gets the table's own "any other" row.
#pragma once

#include "platform/netapi/NetApi.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// A message text. When AfterName is given the message names the account:
// Text, the name as the request gave it (raw; the launcher encodes), then
// AfterName.
struct CMessage
{
    const char* text;
    const char* afterName = nullptr;

    std::string Compose(std::string_view name) const
    {
        std::string message = text;
        if (afterName)
        {
            message += name;
            message += afterName;
        }
        return message;
    }
};

template <class Row, std::size_t N>
constexpr const Row& FindOutcome(const std::array<Row, N>& rows, NET_API_STATUS code,
                                 const Row& otherwise)
{
    for (const Row& row : rows)
        if (row.code == code)
            return row;
    return otherwise;
}
