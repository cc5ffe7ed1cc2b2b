// What only the synchronized pool resource does: its lock object and its use by several
// threads at once. What it shares with the unsynchronized one is in pool_resource_test.cpp.
#include "veltra/container/pmr/synchronized_pool_resource.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "container/pmr/recording_resource.hpp"
#include "platform/platform.hpp"
#include "stress.hpp"
#include "veltra/container/heapcore.hpp"

namespace veltra::container::pmr {
namespace {

using testing::recording_resource;
using testing::upstream_failure;

constexpr unsigned thread_count = 4;

// The heap bytes one lock object holds.
std::size_t lock_object_bytes() {
    const std::size_t before = heapcore_in_use_memory();
    void* const lock = heapcore_sync_create();
    const std::size_t after = heapcore_in_use_memory();
    heapcore_sync_destroy(lock);
    return after - before;
}

// Runs `work(thread index)` on thread_count threads released at the same moment.
template <class function>
void run_together(function work) {
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() != thread_count)
                std::this_thread::yield();
            work(t);
        });
    }
    for (auto& thread : threads)
        thread.join();
}

TEST(SynchronizedPoolResource, HoldsALockObjectFromTheFirstAllocationToDestruction) {
    const std::size_t lock_bytes = lock_object_bytes();
    ASSERT_NE(lock_bytes, 0u);
    recording_resource upstream;
    const std::size_t before = heapcore_in_use_memory();
    {
        synchronized_pool_resource resource(&upstream);
        resource.release();  // nothing to release yet
        EXPECT_EQ(heapcore_in_use_memory(), before);
        EXPECT_TRUE(upstream.calls().empty());

        void* const p = resource.allocate(40, 8);
        EXPECT_EQ(heapcore_in_use_memory(), before + lock_bytes);
        resource.deallocate(p, 40, 8);
        (void)resource.allocate(40, 8);
        EXPECT_EQ(heapcore_in_use_memory(), before + lock_bytes);
        resource.release();
        EXPECT_EQ(upstream.live_blocks(), 1u);  // the pool array
    }
    EXPECT_EQ(heapcore_in_use_memory(), before);
    { const synchronized_pool_resource never_used(&upstream); }
    EXPECT_EQ(heapcore_in_use_memory(), before);
}

// In a fresh process (the threadsafe style runs the test program again) the heap is empty, so
// with system memory refused the lock object cannot be made.
TEST(SynchronizedPoolResourceFresh, LockThatCannotBeMadeIsBadAllocationAndTriedAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            recording_resource upstream;
            synchronized_pool_resource resource(&upstream);
            platform::fail_next(platform::operation::virtual_alloc,
                                platform::error_not_enough_memory, 100);
            bool refused = false;
            try {
                (void)resource.allocate(8, 8);
            } catch (const std::bad_alloc& e) {
                refused = std::strcmp(e.what(), "bad allocation") == 0;
            }
            const bool nothing_taken = upstream.calls().empty() && heapcore_all_deallocated() == 1;
            platform::clear_failures();
            void* const p = resource.allocate(8, 8);
            const bool locked_now = heapcore_all_deallocated() == 0;
            resource.deallocate(p, 8, 8);
            std::exit(refused && nothing_taken && locked_now ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SynchronizedPoolResource, UpstreamFailureReleasesTheLock) {
    recording_resource upstream;
    synchronized_pool_resource resource(&upstream);
    upstream.fail_next();
    EXPECT_THROW((void)resource.allocate(8, 8), upstream_failure);
    // A lock left held would make this wait for ever.
    void* const p = resource.allocate(8, 8);
    std::thread other([&] { resource.deallocate(p, 8, 8); });
    other.join();
    EXPECT_EQ(resource.pool_cached_blocks(0), 1u);
}

TEST(SynchronizedPoolResource, RacingFirstAllocationsCreateOneLock) {
    const std::size_t lock_bytes = lock_object_bytes();
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const std::size_t before = heapcore_in_use_memory();
        synchronized_pool_resource resource;
        void* taken[thread_count] = {};
        run_together([&](unsigned t) { taken[t] = resource.allocate(24, 8); });
        EXPECT_EQ(heapcore_in_use_memory(), before + lock_bytes);
        EXPECT_EQ(std::set<void*>(std::begin(taken), std::end(taken)).size(), thread_count);
        for (void* p : taken)
            resource.deallocate(p, 24, 8);
    }
}

// The process-wide lock is exported so that callers can hold it around their own work; a first
// allocation made meanwhile must not wait for it. In a process of its own, with an alarm that
// turns a deadlock into a failure (on Windows a thread that ends the process: a second thread
// changes nothing there, where the locks always take their atomic path).
TEST(SynchronizedPoolResourceFresh, FirstAllocationUnderTheProcessWideLock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
#ifdef _WIN32
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(10));
                std::_Exit(3);
            }).detach();
#else
            alarm(10);
#endif
            synchronized_pool_resource resource;
            if (!heapcore_global_sync_lock())
                std::exit(2);
            void* const p = resource.allocate(40, 8);
            resource.deallocate(p, 40, 8);
            heapcore_global_sync_unlock();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SynchronizedPoolResource, DeallocatedBlockIsNextForItsClassWhicheverThread) {
    synchronized_pool_resource resource;
    void* block = nullptr;
    std::thread([&] { block = resource.allocate(100, 8); }).join();
    std::thread([&] { resource.deallocate(block, 100, 8); }).join();
    void* again = nullptr;
    std::thread([&] { again = resource.allocate(120, 8); }).join();
    EXPECT_EQ(again, block);
    resource.deallocate(again, 120, 8);
}

// Threads allocate, fill, check and give back blocks of a few size classes and large ones through
// one resource: no block is handed out twice (a block shared by two threads loses its contents,
// or shows up twice among the blocks held at a meeting point), and the upstream calls never
// overlap.
TEST(SynchronizedPoolResource, SharedByThreadsKeepsEveryBlockIntact) {
    struct held {
        unsigned char* p;
        std::size_t bytes;
        unsigned char fill;
    };
    constexpr std::size_t sizes[] = {8, 8, 16, 24, 64, 100, 600, 5000};
    constexpr int rounds = 10;
    constexpr int steps = 2000;
    recording_resource upstream;
    {
        synchronized_pool_resource resource(pool_options{16, 0}, &upstream);
        std::atomic<bool> corrupted{false};
        std::vector<held> live[thread_count];
        test::meeting_point meeting(thread_count);
        run_together([&](unsigned t) {
            std::uint32_t random = 2463534242u * (t + 1);
            const auto next = [&random] {
                random ^= random << 13;
                random ^= random >> 17;
                random ^= random << 5;
                return random;
            };
            const auto give_back = [&](const held& block) {
                for (std::size_t b = 0; b < block.bytes; ++b)
                    if (block.p[b] != block.fill)
                        corrupted = true;
                resource.deallocate(block.p, block.bytes, 8);
            };
            for (int round = 0; round < rounds; ++round) {
                for (int step = 0; step < steps; ++step) {
                    std::vector<held>& mine = live[t];
                    if (!mine.empty() && next() % 3 == 0) {
                        const std::size_t i = next() % mine.size();
                        give_back(mine[i]);
                        mine[i] = mine.back();
                        mine.pop_back();
                    } else {
                        const std::size_t bytes = sizes[next() % std::size(sizes)];
                        const auto fill = static_cast<unsigned char>(t * 64 + step % 64);
                        auto* const p = static_cast<unsigned char*>(resource.allocate(bytes, 8));
                        std::memset(p, fill, bytes);
                        mine.push_back({p, bytes, fill});
                    }
                }
                // Meeting point: thread 0 checks that no block is held twice.
                meeting.arrive_and_wait();
                if (t == 0) {
                    std::set<void*> distinct;
                    std::size_t held_blocks = 0;
                    for (const auto& blocks : live) {
                        held_blocks += blocks.size();
                        for (const held& block : blocks)
                            distinct.insert(block.p);
                    }
                    if (distinct.size() != held_blocks)
                        corrupted = true;
                }
                meeting.arrive_and_wait();
            }
            for (const held& block : live[t])
                give_back(block);
        });
        EXPECT_FALSE(corrupted);
    }
    EXPECT_FALSE(upstream.saw_overlapping_calls());
    EXPECT_EQ(upstream.live_blocks(), 0u);
}

}  // namespace
}  // namespace veltra::container::pmr
