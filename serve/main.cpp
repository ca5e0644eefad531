/*
 * Hands the arguments after the program's name to RunVarnholt and returns its result.
 */
#include "serve/ServeCommand.h"

int main(int argc, char** argv)
{
    return varnholt::host::RunVarnholt(std::vector<std::string>(argv + 1, argv + argc));
}
