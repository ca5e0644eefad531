// An owned file descriptor, closed when its owner lets go of it.
#pragma once

#include <unistd.h>
#include <utility>

// Holds one descriptor, or -1 for none. Move assignment and destruction both go through Reset,
// which closes the old descriptor before it takes the new value.
class CUniqueFd
{
public:
    CUniqueFd() = default;
    explicit CUniqueFd(int fd) noexcept : m_fd(fd) {}
    // Leaves the source at -1, so its destructor closes nothing.
    CUniqueFd(CUniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;
    ~CUniqueFd() { Reset(); }

    int Get() const noexcept { return m_fd; }
    // Descriptor 0 counts as held.
    explicit operator bool() const noexcept { return m_fd >= 0; }
    void Reset(int fd = -1) noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};
