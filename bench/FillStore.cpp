// Adds numbered accounts (bench000000, ...) to an existing account database
// through the account API, as its Administrator: the benchmarks of the whole
// stack fill the store of a running `varnholt serve` with it.
//
//   fill_store PATH ADMIN-PASSWORD-FILE COUNT
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "bench/support/BenchStore.h"

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: fill_store PATH ADMIN-PASSWORD-FILE COUNT\n");
        return 2;
    }
    std::ifstream passwordFile(argv[2]);
    std::string password;
    std::getline(passwordFile, password);
    const std::size_t count = std::strtoul(argv[3], nullptr, 10);
    try
    {
        CBenchStore store(argv[1], password);
        store.AddUsers(count);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "fill_store: %s\n", error.what());
        return 1;
    }
    return 0;
}
