#pragma once
// What several benchmark programs measure the same way.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace talmero::bench
{

// CPU time of the whole process (every thread: the CPU driver's and any library's workers included), in
// seconds. On a shared machine wall time follows the other load; the CPU time a job takes much less.
inline double ProcessCpuSeconds()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    auto Seconds = [](const timeval& T) { return double(T.tv_sec) + double(T.tv_usec) * 1e-6; };
    return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

// Runs Body once per iteration and reports the process's CPU milliseconds per iteration.
template <typename BodyType> void RunCounted(benchmark::State& State, BodyType&& Body)
{
    const double Start = ProcessCpuSeconds();
    for (auto _ : State)
        Body();
    if (State.iterations() > 0)
        State.counters["ProcessCPUms"] = (ProcessCpuSeconds() - Start) * 1000.0 / double(State.iterations());
}

} // namespace talmero::bench
