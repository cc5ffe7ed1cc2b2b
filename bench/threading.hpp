// Locks - ours and glibc's - are cheaper while a process has one thread, and a process never
// goes back to that once a second thread has existed. A benchmark shows which case it measured
// with the counter single_threaded; its "_after_thread" twin runs once a second thread has
// existed. Benchmarks that run single-threaded are registered first, so that they run before any
// thread is made; --benchmark_enable_random_interleaving would mix the two cases, so
// scripts/bench-report runs the twins and the multi-threaded ("threads:") cases in a process of
// their own.
#ifndef VELTRA_BENCH_THREADING_HPP
#define VELTRA_BENCH_THREADING_HPP

#include <benchmark/benchmark.h>
#include <sys/single_threaded.h>

#include <thread>

namespace veltra::bench {

inline void report_threading(benchmark::State& state) {
    state.counters["single_threaded"] = __libc_single_threaded ? 1 : 0;
}

// Makes sure a second thread has existed (makes one if no benchmark before made one).
inline void make_a_thread_exist() {
    static const bool made = (std::thread([] {}).join(), true);
    benchmark::DoNotOptimize(made);
}

// Runs `body` once a second thread has existed.
template <auto body, class... Args>
void after_a_thread(benchmark::State& state, Args... args) {
    make_a_thread_exist();
    body(state, args...);
    report_threading(state);
}

}  // namespace veltra::bench

#endif  // VELTRA_BENCH_THREADING_HPP
