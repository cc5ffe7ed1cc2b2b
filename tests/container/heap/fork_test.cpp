// Forking while other threads allocate: the fork handlers hold the heap lock and the process-wide
// lock across every fork, so a child never starts with a lock that a thread it does not have was
// holding, nor with a heap caught halfway through a change. Each child uses the heap at once and
// must end cleanly within its alarm; a child that waits for ever on an inherited lock is killed
// by the alarm and fails the test instead of hanging it.
//
// Longer runs on demand: VELTRA_STRESS_SCALE=<factor> in the environment of
// veltra_heap_stress_tests multiplies the forks.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "heap_fixture.hpp"
#include "stress.hpp"

namespace veltra::container::testing {
namespace {

constexpr unsigned allocating_threads = 3;
constexpr unsigned base_forks = 200;
// Seconds a child may take before its alarm ends it.
constexpr unsigned child_deadline = 10;

// Exit values of a child that ended by itself.
constexpr int child_ok = 0;
constexpr int child_heap_failed = 1;
constexpr int child_inconsistent = 2;

// Runs in the child straight after the fork: every kind of heap use, then the consistency walk
// of the chunks and bins (the parent's other threads' blocks are in the child's heap too, so
// there is nothing to account them against). Only the forking thread exists here.
[[noreturn]] void use_heap_in_child() {
    alarm(child_deadline);
    int result = child_ok;
    std::size_t sizes[] = {0, 24, 200, 1000, 5000, 70000, 300 * 1024};
    void* blocks[std::size(sizes)];
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        blocks[i] = heapcore_malloc(sizes[i]);
        if (blocks[i] == nullptr)
            result = child_heap_failed;
        else
            std::memset(blocks[i], 0x5A, sizes[i]);
    }
    for (void* block : blocks)
        heapcore_free(block);
    void* const sync = heapcore_sync_create();
    if (sync == nullptr || !heapcore_sync_lock(sync))
        result = child_heap_failed;
    heapcore_sync_unlock(sync);
    heapcore_sync_destroy(sync);
    heapcore_global_sync_lock();
    heapcore_global_sync_unlock();
    if (result == child_ok && !heap_structure_problem().empty())
        result = child_inconsistent;
    _exit(result);
}

using HeapFork = heap_fixture;

TEST_F(HeapFork, ChildrenUseTheHeapAtOnceWhileOtherThreadsAllocate) {
    std::atomic<bool> stop{false};
    std::atomic<unsigned long> allocations{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < allocating_threads; ++t) {
        threads.emplace_back([&, t] {
            test::xorshift random(977u * (t + 1));
            void* held[64] = {};
            while (!stop.load(std::memory_order_relaxed)) {
                void*& slot = held[random.below(64)];
                heapcore_free(slot);
                slot = heapcore_malloc(random.below(2000));
                // The process-wide lock too, as the default memory resource takes it.
                if (random.below(16) == 0) {
                    heapcore_global_sync_lock();
                    heapcore_global_sync_unlock();
                }
                allocations.fetch_add(1, std::memory_order_relaxed);
            }
            for (void* block : held)
                heapcore_free(block);
        });
    }
    const unsigned long forks = base_forks * test::stress_scale();
    for (unsigned long i = 0; i < forks; ++i) {
        SCOPED_TRACE(i);
        const pid_t child = fork();
        ASSERT_NE(child, -1) << std::strerror(errno);
        if (child == 0)
            use_heap_in_child();
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) {
            ADD_FAILURE() << "child killed by signal " << WTERMSIG(status)
                          << (WTERMSIG(status) == SIGALRM ? " (its alarm: it never finished)" : "");
            break;
        }
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) != child_ok) {
            ADD_FAILURE() << "child exited with " << WEXITSTATUS(status);
            break;
        }
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(allocations.load(), 0u);
}

// A fresh process whose fork handlers could not be registered still has a working heap.
TEST(HeapForkFresh, HeapWorksWhenTheHandlersCannotBeRegistered) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::fail_next(platform::operation::register_fork_handlers,
                                platform::error_not_enough_memory);
            void* block = heapcore_malloc(100);
            heapcore_free(block);
            // The injected failure was used up by the heap's registration.
            const bool registration_tried =
                platform::register_fork_handlers(nullptr, nullptr, nullptr);
            std::exit(
                block != nullptr && registration_tried && heapcore_all_deallocated() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veltra::container::testing
