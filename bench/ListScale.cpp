// The user list and the group list over a large embedded account database,
// one whole request through HandleRequest each (the store's enumeration, the
// page build and the send into an in-memory request block).
//
//   list_scale [Google Benchmark options]
#include "admin/AdminExtension.h"
#include "bench/support/BenchStore.h"
#include "bench/support/SinkRequest.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace
{
// One store at a time: the account backend is process-wide. Benchmarks of
// the same size share it.
std::unique_ptr<CBenchStore> store;
std::size_t storeUsers = 0;
std::size_t storeGroups = 0;

void UseStore(std::size_t users, std::size_t groups)
{
    if (store && storeUsers == users && storeGroups == groups)
        return;
    store.reset();
    store = std::make_unique<CBenchStore>();
    store->AddUsers(users);
    store->AddGroups(groups);
    storeUsers = users;
    storeGroups = groups;
}

void RunPage(benchmark::State& state, const char* query)
{
    CAdminExtension extension;
    CSinkRequest request(query);
    for (auto _ : state)
    {
        request.Reset();
        const DWORD completion = extension.HandleRequest(request.Block());
        if (completion != HSE_STATUS_SUCCESS || std::strncmp(request.Status, "200", 3) != 0)
        {
            state.SkipWithError("the request failed");
            break;
        }
    }
    state.counters["page_bytes"] = double(request.BytesWritten);
}

void UserList(benchmark::State& state)
{
    UseStore(std::size_t(state.range(0)), 0);
    RunPage(state, "MfcISAPICommand=UserSelection");
}

void GroupList(benchmark::State& state)
{
    UseStore(0, std::size_t(state.range(0)));
    RunPage(state, "MfcISAPICommand=GroupSelection");
}
} // namespace

BENCHMARK(UserList)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(GroupList)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
