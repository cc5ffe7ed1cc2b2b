// The lock pool's scoped_lock against std::mutex and a libatomic-backed 32-byte std::atomic,
// with an atomic exchange and an inline test-and-test-and-set spin lock as reference points.
// Goals, uncontended: lock + unlock at most 0.5 times std::mutex, and a guarded 32-byte copy at
// most 0.5 times the 32-byte std::atomic load; two threads on one slot: at most the time of
// std::mutex. The uncontended ones run single-threaded, then again after a second thread has
// existed (threading.hpp). Under callgrind the program counts the instructions of lock + unlock
// instead (instructions.hpp).
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "instructions.hpp"
#include "threading.hpp"
#include "veltra/atomic/lockpool.hpp"

namespace {

using veltra::atomics::detail::lockpool;

struct block32 {
    long long words[4];
};
static_assert(sizeof(block32) == 32);

void atomic_exchange(benchmark::State& state) {
    std::atomic<unsigned char> byte{0};
    for (auto _ : state)
        benchmark::DoNotOptimize(byte.exchange(1, std::memory_order_acquire));
}
BENCHMARK(atomic_exchange);

void inline_spin_lock_increment(benchmark::State& state) {
    std::atomic<unsigned char> lock{0};
    long long counter = 0;
    for (auto _ : state) {
        while (lock.exchange(1, std::memory_order_acquire) != 0) {
            while (lock.load(std::memory_order_relaxed) != 0)
                __builtin_ia32_pause();
        }
        ++counter;
        benchmark::DoNotOptimize(counter);
        lock.store(0, std::memory_order_release);
    }
}
BENCHMARK(inline_spin_lock_increment);

void scoped_lock_lock_unlock(benchmark::State& state) {
    static long long guarded = 0;
    for (auto _ : state) {
        lockpool::scoped_lock lock(&guarded);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(scoped_lock_lock_unlock);

void std_mutex_lock_unlock(benchmark::State& state) {
    static std::mutex mutex;
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(std_mutex_lock_unlock);

void scoped_lock_copy_32_bytes(benchmark::State& state) {
    static block32 shared{{1, 2, 3, 4}};
    block32 copy{};
    for (auto _ : state) {
        {
            lockpool::scoped_lock lock(&shared);
            copy = shared;
        }
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(scoped_lock_copy_32_bytes);

void std_atomic_32_bytes_load(benchmark::State& state) {
    static std::atomic<block32> shared{block32{{1, 2, 3, 4}}};
    for (auto _ : state)
        benchmark::DoNotOptimize(shared.load());
}
BENCHMARK(std_atomic_32_bytes_load);

// Both threads increment one counter under one lock: every lock is wanted by the other thread.
void scoped_lock_two_threads(benchmark::State& state) {
    static long long counter = 0;
    for (auto _ : state) {
        lockpool::scoped_lock lock(&counter);
        ++counter;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(scoped_lock_two_threads)->Threads(2)->UseRealTime();

void std_mutex_two_threads(benchmark::State& state) {
    static std::mutex mutex;
    static long long counter = 0;
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(mutex);
        ++counter;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(std_mutex_two_threads)->Threads(2)->UseRealTime();

// ---- instruction counts under callgrind

void count_lock_unlock(const std::string& suffix) {
    constexpr std::size_t pairs = 100000;
    static long long guarded = 0;
    veltra::bench::count("scoped_lock_lock_unlock" + suffix, pairs, [] {
        for (std::size_t i = 0; i < pairs; ++i) {
            lockpool::scoped_lock lock(&guarded);
            benchmark::ClobberMemory();
        }
    });
    static std::mutex mutex;
    veltra::bench::count("std_mutex_lock_unlock" + suffix, pairs, [] {
        for (std::size_t i = 0; i < pairs; ++i) {
            std::lock_guard<std::mutex> lock(mutex);
            benchmark::ClobberMemory();
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (RUNNING_ON_VALGRIND) {
        count_lock_unlock("");
        veltra::bench::make_a_thread_exist();
        count_lock_unlock("_after_thread");
        return 0;
    }
    const struct {
        const char* name;
        void (*run)(benchmark::State&);
    } uncontended[] = {
        {"atomic_exchange", atomic_exchange},
        {"inline_spin_lock_increment", inline_spin_lock_increment},
        {"scoped_lock_lock_unlock", scoped_lock_lock_unlock},
        {"std_mutex_lock_unlock", std_mutex_lock_unlock},
        {"scoped_lock_copy_32_bytes", scoped_lock_copy_32_bytes},
        {"std_atomic_32_bytes_load", std_atomic_32_bytes_load},
    };
    for (const auto& b : uncontended)
        benchmark::RegisterBenchmark((std::string(b.name) + "_after_thread").c_str(),
                                     [run = b.run](benchmark::State& state) {
                                         veltra::bench::make_a_thread_exist();
                                         run(state);
                                         veltra::bench::report_threading(state);
                                     });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
