// Whole numbers typed by an operator, on a command line or in a server's
// configuration.
#pragma once

#include <charconv>
#include <optional>
#include <string>

namespace varnholt::host
{

// The number that is all of text (digits only, no sign, no blanks), or null.
template <typename Number> std::optional<Number> ParseNumber(const std::string& text)
{
    Number value{};
    const char* end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || last != end)
        return std::nullopt;
    return value;
}

} // namespace varnholt::host
