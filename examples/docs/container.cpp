// The container library's two halves: the heap allocator's plain functions (a block, its
// usable size, growth in place, statistics) and the memory resources (a pool resource behind a
// small container, a monotonic resource over a stack buffer, the null resource refusing).
#include <cstdio>
#include <cstring>
#include <new>

#include "veltra/container/heapcore.hpp"
#include "veltra/container/pmr/monotonic_buffer_resource.hpp"
#include "veltra/container/pmr/unsynchronized_pool_resource.hpp"

namespace pmr = veltra::container::pmr;
using namespace veltra::container;

namespace {
int failures = 0;
void check(bool passed, const char* what) {
    if (!passed) {
        std::printf("check failed: %s\n", what);
        ++failures;
    }
}
}  // namespace

int main() {
    // The allocator never throws: failure is a null pointer or 0.
    void* const block = heapcore_malloc(100);
    check(block != nullptr && heapcore_size(block) >= 100, "a block of at least 100 bytes");
    std::memset(block, 0x5A, 100);
    std::size_t received = 0;
    if (heapcore_grow(block, 200, 400, &received) == 1)
        check(received >= 200, "grown in place to at least 200 bytes");
    check(heapcore_malloc_stats().bytes_in_use > 0, "the heap counts the block");
    heapcore_free(block);

    // A pool resource keeps freed blocks for reuse: the same size comes back from the cache.
    pmr::unsynchronized_pool_resource pool;
    void* const first = pool.allocate(40);
    pool.deallocate(first, 40);
    const std::size_t pool_of_40 = pool.pool_index(40);
    check(pool.pool_block(pool_of_40) == 64 && pool.pool_cached_blocks(pool_of_40) >= 1,
          "40 bytes use the 64-byte pool, which caches the freed block");
    void* const second = pool.allocate(40);
    check(second == first, "the cached block is handed out again");
    pool.deallocate(second, 40);

    // A monotonic resource over a stack buffer, with the null resource upstream: nothing beyond
    // the buffer, and no failure goes unnoticed.
    alignas(8) char buffer[64];
    pmr::monotonic_buffer_resource arena(buffer, sizeof buffer, pmr::null_memory_resource());
    void* const word = arena.allocate(24, 8);
    check(word == buffer, "the first allocation starts the buffer");
    check(arena.remaining_storage(8) == 40, "40 bytes left");
    bool refused = false;
    try {
        (void)arena.allocate(100, 8);
    } catch (const std::bad_alloc& e) {
        refused = std::strcmp(e.what(), "bad allocation") == 0;
    }
    check(refused, "the null resource refuses what the buffer cannot hold");

    return failures == 0 ? 0 : 1;
}
