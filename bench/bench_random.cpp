// One random number per call, and one construction and destruction per call: random_device
// against std::random_device with its default token (the processor's seed instruction here, whose
// cost varies widely between machines) and a plain 4-byte getrandom system call.
// Goals: random_device at most 0.1 times std::random_device per draw, and at most 0.05 times per
// construction.
#include <benchmark/benchmark.h>
#include <sys/random.h>

#include <cstring>
#include <random>

#include "veltra/random/random_device.hpp"

namespace {

void random_device_draw(benchmark::State& state) {
    veltra::random::random_device device;
    for (auto _ : state)
        benchmark::DoNotOptimize(device());
}
BENCHMARK(random_device_draw);

void std_random_device_draw(benchmark::State& state) {
    std::random_device device;
    for (auto _ : state)
        benchmark::DoNotOptimize(device());
}
BENCHMARK(std_random_device_draw);

void random_device_construct(benchmark::State& state) {
    for (auto _ : state) {
        veltra::random::random_device device;
        benchmark::DoNotOptimize(&device);
    }
}
BENCHMARK(random_device_construct);

void std_random_device_construct(benchmark::State& state) {
    for (auto _ : state) {
        std::random_device device;
        benchmark::DoNotOptimize(&device);
    }
}
BENCHMARK(std_random_device_construct);

void getrandom_4_bytes(benchmark::State& state) {
    unsigned int value = 0;
    for (auto _ : state) {
        if (::getrandom(&value, sizeof value, 0) != sizeof value)
            state.SkipWithError("getrandom failed");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(getrandom_4_bytes);

// The like-for-like peer of random_device's buffered draws: 256 bytes from one getrandom call,
// handed out 4 at a time, each taken byte erased, a refill when all are used.
void getrandom_buffered_256(benchmark::State& state) {
    unsigned char buffer[256];
    std::size_t used = sizeof buffer;
    for (auto _ : state) {
        if (used == sizeof buffer) {
            if (::getrandom(buffer, sizeof buffer, 0) != static_cast<ssize_t>(sizeof buffer))
                state.SkipWithError("getrandom failed");
            used = 0;
        }
        unsigned int value = 0;
        std::memcpy(&value, buffer + used, sizeof value);
        std::memset(buffer + used, 0, sizeof value);
        used += sizeof value;
        benchmark::DoNotOptimize(value);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(getrandom_buffered_256);

}  // namespace

BENCHMARK_MAIN();
