/*
 * Counts the CPUs open to the process as the smaller of two bounds: its affinity mask and the
 * tightest CPU quota on its cgroup path. UsableCpus asks AffinityCpus and CgroupCpus, and the
 * latter hands the text of cpu.max files to CpuLimitOf while walking up to the root group.
 */
#include "serve/UsableCpus.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>

namespace varnholt::host
{

namespace
{

unsigned AffinityCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    // May return 0 when the count is unknown; UsableCpus raises that to 1.
    return std::thread::hardware_concurrency();
}

// The process's cgroup (v2) as a path under /sys/fs/cgroup; "" without one.
std::string OwnCgroup()
{
    std::ifstream file("/proc/self/cgroup");
    for (std::string line; std::getline(file, line);)
    {
        if (line.starts_with("0::"))
            return line.substr(3);
    }
    return "";
}

// The smallest limit of the cgroup and the groups above it: each bounds it.
std::optional<unsigned> CgroupCpus()
{
    std::string group = OwnCgroup();
    if (group.empty())
        return std::nullopt;
    std::optional<unsigned> limit;
    for (;;)
    {
        std::ifstream file("/sys/fs/cgroup" + group + "/cpu.max");
        std::stringstream text;
        text << file.rdbuf();
        if (const auto here = CpuLimitOf(text.str()))
            limit = limit ? std::min(*limit, *here) : *here;
        if (group.empty() || group == "/")
            break;
        // Cuts the last component: "/a/b" becomes "/a", then "", which reads the top directory's
        // file and ends the loop.
        group.resize(group.rfind('/'));
    }
    return limit;
}

} // namespace

std::optional<unsigned> CpuLimitOf(std::string_view cpuMax)
{
    const auto blank = cpuMax.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    const std::string_view quotaText = cpuMax.substr(0, blank);
    std::string_view periodText = cpuMax.substr(blank + 1);
    while (!periodText.empty() && (periodText.back() == '\n' || periodText.back() == ' '))
        periodText.remove_suffix(1);
    unsigned long long quota = 0;
    unsigned long long period = 0;
    const auto quotaEnd = quotaText.data() + quotaText.size();
    const auto periodEnd = periodText.data() + periodText.size();
    // "max" stops the parse at its first letter. An empty or overflowing number leaves the value
    // at 0 and is turned away by the zero tests, which also prevent a division by zero.
    if (std::from_chars(quotaText.data(), quotaEnd, quota).ptr != quotaEnd ||
        std::from_chars(periodText.data(), periodEnd, period).ptr != periodEnd || quota == 0 ||
        period == 0)
        return std::nullopt; // "max", or not a limit this reads
    // Rounds up: 150000 over 100000 is 249999 / 100000, so 2; 50000 over 100000 gives 1.
    return static_cast<unsigned>(std::max<unsigned long long>(1, (quota + period - 1) / period));
}

unsigned UsableCpus()
{
    unsigned cpus = std::max(1u, AffinityCpus());
    if (const auto limit = CgroupCpus())
        cpus = std::min(cpus, std::max(1u, *limit));
    return cpus;
}

} // namespace varnholt::host
