// How many CPUs the program may keep busy: the default of its worker
// threads. A server confined to 4 of 15 cores (by its affinity mask, as
// taskset and systemd's CPUAffinity= set it, or by its cgroup's CPU limit,
// as containers and CPUQuota= set it) serves faster with 4 threads than
// with 15 that take turns.
#pragma once

#include <optional>
#include <string_view>

namespace varnholt::host
{

// The CPUs of the affinity mask, no more than the CPU limit of the cgroups
// the process is in allows (rounded up); at least 1.
unsigned UsableCpus();

// The CPUs a cgroup's cpu.max allows ("150000 100000": 2; "max 100000":
// none), or none when the text is no limit or not understood.
std::optional<unsigned> CpuLimitOf(std::string_view cpuMax);

} // namespace varnholt::host
