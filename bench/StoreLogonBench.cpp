// The embedded store's own share of a logon: the read, the check at the
// cheapest hash cost (so that the database work shows), and the write that
// records the outcome, for a right password and for a wrong one (which also
// reads the stored lock-out policy). The built-in Administrator takes the
// wrong passwords: it is never locked out, so every call does the whole
// work.
#include "bench/support/BenchStore.h"

#include <benchmark/benchmark.h>

namespace
{

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

CBenchStore& Store()
{
    static CBenchStore* store = []
    {
        auto* made = new CBenchStore();
        made->AddLogonUsers(1, 1);
        return made;
    }();
    return *store;
}

void BM_LogonWrongPassword(benchmark::State& state)
{
    Store();
    for (auto _ : state)
    {
        AccountTokenPtr token;
        if (LogonAccount(u"Administrator", u"not the password", token) != ERROR_LOGON_FAILURE)
            state.SkipWithError("the wrong password was not refused");
    }
}
BENCHMARK(BM_LogonWrongPassword)->Unit(benchmark::kMicrosecond);

void BM_LogonRightPassword(benchmark::State& state)
{
    Store();
    const std::u16string name = Wide(CBenchStore::LogonName(0));
    const std::u16string password = Wide(CBenchStore::LogonPassword(0));
    for (auto _ : state)
    {
        AccountTokenPtr token;
        if (LogonAccount(name, password, token) != NERR_Success)
            state.SkipWithError("the right password was refused");
    }
}
BENCHMARK(BM_LogonRightPassword)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
