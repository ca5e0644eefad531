// Adds numbered accounts (bench000000, ...) to an existing account database
// through the account API, as its Administrator: the benchmarks of the whole
// stack fill the store of a running `varnholt serve` with it.
//
//   fill_store PATH ADMIN-PASSWORD-FILE COUNT [--groups N] [--logons N]
//
// --groups adds N groups straight into the file (before any request has read
// the groups); --logons adds logon000000 ... with passwords, hashed at the
// store's default cost as `varnholt serve` hashes them, for the logon
// benchmark.
#include "bench/support/BenchStore.h"
#include "platform/sam/SamSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 4 || argc % 2 != 0)
    {
        std::fprintf(stderr, "usage: fill_store PATH ADMIN-PASSWORD-FILE COUNT [--groups N] "
                             "[--logons N]\n");
        return 2;
    }
    std::size_t groups = 0;
    std::size_t logons = 0;
    for (int i = 4; i + 1 < argc; i += 2)
    {
        const std::size_t value = std::strtoul(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--groups") == 0)
            groups = value;
        else if (std::strcmp(argv[i], "--logons") == 0)
            logons = value;
        else
        {
            std::fprintf(stderr, "fill_store: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    std::ifstream passwordFile(argv[2]);
    std::string password;
    std::getline(passwordFile, password);
    const std::size_t count = std::strtoul(argv[3], nullptr, 10);
    try
    {
        CBenchStore store(argv[1], password, logons > 0 ? CSamSettings{}.hashCost : 1);
        store.AddUsers(count);
        if (groups > 0)
            store.AddGroups(groups);
        if (logons > 0)
            store.AddLogonUsers(logons, std::max(1u, std::thread::hardware_concurrency()));
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "fill_store: %s\n", error.what());
        return 1;
    }
    return 0;
}
