/*
 * Switches the terminal's echo off and back on around the typing of a secret, and reads lines with
 * the line end removed.
 */
#include "serve/TerminalInput.h"

#include <unistd.h>

namespace varnholt::host
{

CNoEcho::CNoEcho()
{
    if (::tcgetattr(STDIN_FILENO, &m_saved) != 0)
        return;
    termios quiet = m_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // True only on success, so the destructor does not restore settings that were never changed.
    m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
}

CNoEcho::~CNoEcho()
{
    if (m_active)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
}

bool ReadInputLine(std::istream& input, std::string& line)
{
    if (!std::getline(input, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace varnholt::host
