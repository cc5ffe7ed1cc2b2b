// The memory resources against libstdc++'s std::pmr resources of the same kind and plain
// new/delete, side by side. Every call goes through the resource's base class, as a container's
// would, so that no peer is devirtualised and inlined where another is not.
// Goals: monotonic_buffer_resource at most the time of std::pmr::monotonic_buffer_resource;
// unsynchronized_pool_resource at most 0.3 times std::pmr::unsynchronized_pool_resource;
// synchronized_pool_resource on one thread at most 0.15 times
// std::pmr::synchronized_pool_resource (two threads sharing one resource: the ratio is reported).
// The synchronized resources and the lock objects also run after a second thread has existed
// (threading.hpp), so that the lock cost in a multi-threaded program shows. Under callgrind the
// program counts the instructions of fixed workloads instead (instructions.hpp).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory_resource>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "instructions.hpp"
#include "threading.hpp"
#include "veltra/container/heapcore.hpp"
#include "veltra/container/pmr/monotonic_buffer_resource.hpp"
#include "veltra/container/pmr/synchronized_pool_resource.hpp"
#include "veltra/container/pmr/unsynchronized_pool_resource.hpp"

namespace {

namespace vpmr = veltra::container::pmr;

// Plain new/delete with the shape of a resource.
struct new_delete {
    void* allocate(std::size_t bytes, std::size_t) { return ::operator new(bytes); }
    void deallocate(void* p, std::size_t bytes, std::size_t) { ::operator delete(p, bytes); }
};

// A peer: the resource type and the base through which it is called.
template <class resource_type, class base_type>
struct peer {
    using resource = resource_type;
    using base = base_type;
};
using veltra_monotonic = peer<vpmr::monotonic_buffer_resource, vpmr::memory_resource>;
using std_monotonic = peer<std::pmr::monotonic_buffer_resource, std::pmr::memory_resource>;
using veltra_unsynchronized = peer<vpmr::unsynchronized_pool_resource, vpmr::memory_resource>;
using std_unsynchronized = peer<std::pmr::unsynchronized_pool_resource, std::pmr::memory_resource>;
using veltra_synchronized = peer<vpmr::synchronized_pool_resource, vpmr::memory_resource>;
using std_synchronized = peer<std::pmr::synchronized_pool_resource, std::pmr::memory_resource>;
using plain_new_delete = peer<new_delete, new_delete>;

constexpr std::size_t alignment = 8;

// The base pointer, hidden from the optimiser.
template <class peer_type>
typename peer_type::base* opaque(typename peer_type::resource& resource) {
    typename peer_type::base* base = &resource;
    benchmark::DoNotOptimize(base);
    return base;
}

// Many small allocations (8 to 64 bytes), then everything given back at once.
template <class peer_type>
void monotonic_small_then_release(benchmark::State& state) {
    constexpr std::size_t count = 1024;
    std::vector<void*> taken(count);
    for (auto _ : state) {
        typename peer_type::resource resource;
        auto* const base = opaque<peer_type>(resource);
        for (std::size_t i = 0; i < count; ++i)
            taken[i] = base->allocate(8 + 8 * (i % 8), alignment);
        benchmark::DoNotOptimize(taken.data());
        if constexpr (std::is_same_v<peer_type, plain_new_delete>) {
            for (std::size_t i = 0; i < count; ++i)
                base->deallocate(taken[i], 8 + 8 * (i % 8), alignment);
        } else {
            resource.release();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK_TEMPLATE(monotonic_small_then_release, veltra_monotonic);
BENCHMARK_TEMPLATE(monotonic_small_then_release, std_monotonic);
BENCHMARK_TEMPLATE(monotonic_small_then_release, plain_new_delete);

// One allocate/deallocate pair of state.range(0) bytes per iteration.
template <class peer_type>
void pool_pair(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    typename peer_type::resource resource;
    auto* const base = opaque<peer_type>(resource);
    for (auto _ : state) {
        void* const p = base->allocate(bytes, alignment);
        benchmark::DoNotOptimize(p);
        base->deallocate(p, bytes, alignment);
    }
}
#define VELTRA_PAIR_SIZES Arg(8)->Arg(64)->Arg(512)->Arg(4096)
BENCHMARK_TEMPLATE(pool_pair, veltra_unsynchronized)->VELTRA_PAIR_SIZES;
BENCHMARK_TEMPLATE(pool_pair, std_unsynchronized)->VELTRA_PAIR_SIZES;
BENCHMARK_TEMPLATE(pool_pair, veltra_synchronized)->VELTRA_PAIR_SIZES;
BENCHMARK_TEMPLATE(pool_pair, std_synchronized)->VELTRA_PAIR_SIZES;
BENCHMARK_TEMPLATE(pool_pair, plain_new_delete)->VELTRA_PAIR_SIZES;

// A working set of 256 blocks of 8 to 4096 bytes: each iteration replaces one block by one of
// another size, in the same pseudo-random order for every peer.
struct working_set {
    static constexpr std::size_t slots = 256;
    static constexpr std::size_t sequence_length = 4096;
    std::vector<std::size_t> sizes;
    working_set() : sizes(sequence_length) {
        std::mt19937 random(42);
        std::uniform_int_distribution<std::size_t> size_of(8, 4096);
        for (std::size_t& size : sizes)
            size = size_of(random);
    }
};

template <class peer_type>
void pool_mixed(benchmark::State& state) {
    static const working_set set;
    typename peer_type::resource resource;
    auto* const base = opaque<peer_type>(resource);
    std::vector<void*> blocks(working_set::slots);
    std::vector<std::size_t> block_sizes(working_set::slots);
    for (std::size_t i = 0; i < working_set::slots; ++i) {
        block_sizes[i] = set.sizes[i];
        blocks[i] = base->allocate(block_sizes[i], alignment);
    }
    std::size_t step = 0;
    for (auto _ : state) {
        const std::size_t slot = step % working_set::slots;
        base->deallocate(blocks[slot], block_sizes[slot], alignment);
        block_sizes[slot] = set.sizes[step % working_set::sequence_length];
        blocks[slot] = base->allocate(block_sizes[slot], alignment);
        benchmark::DoNotOptimize(blocks[slot]);
        ++step;
    }
    for (std::size_t i = 0; i < working_set::slots; ++i)
        base->deallocate(blocks[i], block_sizes[i], alignment);
}
BENCHMARK_TEMPLATE(pool_mixed, veltra_unsynchronized);
BENCHMARK_TEMPLATE(pool_mixed, std_unsynchronized);
BENCHMARK_TEMPLATE(pool_mixed, veltra_synchronized);
BENCHMARK_TEMPLATE(pool_mixed, std_synchronized);
BENCHMARK_TEMPLATE(pool_mixed, plain_new_delete);

// The floor of the synchronized resource: an allocate/deallocate pair takes and releases its
// allocator lock object twice.
void lock_object_twice(benchmark::State& state) {
    void* const lock = veltra::container::heapcore_sync_create();
    for (auto _ : state) {
        veltra::container::heapcore_sync_lock(lock);
        veltra::container::heapcore_sync_unlock(lock);
        veltra::container::heapcore_sync_lock(lock);
        veltra::container::heapcore_sync_unlock(lock);
    }
    veltra::container::heapcore_sync_destroy(lock);
}
BENCHMARK(lock_object_twice);

// Two threads sharing one resource, allocate/deallocate pairs of 64 bytes.
template <class peer_type>
void pool_pair_shared(benchmark::State& state) {
    static typename peer_type::resource resource;
    auto* const base = opaque<peer_type>(resource);
    for (auto _ : state) {
        void* const p = base->allocate(64, alignment);
        benchmark::DoNotOptimize(p);
        base->deallocate(p, 64, alignment);
    }
}
BENCHMARK_TEMPLATE(pool_pair_shared, veltra_synchronized)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(pool_pair_shared, std_synchronized)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(pool_pair_shared, plain_new_delete)->Threads(2)->UseRealTime();

// The twins, named "_after_thread" so that they run in a process of their own.
using veltra::bench::after_a_thread;
BENCHMARK(after_a_thread<pool_pair<veltra_synchronized>>)
    ->Name("pool_pair_after_thread<veltra_synchronized>")
    ->VELTRA_PAIR_SIZES;
BENCHMARK(after_a_thread<pool_pair<std_synchronized>>)
    ->Name("pool_pair_after_thread<std_synchronized>")
    ->VELTRA_PAIR_SIZES;
BENCHMARK(after_a_thread<pool_mixed<veltra_synchronized>>)
    ->Name("pool_mixed_after_thread<veltra_synchronized>");
BENCHMARK(after_a_thread<pool_mixed<std_synchronized>>)
    ->Name("pool_mixed_after_thread<std_synchronized>");
BENCHMARK(after_a_thread<lock_object_twice>)->Name("lock_object_twice_after_thread");

// ---- instruction counts under callgrind

template <class peer_type>
void count_pairs(const std::string& label, std::size_t bytes) {
    constexpr std::size_t pairs = 100000;
    typename peer_type::resource resource;
    auto* const base = opaque<peer_type>(resource);
    base->deallocate(base->allocate(bytes, alignment), bytes, alignment);  // the first chunk
    veltra::bench::count(label + "/" + std::to_string(bytes), pairs, [&] {
        for (std::size_t i = 0; i < pairs; ++i) {
            void* const p = base->allocate(bytes, alignment);
            benchmark::DoNotOptimize(p);
            base->deallocate(p, bytes, alignment);
        }
    });
}

// Per allocation, the release and the upstream buffers included.
template <class peer_type>
void count_monotonic(const std::string& label) {
    constexpr std::size_t rounds = 100;
    constexpr std::size_t count = 1024;
    std::vector<void*> taken(count);
    veltra::bench::count(label, rounds * count, [&] {
        for (std::size_t round = 0; round < rounds; ++round) {
            typename peer_type::resource resource;
            auto* const base = opaque<peer_type>(resource);
            for (std::size_t i = 0; i < count; ++i)
                taken[i] = base->allocate(8 + 8 * (i % 8), alignment);
            benchmark::DoNotOptimize(taken.data());
            resource.release();
        }
    });
}

void count_synchronized(const std::string& suffix) {
    count_pairs<veltra_synchronized>("pool_pair" + suffix + "/veltra_synchronized", 64);
    count_pairs<std_synchronized>("pool_pair" + suffix + "/std_synchronized", 64);
}

void count_instructions() {
    count_monotonic<veltra_monotonic>("monotonic_small_then_release/veltra");
    count_monotonic<std_monotonic>("monotonic_small_then_release/std");
    for (const std::size_t bytes : {64, 4096}) {
        count_pairs<veltra_unsynchronized>("pool_pair/veltra_unsynchronized", bytes);
        count_pairs<std_unsynchronized>("pool_pair/std_unsynchronized", bytes);
    }
    count_synchronized("");
    veltra::bench::make_a_thread_exist();
    count_synchronized("_after_thread");
}

}  // namespace

int main(int argc, char** argv) {
    if (RUNNING_ON_VALGRIND) {
        count_instructions();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
