// The user list ("UserSelection") of N accounts of the embedded database,
// request to last byte through the module's dispatch: its time should grow
// linearly with N (the complexity fit at the end says so).
#include "accounts/WideString.h"
#include "admin/AdminExtension.h"
#include "tests/support/PageRequest.h"
#include "tests/support/TestAccountStore.h"

#include <benchmark/benchmark.h>
#include <string>

namespace
{
void AddAccounts(std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
    {
        const std::string number = std::to_string(i);
        CWideString name("user" + number);
        CWideString fullName("Full name of user " + number);
        CWideString comment("Description of user " + number);
        USER_INFO_3 record{};
        record.usri3_name = name.Get();
        record.usri3_priv = USER_PRIV_USER;
        record.usri3_comment = comment.Get();
        record.usri3_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
        record.usri3_full_name = fullName.Get();
        record.usri3_acct_expires = TIMEQ_FOREVER;
        record.usri3_max_storage = USER_MAXSTORAGE_UNLIMITED;
        if (NetUserAdd(nullptr, 3, reinterpret_cast<LPBYTE>(&record), nullptr) != NERR_Success)
            throw std::runtime_error("cannot add user" + number);
    }
}

void BM_UserList(benchmark::State& state)
{
    CTestAccountStore store;
    AddAccounts(state.range(0));
    CAdminExtension extension;
    extension.SetDllName("/varnholt", "/varnholt");
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        const PageResponse page = RunGet(extension, "MfcISAPICommand=UserSelection");
        bytes = page.Body.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UserList)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
} // namespace

BENCHMARK_MAIN();
