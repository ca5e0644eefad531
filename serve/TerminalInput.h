// Reading a secret from the program's input: the terminal's echo off while
// it is typed, a line without its line end.
#pragma once

#include <istream>
#include <string>
#include <termios.h>

namespace varnholt::host
{

// Turns the echo of the terminal on standard input off for the object's
// life; does nothing where standard input is no terminal.
class CNoEcho
{
public:
    CNoEcho();
    ~CNoEcho();
    CNoEcho(const CNoEcho&) = delete;
    CNoEcho& operator=(const CNoEcho&) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

// One line of input without its "\n" or "\r\n"; false at the end of the
// input.
bool ReadInputLine(std::istream& input, std::string& line);

} // namespace varnholt::host
