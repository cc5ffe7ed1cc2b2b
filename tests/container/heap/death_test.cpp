// The integrity failures and usage errors that end the process through abort.
#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <csignal>

#include "heap_fixture.hpp"

namespace veltra::container::testing {
namespace {

class HeapDeath : public heap_fixture {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        heap_fixture::SetUp();
    }
};

#ifdef _WIN32
// Windows has no death by signal: the C run-time's abort ends the process with exit code 3.
const auto aborted = ::testing::ExitedWithCode(3);
#else
const auto aborted = ::testing::KilledBySignal(SIGABRT);
#endif

TEST_F(HeapDeath, DoubleFree) {
    void* a = allocate(100);
    allocate(0);
    release(a);
    EXPECT_EXIT(heapcore_free(a), aborted, "");
}

#ifdef _WIN32
// Windows hands out the lowest free addresses, so a region taken before the heap's first memory
// lies below every address the heap gets.
TEST_F(HeapDeath, BlockBelowTheLowestAddress) {
    void* const region = platform::virtual_alloc(
        nullptr, 4096, platform::mem_reserve | platform::mem_commit, platform::page_readwrite);
    ASSERT_NE(region, nullptr);
    allocate(100);
    std::size_t* outside = static_cast<std::size_t*>(region);
    outside[1] = 64 | in_use_bits;
    ASSERT_LT(address(outside), address(heap.lowest_address));
    EXPECT_EXIT(heapcore_free(&outside[2]), aborted, "");
    platform::virtual_free(region, 0, platform::mem_release);
}
#else
// A page of our own below every address the heap has. Where that is depends on where the
// system puts regions relative to the program's own data, so it is looked for.
std::size_t* page_below_the_heap() {
    constexpr std::uintptr_t page = 4096, step = 64 * 1024, tries = 4096;
    std::uintptr_t at = (address(heap.lowest_address) - step) & ~(page - 1);
    for (std::uintptr_t k = 0; k < tries && at >= step; ++k, at -= step) {
        void* wanted = reinterpret_cast<void*>(at);
        void* got = ::mmap(wanted, page, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (got == wanted)
            return static_cast<std::size_t*>(got);
        if (got != MAP_FAILED)
            ::munmap(got, page);  // a kernel that took the flag for a hint
    }
    return nullptr;
}

TEST_F(HeapDeath, BlockBelowTheLowestAddress) {
    allocate(100);
    // A block outside the heap, below every address the heap has.
    std::size_t* outside = page_below_the_heap();
    ASSERT_NE(outside, nullptr);
    outside[1] = 64 | in_use_bits;
    ASSERT_LT(address(outside), address(heap.lowest_address));
    EXPECT_EXIT(heapcore_free(&outside[2]), aborted, "");
    ::munmap(outside, 4096);
}
#endif

TEST_F(HeapDeath, ReuseBlockNotInUse) {
    void* a = allocate(100);
    allocate(0);
    release(a);
    std::size_t received;
    EXPECT_EXIT(heapcore_allocation_command(CMD_GROW_UP, 1, 500, 500, &received, a), aborted, "");
    EXPECT_EXIT(heapcore_grow(a, 500, 500, &received), aborted, "");
    EXPECT_EXIT(heapcore_shrink(a, 10, 10, &received, 1), aborted, "");
    EXPECT_EXIT(heapcore_shrink(nullptr, 10, 10, &received, 1), aborted, "");
}

TEST_F(HeapDeath, BackwardGrowthWithAnObjectSizeThatCannotStep) {
    void* below = allocate(1000);
    void* a = allocate(64);
    allocate(0);
    release(below);
    std::size_t received;
    // Object size 0, and a power of two that does not divide the target.
    EXPECT_EXIT(heapcore_allocation_command(CMD_GROW_DOWN, 0, 400, 400, &received, a), aborted, "");
    EXPECT_EXIT(heapcore_allocation_command(CMD_GROW_DOWN, 16, 400, 404, &received, a), aborted,
                "");
}

TEST_F(HeapDeath, FreedBlockInAChain) {
    void* a = allocate(100);
    void* b = allocate(100);
    allocate(0);
    release(b);
    veltra_cont_memchain_impl chain{2, a, nullptr};
    *static_cast<void**>(a) = b;
    chain.last_link = static_cast<void**>(b);
    EXPECT_EXIT(heapcore_multidealloc(&chain), aborted, "");
}

TEST_F(HeapDeath, BrokenBinLinks) {
    void* a = allocate(40);
    allocate(0);
    void* b = allocate(40);
    allocate(0);
    release(a);
    release(b);
    // b is the front of its bin; its forward link is pointed into the heap's own state.
    EXPECT_EXIT(
        {
            chunk_of(b)->next_free = reinterpret_cast<chunk*>(&heap);
            heapcore_malloc(40);
        },
        aborted, "");
}

TEST(HeapDeathFresh, ParametersThatAreNotPowersOfTwo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::fail_next(platform::operation::get_system_info, 0, 1, 3 * 4096);
            heapcore_malloc(1);
        },
        aborted, "");
}

}  // namespace
}  // namespace veltra::container::testing
