// The heap allocator against glibc malloc, jemalloc, mimalloc and tcmalloc, side by side in one
// run: malloc/free pairs, two mixed workloads of 10,000 live blocks, two threads on one heap, and
// appending to a buffer that grows in place. The peers are loaded with dlopen (RTLD_LOCAL) so
// that none of them replaces the process's malloc; a peer that is not installed is left out.
// The pairs and mixed workloads run single-threaded and again after a second thread has existed
// (threading.hpp). Builds in both address models (the x86 tree needs
// -DVELTRA_BUILD_BENCHMARKS=ON and Google Benchmark for i386).
//
// Footprint: before any timing, each allocator runs each mixed workload in a child process of its
// own; the peak growth of the resident set over the peak live data (and, for the heap, its peak
// bytes from the system) are attached to the mixed benchmarks as counters.
//
// Instructions per operation (repeatable, unlike the times): under callgrind the program runs
// fixed workloads instead (instructions.hpp), for example
//   GLIBC_TUNABLES=glibc.rtld.optional_static_tls=65536 valgrind --tool=callgrind
//       --collect-atstart=no --callgrind-out-file=/tmp/heap-cg
//       build/x64-release/bench/bench_allocator      (one command line)
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "instructions.hpp"
#include "threading.hpp"
#include "veltra/container/heapcore.hpp"

namespace {

using namespace veltra::container;
using veltra::bench::after_a_thread;
using veltra::bench::report_threading;

struct allocator_api {
    std::string name;
    void* (*allocate)(std::size_t);
    void (*release)(void*);
    void* (*reallocate)(void*, std::size_t);
};

std::vector<allocator_api> load_allocators() {
    std::vector<allocator_api> all = {
        {"heapcore", heapcore_malloc, heapcore_free, nullptr},
        {"glibc", std::malloc, std::free, std::realloc},
    };
    const struct {
        const char* name;
        const char* file;
        const char* allocate;
        const char* release;
        const char* reallocate;
    } peers[] = {
        {"jemalloc", "libjemalloc.so.2", "malloc", "free", "realloc"},
        {"mimalloc", "libmimalloc.so.2", "mi_malloc", "mi_free", "mi_realloc"},
        {"tcmalloc", "libtcmalloc_minimal.so.4", "tc_malloc", "tc_free", "tc_realloc"},
    };
    for (const auto& peer : peers) {
        void* library = dlopen(peer.file, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "%s left out: %s\n", peer.name, dlerror());
            continue;
        }
        all.push_back(
            {peer.name, reinterpret_cast<void* (*)(std::size_t)>(dlsym(library, peer.allocate)),
             reinterpret_cast<void (*)(void*)>(dlsym(library, peer.release)),
             reinterpret_cast<void* (*)(void*, std::size_t)>(dlsym(library, peer.reallocate))});
    }
    return all;
}

// ---- workloads

constexpr std::size_t live_blocks = 10000;

// The same sequence for every allocator: which block to free, what size to allocate instead.
struct mixed_sequence {
    std::vector<std::size_t> initial_sizes, victims, sizes;
    mixed_sequence(std::size_t max_bytes, std::size_t steps) {
        // Reserved up front: growing vectors would leave freed, resident memory in glibc's arena
        // for the footprint children to reuse.
        initial_sizes.reserve(live_blocks);
        victims.reserve(steps);
        sizes.reserve(steps);
        std::mt19937 random(42);
        std::uniform_int_distribution<std::size_t> size(8, max_bytes), index(0, live_blocks - 1);
        for (std::size_t i = 0; i < live_blocks; ++i)
            initial_sizes.push_back(size(random));
        for (std::size_t i = 0; i < steps; ++i) {
            victims.push_back(index(random));
            sizes.push_back(size(random));
        }
    }
};

struct mixed_state {
    const allocator_api& api;
    const mixed_sequence& sequence;
    std::vector<void*> blocks;
    std::vector<std::size_t> lengths;
    std::size_t live_bytes = 0, peak_live_bytes = 0;

    mixed_state(const allocator_api& a, const mixed_sequence& s) : api(a), sequence(s) {
        blocks.reserve(live_blocks);
        lengths.reserve(live_blocks);
        for (std::size_t bytes : sequence.initial_sizes) {
            blocks.push_back(touch(api.allocate(bytes), bytes));
            lengths.push_back(bytes);
            live_bytes += bytes;
        }
        peak_live_bytes = live_bytes;
    }
    ~mixed_state() {
        for (void* block : blocks)
            api.release(block);
    }
    static void* touch(void* block, std::size_t bytes) {
        static_cast<char*>(block)[0] = 1;
        static_cast<char*>(block)[bytes - 1] = 1;
        return block;
    }
    void step(std::size_t k) {
        const std::size_t i = sequence.victims[k % sequence.victims.size()];
        const std::size_t bytes = sequence.sizes[k % sequence.sizes.size()];
        api.release(blocks[i]);
        live_bytes -= lengths[i];
        blocks[i] = touch(api.allocate(bytes), bytes);
        lengths[i] = bytes;
        live_bytes += bytes;
        if (live_bytes > peak_live_bytes)
            peak_live_bytes = live_bytes;
    }
};

constexpr std::size_t mixed_steps = 200000;
const std::size_t mixed_maxima[] = {512, 8192};
std::map<std::size_t, mixed_sequence> sequences;

// ---- footprint, each in a child process

struct footprint {
    double rss_growth_kib = 0, peak_live_kib = 0, heap_peak_kib = 0;
};
std::map<std::string, footprint> footprints;

std::size_t status_kib(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    std::size_t value = 0;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, std::strlen(field)) == 0)
            value = std::strtoull(line + std::strlen(field), nullptr, 10);
    }
    if (status != nullptr)
        std::fclose(status);
    return value;
}

footprint measure_in_child(const allocator_api& api, std::size_t max_bytes) {
    int channel[2];
    footprint result;
    if (pipe(channel) != 0)
        return result;
    const pid_t child = fork();
    if (child == 0) {
        // Resets the peak resident set to the current one.
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        const std::size_t base_kib = status_kib("VmRSS:");
        const std::size_t heap_before = heapcore_malloc_stats().peak_bytes_from_system;
        footprint measured;
        {
            mixed_state state(api, sequences.at(max_bytes));
            for (std::size_t k = 0; k < mixed_steps; ++k)
                state.step(k);
            measured.peak_live_kib = state.peak_live_bytes / 1024.0;
            measured.rss_growth_kib = double(status_kib("VmHWM:")) - double(base_kib);
            if (api.name == "heapcore")
                measured.heap_peak_kib =
                    (heapcore_malloc_stats().peak_bytes_from_system - heap_before) / 1024.0;
        }
        if (write(channel[1], &measured, sizeof measured) != sizeof measured)
            _exit(1);
        _exit(0);
    }
    close(channel[1]);
    if (read(channel[0], &result, sizeof result) != sizeof result)
        result = footprint{};
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return result;
}

// ---- benchmarks

void pair(benchmark::State& state, const allocator_api* api) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* block = api->allocate(bytes);
        benchmark::DoNotOptimize(block);
        api->release(block);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.threads() == 1)
        report_threading(state);
}

void mixed(benchmark::State& state, const allocator_api* api) {
    const std::size_t max_bytes = static_cast<std::size_t>(state.range(0));
    mixed_state workload(*api, sequences.at(max_bytes));
    std::size_t k = 0;
    for (auto _ : state)
        workload.step(k++);
    state.SetItemsProcessed(state.iterations());
    report_threading(state);
    const footprint& f = footprints[api->name + "/" + std::to_string(max_bytes)];
    state.counters["peak_live_KiB"] = f.peak_live_kib;
    state.counters["rss_growth_KiB"] = f.rss_growth_kib;
    if (api->name == "heapcore")
        state.counters["heap_peak_KiB"] = f.heap_peak_kib;
}

// Appends 64 bytes at a time to a buffer, from 64 bytes to 64 KiB. Both sides follow one growth
// policy: when the next 64 bytes do not fit in the size last asked for, ask for exactly the size
// needed, or (doubling) for twice it. Caveats: realloc is called with the new capacity and
// copies the whole old block when it moves it, while the heapcore loop copies only the bytes
// written so far; and with doubling the command may settle in place for less than twice the
// size (anything from the size needed up), so it may ask again sooner than realloc does.
constexpr std::size_t append_step = 64, append_limit = 64 * 1024;

enum class growth { exact, doubling };

std::size_t capacity_for(std::size_t size, growth policy) {
    return policy == growth::exact ? size : 2 * size;
}

void append_realloc(benchmark::State& state, const allocator_api* api, growth policy) {
    for (auto _ : state) {
        void* buffer = api->allocate(append_step);
        std::size_t capacity = append_step;
        for (std::size_t size = 2 * append_step; size <= append_limit; size += append_step) {
            if (size > capacity) {
                capacity = capacity_for(size, policy);
                buffer = api->reallocate(buffer, capacity);
            }
            static_cast<char*>(buffer)[size - 1] = 1;
        }
        api->release(buffer);
    }
    state.SetItemsProcessed(state.iterations() * (append_limit / append_step - 1));
}

// Grows where it lies, else moves: exact sizes through heapcore_grow, doubling through the
// command (at least the size needed, up to twice it).
void append_heapcore(benchmark::State& state, growth policy) {
    for (auto _ : state) {
        void* buffer = heapcore_malloc(append_step);
        std::size_t capacity = append_step;
        for (std::size_t size = 2 * append_step; size <= append_limit; size += append_step) {
            if (size > capacity) {
                std::size_t received = 0;
                const std::size_t wanted = capacity_for(size, policy);
                if (policy == growth::doubling) {
                    const veltra_cont_command_ret_impl r = heapcore_allocation_command(
                        CMD_GROW_UP | CMD_NEW_BLOCK, 1, size, wanted, &received, buffer);
                    if (r.expanded_in_place == 0) {
                        std::memcpy(r.block, buffer, size - append_step);
                        heapcore_free(buffer);
                    }
                    buffer = r.block;
                    capacity = received < wanted ? received : wanted;
                } else {
                    if (heapcore_grow(buffer, size, size, &received) == 0) {
                        void* moved = heapcore_malloc(size);
                        std::memcpy(moved, buffer, size - append_step);
                        heapcore_free(buffer);
                        buffer = moved;
                    }
                    capacity = size;
                }
            }
            static_cast<char*>(buffer)[size - 1] = 1;
        }
        heapcore_free(buffer);
    }
    state.SetItemsProcessed(state.iterations() * (append_limit / append_step - 1));
}

// ---- instruction counts under callgrind

using veltra::bench::count;

// The suffix tells whether a second thread has existed before (see the top of this file).
void count_instructions(const std::vector<allocator_api>& allocators, const std::string& suffix) {
    constexpr std::size_t pairs = 100000;
    const std::size_t pair_sizes[] = {16, 64, 256, 1024};
    for (const allocator_api& api : allocators) {
        for (std::size_t i = 0; i < 1000; ++i)  // warm up
            api.release(api.allocate(pair_sizes[i % 4]));
        count("pairs_16_to_1024" + suffix + "/" + api.name, pairs, [&] {
            for (std::size_t i = 0; i < pairs; ++i) {
                void* block = api.allocate(pair_sizes[i % 4]);
                benchmark::DoNotOptimize(block);
                api.release(block);
            }
        });
        for (std::size_t max_bytes : mixed_maxima) {
            mixed_state state(api, sequences.at(max_bytes));
            constexpr std::size_t steps = 100000;
            count("mixed_8_to_" + std::to_string(max_bytes) + suffix + "/" + api.name, steps, [&] {
                for (std::size_t k = 0; k < steps; ++k)
                    state.step(k);
            });
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // jemalloc's thread-local data is of the initial-exec kind, which a library loaded with
    // dlopen can only have from the surplus the loader reserves at start: ask for more and
    // start again (under valgrind the command line sets it, see above).
    constexpr const char* tunable = "glibc.rtld.optional_static_tls=65536";
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (!RUNNING_ON_VALGRIND &&
        (tunables == nullptr || std::strstr(tunables, tunable) == nullptr)) {
        setenv("GLIBC_TUNABLES", tunable, 1);
        execv("/proc/self/exe", argv);
    }
    static const std::vector<allocator_api> allocators = load_allocators();
    for (std::size_t max_bytes : mixed_maxima)
        sequences.emplace(max_bytes, mixed_sequence(max_bytes, mixed_steps));
    if (RUNNING_ON_VALGRIND) {
        count_instructions(allocators, "");
        std::thread([] {}).join();
        count_instructions(allocators, "_after_thread");
        return 0;
    }
    for (const allocator_api& api : allocators) {
        for (std::size_t max_bytes : mixed_maxima)
            footprints[api.name + "/" + std::to_string(max_bytes)] =
                measure_in_child(api, max_bytes);
    }

    for (const allocator_api& api : allocators) {
        benchmark::RegisterBenchmark(("pair/" + api.name).c_str(), pair, &api)
            ->Arg(16)
            ->Arg(64)
            ->Arg(256)
            ->Arg(1024)
            ->Arg(4096);
    }
    for (const allocator_api& api : allocators)
        benchmark::RegisterBenchmark(("mixed/" + api.name).c_str(), mixed, &api)
            ->Arg(512)
            ->Arg(8192);
    for (const allocator_api& api : allocators)
        benchmark::RegisterBenchmark(("pair_two_threads/" + api.name).c_str(), pair, &api)
            ->Arg(64)
            ->Threads(2);
    // From here on a second thread has existed.
    for (const allocator_api& api : allocators) {
        benchmark::RegisterBenchmark(("pair_after_thread/" + api.name).c_str(),
                                     after_a_thread<pair, const allocator_api*>, &api)
            ->Arg(16)
            ->Arg(64)
            ->Arg(256)
            ->Arg(1024);
        benchmark::RegisterBenchmark(("mixed_after_thread/" + api.name).c_str(),
                                     after_a_thread<mixed, const allocator_api*>, &api)
            ->Arg(512)
            ->Arg(8192);
    }
    for (const growth policy : {growth::exact, growth::doubling}) {
        const std::string suffix = policy == growth::exact ? "_exact" : "_doubling";
        benchmark::RegisterBenchmark(("append" + suffix + "/heapcore").c_str(), append_heapcore,
                                     policy);
        for (const allocator_api& api : allocators) {
            if (api.reallocate != nullptr)
                benchmark::RegisterBenchmark(("append" + suffix + "/" + api.name).c_str(),
                                             append_realloc, &api, policy);
        }
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
