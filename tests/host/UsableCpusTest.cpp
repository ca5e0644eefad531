// The default count of worker threads follows the CPUs the process may use.
#include "serve/UsableCpus.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace varnholt::host::test
{
namespace
{

// The text is a quota and a period in microseconds, and a part of a CPU counts as a whole one:
// 150000 / 100000 is 1.5 and gives 2. No limit comes back for max, a missing period, text that is
// no number, or a zero on either side.
TEST(UsableCpus, ACgroupsCpuMaxIsReadAsWholeCpusRoundedUp)
{
    struct
    {
        const char* text;
        std::optional<unsigned> cpus;
    } const cases[] = {
        {"max 100000\n", std::nullopt}, {"400000 100000\n", 4u},      {"150000 100000\n", 2u},
        {"50000 100000", 1u},           {"1 100000\n", 1u},           {"", std::nullopt},
        {"100000", std::nullopt},       {"abc 100000", std::nullopt}, {"0 100000", std::nullopt},
        {"100000 0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CpuLimitOf(c.text), c.cpus) << '"' << c.text << '"';
}

// The affinity mask, as taskset sets it, bounds the count.
TEST(UsableCpus, TheAffinityMaskBoundsTheCount)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned before = UsableCpus();
    EXPECT_GE(before, 1u);
    EXPECT_LE(before, static_cast<unsigned>(CPU_COUNT(&all)));
    // CPU 0 may lie outside the mask, so the lowest allowed CPU is looked up.
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(UsableCpus(), 1u);
    // The saved mask goes back, or later tests on this thread would stay pinned to one CPU.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(UsableCpus(), before);
}

} // namespace
} // namespace varnholt::host::test
