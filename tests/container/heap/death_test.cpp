// The integrity failures and usage errors that end the process through abort.
#include <csignal>

#include "heap_fixture.hpp"

namespace veltra::container::testing {
namespace {

class heap_death : public heap_fixture {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        heap_fixture::SetUp();
    }
};

const auto aborted = ::testing::KilledBySignal(SIGABRT);

TEST_F(heap_death, DoubleFree) {
    void* a = allocate(100);
    allocate(0);
    release(a);
    EXPECT_EXIT(heapcore_free(a), aborted, "");
}

TEST_F(heap_death, BlockBelowTheLowestAddress) {
    allocate(100);
    // A block outside the heap, below every address the heap has: the heap's own state.
    alignas(16) static std::size_t outside[8] = {0, 64 | in_use_bits, 0, 0, 0, 0, 0, 0};
    ASSERT_LT(address(outside), address(heap.lowest_address));
    EXPECT_EXIT(heapcore_free(&outside[2]), aborted, "");
}

TEST_F(heap_death, ReuseBlockNotInUse) {
    void* a = allocate(100);
    allocate(0);
    release(a);
    std::size_t received;
    EXPECT_EXIT(heapcore_allocation_command(CMD_GROW_UP, 1, 500, 500, &received, a), aborted, "");
    EXPECT_EXIT(heapcore_grow(a, 500, 500, &received), aborted, "");
    EXPECT_EXIT(heapcore_shrink(a, 10, 10, &received, 1), aborted, "");
    EXPECT_EXIT(heapcore_shrink(nullptr, 10, 10, &received, 1), aborted, "");
}

TEST_F(heap_death, BackwardGrowthWithAnObjectSizeThatCannotStep) {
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

TEST_F(heap_death, FreedBlockInAChain) {
    void* a = allocate(100);
    void* b = allocate(100);
    allocate(0);
    release(b);
    veltra_cont_memchain_impl chain{2, a, nullptr};
    *static_cast<void**>(a) = b;
    chain.last_link = static_cast<void**>(b);
    EXPECT_EXIT(heapcore_multidealloc(&chain), aborted, "");
}

TEST_F(heap_death, BrokenBinLinks) {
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

TEST(heap_death_fresh, ParametersThatAreNotPowersOfTwo) {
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
