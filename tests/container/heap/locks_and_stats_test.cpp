// Lock objects, the process-wide lock and the statistics.
#include <atomic>
#include <cstdio>
#include <thread>

#include "handshake.hpp"
#include "heap_fixture.hpp"

namespace veltra::container::testing {
namespace {

using HeapLocks = heap_fixture;
using HeapStatistics = heap_fixture;

// A lock object is itself a counted heap block, so until it is destroyed the in-use figure is one
// smallest chunk higher and heapcore_all_deallocated reports 0.
TEST_F(HeapLocks, SyncObjectTakesOneSmallestChunkAndGivesItBack) {
    const std::size_t before = heapcore_in_use_memory();
    void* sync = heapcore_sync_create();
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(heapcore_in_use_memory(), before + min_chunk_bytes);
    EXPECT_EQ(heapcore_all_deallocated(), 0);
    EXPECT_TRUE(heapcore_sync_lock(sync));
    heapcore_sync_unlock(sync);
    heapcore_sync_destroy(sync);
    EXPECT_EQ(heapcore_in_use_memory(), before);
    heapcore_sync_destroy(nullptr);
    EXPECT_EQ(heapcore_in_use_memory(), before);
}

// Two threads increment a plain counter under each kind of lock; a lock that let both in would
// lose increments.
TEST_F(HeapLocks, LocksExcludeEachOther) {
    void* sync = heapcore_sync_create();
    ASSERT_NE(sync, nullptr);
    // Both kinds of lock are driven through one signature. The process-wide entries ignore the
    // pointer, so the same lock object can be passed in either case.
    const struct {
        const char* name;
        bool (*lock)(void*);
        void (*unlock)(void*);
    } cases[] = {
        {"lock object", heapcore_sync_lock, heapcore_sync_unlock},
        {"process-wide lock", [](void*) { return heapcore_global_sync_lock(); },
         [](void*) { heapcore_global_sync_unlock(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int rounds = 20000;
        long counter = 0;
        auto work = [&] {
            for (int i = 0; i < rounds; ++i) {
                EXPECT_TRUE(c.lock(sync));
                long seen = counter;
                // This fence restrains only the compiler: it keeps the read and the write of
                // counter as separate steps in each round. It orders nothing between processors,
                // so exclusion and visibility must come from the lock under test.
                std::atomic_signal_fence(std::memory_order_seq_cst);
                counter = seen + 1;
                c.unlock(sync);
            }
        };
        std::thread other(work);
        work();
        other.join();
        // Each thread adds 20000, so 40000 is expected. The joined thread can no longer write,
        // which is why this read needs no lock.
        EXPECT_EQ(counter, 2 * rounds);
    }
    heapcore_sync_destroy(sync);
}

TEST_F(HeapLocks, AWaiterGetsTheLockAfterItIsReleased) {
    void* sync = heapcore_sync_create();
    ASSERT_NE(sync, nullptr);
    ASSERT_TRUE(heapcore_sync_lock(sync));
    std::atomic<bool> acquired{false};
    tests::announcement about_to_lock;
    std::thread waiter([&] {
        // The announcement has to come before the lock call. After it, the main thread would wait
        // for a waiter that is itself blocked on the lock the main thread holds.
        about_to_lock.announce();
        EXPECT_TRUE(heapcore_sync_lock(sync));
        acquired = true;
        heapcore_sync_unlock(sync);
    });
    about_to_lock.await();
    // This cannot fail by timing: the lock is still held here, so however far the waiter has got,
    // acquired may not be true yet.
    EXPECT_FALSE(acquired.load());
    heapcore_sync_unlock(sync);
    waiter.join();
    EXPECT_TRUE(acquired.load());
    heapcore_sync_destroy(sync);
}

// Allocating, freeing and handling lock objects must not need the process-wide lock. The block is
// checked only after the unlock, and by then just its pointer value is compared.
TEST_F(HeapLocks, HeapOperationsWorkWhileTheProcessWideLockIsHeld) {
    ASSERT_TRUE(heapcore_global_sync_lock());
    void* block = heapcore_malloc(100);
    void* sync = heapcore_sync_create();
    heapcore_sync_destroy(sync);
    heapcore_free(block);
    heapcore_global_sync_unlock();
    EXPECT_NE(block, nullptr);
}

TEST_F(HeapStatistics, CountersFollowEveryCountedBlock) {
    // Every way of obtaining a counted block is reduced to a plain function pointer, so that one
    // body can check the counters for ordinary, aligned, large and lock-object blocks alike.
    const struct {
        const char* name;
        void* (*make)();
    } cases[] = {
        {"malloc", [] { return heapcore_malloc(100); }},
        {"alloc",
         [] {
             std::size_t received;
             return heapcore_alloc(10, 100, &received);
         }},
        {"memalign", [] { return heapcore_memalign(100, 64); }},
        {"large", [] { return heapcore_malloc(300 * 1024); }},
        {"sync object", [] { return heapcore_sync_create(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(heapcore_all_deallocated(), 1);
        void* block = keep(c.make());
        ASSERT_NE(block, nullptr);
        // The counter works in chunk bytes, not requested bytes: on x64 a request of 100 counts as
        // 112. For the aligned block this also shows that nothing cut off around it stays counted.
        EXPECT_EQ(heapcore_in_use_memory(), chunk_size_of(block));
        EXPECT_EQ(heapcore_all_deallocated(), 0);
        expect_consistent();
        // This frees the lock object through heapcore_free like the other blocks, without
        // heapcore_sync_destroy, and the counter must still return to zero.
        release(block);
        EXPECT_EQ(heapcore_in_use_memory(), 0u);
        EXPECT_EQ(heapcore_all_deallocated(), 1);
    }
}

TEST_F(HeapStatistics, ChunkAndUsableSizes) {
    // The last two rows sit on the border between small and large chunks. On x86, 244 + 4 = 248 is
    // the largest small chunk, while 245 + 4 = 249 rounds up to 256, the smallest large one.
    const struct {
        std::size_t request;
        std::size_t chunk;
    } cases[] = {
        {0, min_chunk_bytes},
        {min_request + 1, min_chunk_bytes},
        {100, pad_request(100)},
        {max_small_request, largest_small_chunk},
        {max_small_request + 1, min_large_bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        void* block = allocate(c.request);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(heapcore_chunksize(block), c.chunk);
        EXPECT_EQ(heapcore_size(block), c.chunk - chunk_overhead);
    }
    // A block of this size gets a mapping of its own, and its chunk carries the larger
    // direct-chunk overhead, 16 bytes instead of 8 on x64.
    void* direct = allocate(400 * 1024);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(heapcore_size(direct), heapcore_chunksize(direct) - direct_chunk_overhead);
}

TEST_F(HeapStatistics, BytesInUseAndAllocatedMemory) {
    void* blocks[6];
    for (void*& block : blocks)
        ASSERT_NE(block = allocate(100), nullptr);
    // Two separate free chunks outside the top.
    release(blocks[1]);
    // Blocks 0, 2 and 4 remain in use around the two freed ones, so these cannot merge into one
    // chunk, and blocks 4 and 5 separate them from the top.
    release(blocks[3]);
    std::size_t free_outside_top = 0, free_chunks = 0;
    for (const segment_record* s = &heap.first_segment; s != nullptr; s = s->next_segment) {
        // The walk steps from chunk to chunk by size. It must stop at the top chunk, which is
        // counted separately, or at a fencepost, which ends a segment that does not hold the top.
        for (chunk* q = align_as_chunk(s->segment_start);
             q != heap.top_chunk && q->size_and_flags != fencepost; q = next_chunk(q)) {
            if (!marked_in_use(q)) {
                free_outside_top += size_of(q);
                ++free_chunks;
            }
        }
    }
    const veltra_cont_malloc_stats_impl stats = heapcore_malloc_stats();
    EXPECT_EQ(stats.bytes_from_system, heapcore_footprint());
    EXPECT_GE(stats.peak_bytes_from_system, stats.bytes_from_system);
    EXPECT_EQ(stats.bytes_in_use,
              heapcore_footprint() - heap.top_bytes - top_reserve - free_outside_top);
    // Allocated memory is lower than the bytes in use by one top reserve for each free chunk
    // outside the top. On x64 the four held chunks make 4 * 112 = 448 bytes in use, and the two
    // free ones bring the result to 448 - 2 * 80 = 288.
    EXPECT_EQ(heapcore_allocated_memory(), stats.bytes_in_use - top_reserve * free_chunks);
    EXPECT_EQ(heapcore_malloc_check(), 1);
}

// The peak and the current footprint are fields of their own: once the footprint has fallen
// (a mapped chunk given back), the peak stays above it.
TEST_F(HeapStatistics, PeakAndCurrentFootprintAreReportedApart) {
    // The first memory is always a segment, so a small block goes first. Only then does the large
    // request get a mapping of its own, which its release can give back whole.
    allocate(100);
    void* large = allocate(400 * 1024);  // mapped by itself
    const std::size_t peak = heapcore_footprint();
    release(large);
    ASSERT_LT(heapcore_footprint(), peak);
    const veltra_cont_malloc_stats_impl stats = heapcore_malloc_stats();
    EXPECT_EQ(stats.peak_bytes_from_system, peak);
    EXPECT_EQ(stats.bytes_from_system, heapcore_footprint());
    EXPECT_GT(stats.peak_bytes_from_system, stats.bytes_from_system);
}

// While the process has one thread the locks are taken without an atomic exchange; a thread
// created while one is held must still wait for its release. Each case runs in a fresh,
// single-threaded process. Windows keeps no record of a single thread, so there the locks always
// take the atomic path and only the wait is checked.
#ifdef _WIN32
constexpr bool single_thread_recorded = false;
#else
constexpr bool single_thread_recorded = true;
#endif

TEST(HeapLocksFresh, AThreadCreatedWhileALockIsHeldWaitsForTheRelease) {
    // In this style GoogleTest runs the test program again for each EXPECT_EXIT, so the child
    // starts without the threads or heap contents of earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        void (*lock)(void*);
        void (*unlock)(void*);
        // The action must need the very lock its case holds: for the heap lock a malloc and free
        // pair does, since both work on the heap's state.
        void (*use)(void*);  // what the new thread does, needing the lock
    } cases[] = {
        {"heap lock", [](void*) { detail::spin_acquire(heap.lock_word); },
         [](void*) { detail::spin_release(heap.lock_word); },
         [](void*) { heapcore_free(heapcore_malloc(100)); }},
        {"process-wide lock", [](void*) { heapcore_global_sync_lock(); },
         [](void*) { heapcore_global_sync_unlock(); },
         [](void*) {
             heapcore_global_sync_lock();
             heapcore_global_sync_unlock();
         }},
        {"lock object", [](void* sync) { heapcore_sync_lock(sync); }, heapcore_sync_unlock,
         [](void* sync) {
             heapcore_sync_lock(sync);
             heapcore_sync_unlock(sync);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Order matters in the child. The lock object is created first, because creating it needs
        // the heap lock that one case then holds. The lock is taken before the thread exists, so
        // where a single thread is recorded it is acquired on the path without an atomic exchange.
        EXPECT_EXIT(
            {
                void* sync = heapcore_sync_create();
                if (sync == nullptr ||
                    (single_thread_recorded && !platform::process_is_single_threaded())) {
                    std::fprintf(stderr, "not a fresh single-threaded process\n");
                    // Exit value 2 sets a missing precondition apart from 1, a failed check.
                    // Without a single-threaded start the case would pass without covering the
                    // path it is for.
                    std::exit(2);
                }
                c.lock(sync);
                std::atomic<bool> done{false};
                tests::announcement about_to_lock;
                std::thread user([&] {
                    about_to_lock.announce();
                    c.use(sync);
                    // The main thread reads this flag while it still holds the lock, so a true
                    // value there means the new thread got through without waiting. After the join
                    // it must be true.
                    done = true;
                });
                about_to_lock.await();
                const bool early = done.load();
                c.unlock(sync);
                user.join();
                if (early) {
                    std::fprintf(stderr, "the new thread did not wait\n");
                    std::exit(1);
                }
                std::exit(done.load() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A heap in a fresh process: the statistics before and right after the first allocation.
TEST(HeapStatisticsFresh, FirstAllocationTakesOneGranule) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto fail_if = [](bool failed, const char* what) {
                // A failed check names itself on stderr and ends the child with 1, so the parent
                // sees it as a wrong exit value.
                if (failed) {
                    std::fprintf(stderr, "%s\n", what);
                    std::exit(1);
                }
            };
            const veltra_cont_malloc_stats_impl before = heapcore_malloc_stats();
            fail_if(before.peak_bytes_from_system != 0 || before.bytes_from_system != 0 ||
                        before.bytes_in_use != 0,
                    "statistics before the first allocation");
            fail_if(heapcore_all_deallocated() != 1, "all_deallocated before");
            fail_if(heapcore_allocated_memory() != 0 || heapcore_footprint() != 0,
                    "allocated memory before");
            fail_if(heapcore_trim(0) != 0, "trim before");
            void* block = heapcore_malloc(20);
            const veltra_cont_malloc_stats_impl after = heapcore_malloc_stats();
            fail_if(after.bytes_from_system != 65536 || after.peak_bytes_from_system != 65536,
                    "footprint after the first allocation");
            fail_if(after.bytes_in_use != pad_request(20), "bytes in use after");
            heapcore_free(block);
            fail_if(heapcore_all_deallocated() != 1, "all_deallocated after");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Both attempts have to fail, since a single injected failure would let the second one succeed.
// The child also checks that the failed creation leaves nothing counted as in use.
TEST(HeapStatisticsFresh, SyncCreateFailsWhenNoMemoryCanBeHad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The new block is tried at the preferred and at the limit size.
            platform::fail_next(platform::operation::virtual_alloc,
                                platform::error_not_enough_memory, 2);
            void* sync = heapcore_sync_create();
            std::exit(sync == nullptr && heapcore_all_deallocated() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veltra::container::testing
