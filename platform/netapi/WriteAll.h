// Writing a whole text to a descriptor: write(2) may take part of it, or be
// interrupted by a signal; both go on until all is written.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <unistd.h>

namespace varnholt::netapi
{

// True when every byte of text was written; false at the first error (errno
// says which) or when the descriptor takes nothing.
inline bool WriteAll(int fd, std::string_view text)
{
    std::size_t written = 0;
    while (written < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace varnholt::netapi
