// One clock reading per iteration, each clock of the suite beside the reading it stands for:
//   steady_clock::now()       against std::chrono::steady_clock::now()
//   system_clock::now()       against std::chrono::system_clock::now()
//   thread_clock::now()       against clock_gettime(CLOCK_THREAD_CPUTIME_ID)
//   process_cpu_clock::now()  against getrusage(RUSAGE_SELF)
// Goal: each at most 1.1 times its peer's time per call.
//
// The machines are noisy: compare the "min" aggregates of many short repetitions, e.g.
//   scripts/bench --benchmark_filter=<name> --benchmark_repetitions=200
//                 --benchmark_min_time=0.002 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "veltra/chrono/process_cpu_clocks.hpp"
#include "veltra/chrono/system_clocks.hpp"
#include "veltra/chrono/thread_clock.hpp"

namespace {

// The fastest repetition: the one the rest of the machine disturbed least.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

template <class Clock>
void clock_now(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Clock::now());
}
BENCHMARK(clock_now<veltra::chrono::steady_clock>)
    ->Name("steady_clock::now")
    ->ComputeStatistics("min", fastest);
BENCHMARK(clock_now<std::chrono::steady_clock>)
    ->Name("std::chrono::steady_clock::now")
    ->ComputeStatistics("min", fastest);
BENCHMARK(clock_now<veltra::chrono::system_clock>)
    ->Name("system_clock::now")
    ->ComputeStatistics("min", fastest);
BENCHMARK(clock_now<std::chrono::system_clock>)
    ->Name("std::chrono::system_clock::now")
    ->ComputeStatistics("min", fastest);
BENCHMARK(clock_now<veltra::chrono::thread_clock>)
    ->Name("thread_clock::now")
    ->ComputeStatistics("min", fastest);
BENCHMARK(clock_now<veltra::chrono::process_cpu_clock>)
    ->Name("process_cpu_clock::now")
    ->ComputeStatistics("min", fastest);

void thread_cputime(benchmark::State& state) {
    timespec now;
    for (auto _ : state) {
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(thread_cputime)
    ->Name("clock_gettime(CLOCK_THREAD_CPUTIME_ID)")
    ->ComputeStatistics("min", fastest);

void getrusage_self(benchmark::State& state) {
    rusage usage;
    for (auto _ : state) {
        getrusage(RUSAGE_SELF, &usage);
        benchmark::DoNotOptimize(usage);
    }
}
BENCHMARK(getrusage_self)->Name("getrusage(RUSAGE_SELF)")->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
