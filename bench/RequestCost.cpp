// The cost of single requests through the module: runs N requests of each
// page through HandleRequest with an in-memory request block and reports the
// heap allocations per request. Under callgrind it brackets each page's
// requests with instrumentation on and dumps one profile per page (see
// bench/request-cost.sh, which reports instructions per request).
//
//   request_cost [--requests N] [--accounts N] [--groups N] [page...]
//
// Pages: menu detail users groups. The store holds --accounts numbered
// accounts (100 by default) besides the built-in ones, and --groups groups.
#include "admin/AdminExtension.h"
#include "bench/support/AllocationCount.h"
#include "bench/support/BenchStore.h"
#include "bench/support/SinkRequest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <valgrind/callgrind.h>
#include <vector>

namespace
{
struct CMeasuredPage
{
    const char* Name;
    const char* Query;
};

// users: the list of 100 accounts (and the two built-in ones).
constexpr CMeasuredPage kPages[] = {
    {"menu", "MfcISAPICommand=Display&DllName=/varnholt"},
    {"detail", "MfcISAPICommand=UserDetail&Buffer=UserSelection&Selection=bench000042"},
    {"users", "MfcISAPICommand=UserSelection"},
    {"groups", "MfcISAPICommand=GroupSelection"},
};

bool RunOnce(CAdminExtension& extension, CSinkRequest& request)
{
    request.Reset();
    const DWORD completion = extension.HandleRequest(request.Block());
    return completion == HSE_STATUS_SUCCESS && std::strncmp(request.Status, "200", 3) == 0 &&
           request.BytesWritten > 0;
}
} // namespace

int main(int argc, char** argv)
{
    unsigned requests = 1000;
    std::size_t accounts = 100;
    std::size_t groups = 0;
    std::vector<const CMeasuredPage*> pages;
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        if (word == "--requests" && i + 1 < argc)
        {
            requests = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            continue;
        }
        if (word == "--accounts" && i + 1 < argc)
        {
            accounts = std::strtoul(argv[++i], nullptr, 10);
            continue;
        }
        if (word == "--groups" && i + 1 < argc)
        {
            groups = std::strtoul(argv[++i], nullptr, 10);
            continue;
        }
        const CMeasuredPage* found = nullptr;
        for (const CMeasuredPage& page : kPages)
            found = word == page.Name ? &page : found;
        if (found == nullptr)
        {
            std::fprintf(stderr, "usage: request_cost [--requests N] [--accounts N] [--groups N] "
                                 "[menu|detail|users|groups]...\n");
            return 2;
        }
        pages.push_back(found);
    }
    if (pages.empty())
        for (const CMeasuredPage& page : kPages)
            pages.push_back(&page);
    if (requests == 0 || requests > 1000000)
        requests = 1000;

    CBenchStore store;
    store.AddUsers(std::max<std::size_t>(accounts, 43)); // the detail page shows bench000042
    store.AddGroups(groups);
    CAdminExtension extension;

    std::printf("| page | requests | bytes sent | allocations per request | bytes allocated per "
                "request |\n|---|---|---|---|---|\n");
    for (const CMeasuredPage* page : pages)
    {
        CSinkRequest request(page->Query);
        // The first request parses the command's parameter list and warms
        // the store's statements; it is not counted.
        if (!RunOnce(extension, request))
        {
            std::fprintf(stderr, "%s: the request failed (%s)\n", page->Name, request.Status);
            return 1;
        }
        const CAllocationCount before = ThreadAllocations();
        CALLGRIND_ZERO_STATS;
        CALLGRIND_START_INSTRUMENTATION;
        for (unsigned i = 0; i < requests; ++i)
            RunOnce(extension, request);
        CALLGRIND_STOP_INSTRUMENTATION;
        CALLGRIND_DUMP_STATS_AT(page->Name);
        const CAllocationCount after = ThreadAllocations();
        std::printf("| %s | %u | %llu | %.1f | %.0f |\n", page->Name, requests,
                    static_cast<unsigned long long>(request.BytesWritten),
                    double(after.Calls - before.Calls) / requests,
                    double(after.Bytes - before.Bytes) / requests);
    }
    return 0;
}
