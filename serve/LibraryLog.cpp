#include "serve/LibraryLog.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace varnholt::host
{

namespace
{

constexpr int kLinesPerSecond = 20;

std::string Escaped(std::string_view text)
{
    std::string line;
    for (const char character : text)
    {
        const auto byte = static_cast<unsigned char>(character);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\')
        {
            line += static_cast<char>(byte);
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        line += escape;
    }
    return line;
}

// The lines of the current second, and those left out.
class CLineBudget
{
public:
    // Whether a line may go out now; left is set to the count of lines left
    // out since the last one that went out.
    bool Take(unsigned long& left)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto second = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        if (second != m_second)
        {
            m_second = second;
            m_used = 0;
        }
        if (m_used == kLinesPerSecond)
        {
            ++m_leftOut;
            return false;
        }
        ++m_used;
        left = m_leftOut;
        m_leftOut = 0;
        return true;
    }

private:
    std::mutex m_mutex;
    std::chrono::seconds m_second{0};
    int m_used = 0;
    unsigned long m_leftOut = 0;
};

CLineBudget g_budget;

} // namespace

void LogLibraryMessage(void* /*cls*/, const char* format, va_list arguments)
{
    unsigned long left = 0;
    if (!g_budget.Take(left))
        return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    // The library ends its messages with a line feed of its own.
    std::string_view line = text;
    while (line.ends_with('\n'))
        line.remove_suffix(1);
    const std::string message = Escaped(line);
    if (left > 0)
        std::fprintf(stderr, "varnholt: http: (%lu more messages of the library left out)\n", left);
    std::fprintf(stderr, "varnholt: http: %s\n", message.c_str());
}

} // namespace varnholt::host
