// A cpu_timer started and read once per iteration, against the same two readings done by hand
// (clock_gettime(CLOCK_MONOTONIC) and getrusage(RUSAGE_SELF) at the start and at the end, and
// their differences). Goal: at most 1.1 times the hand-made version's time.
//
// The machines are noisy: compare the "min" aggregates of many short repetitions, e.g.
//   scripts/bench --benchmark_filter=<name> --benchmark_repetitions=200
//                 --benchmark_min_time=0.002 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "veltra/timer/cpu_timer.hpp"

namespace {

// The fastest repetition: the one the rest of the machine disturbed least.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

void cpu_timer_start_elapsed(benchmark::State& state) {
    veltra::timer::cpu_timer timer;
    for (auto _ : state) {
        timer.start();
        benchmark::DoNotOptimize(timer.elapsed());
    }
}
BENCHMARK(cpu_timer_start_elapsed)
    ->Name("cpu_timer start + elapsed")
    ->ComputeStatistics("min", fastest);

struct hand_reading {
    std::int64_t wall_ns;
    std::int64_t user_ns;
    std::int64_t system_ns;
};

std::int64_t ns_of(const timeval& t) {
    return (static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_usec) * 1000;
}

hand_reading read_by_hand() {
    timespec wall;
    rusage usage;
    clock_gettime(CLOCK_MONOTONIC, &wall);
    getrusage(RUSAGE_SELF, &usage);
    return {static_cast<std::int64_t>(wall.tv_sec) * 1000000000 + wall.tv_nsec,
            ns_of(usage.ru_utime), ns_of(usage.ru_stime)};
}

void by_hand_start_elapsed(benchmark::State& state) {
    for (auto _ : state) {
        const hand_reading start = read_by_hand();
        const hand_reading end = read_by_hand();
        hand_reading elapsed{end.wall_ns - start.wall_ns, end.user_ns - start.user_ns,
                             end.system_ns - start.system_ns};
        benchmark::DoNotOptimize(elapsed);
    }
}
BENCHMARK(by_hand_start_elapsed)
    ->Name("clock_gettime + getrusage by hand, twice")
    ->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
