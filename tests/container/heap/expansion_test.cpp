// The allocation command and the entry points built on it: new blocks, growth forwards and
// backwards, shrinking, grow, shrink and memalign.
#include "container/heap/detail/bins.hpp"
#include "heap_fixture.hpp"

namespace veltra::container::testing {
namespace {

using HeapExpansion = heap_fixture;

veltra_cont_command_ret_impl command(std::size_t bits, std::size_t object_size, std::size_t limit,
                                     std::size_t preferred, std::size_t* received, void* reuse) {
    return heapcore_allocation_command(bits, object_size, limit, preferred, received, reuse);
}

TEST_F(HeapExpansion, MallocTriesTwiceOnExhaustion) {
    const struct {
        unsigned failures;
        bool succeeds;
    } cases[] = {{2, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        platform::fail_next(platform::operation::virtual_alloc, platform::error_not_enough_memory,
                            c.failures);
        void* block = allocate(0);
        EXPECT_EQ(block != nullptr, c.succeeds);
    }
}

TEST_F(HeapExpansion, AllocPrefersThePreferredSize) {
    std::size_t received = 0;
    void* a = keep(heapcore_alloc(100, 1000, &received));
    ASSERT_NE(a, nullptr);
    EXPECT_GE(received, 1000u);
    EXPECT_EQ(received, heapcore_size(a));
    void* b = keep(heapcore_alloc(100, max_request, &received));
    ASSERT_NE(b, nullptr);
    EXPECT_GE(received, 100u);
    EXPECT_LT(received, 1000u);
    EXPECT_EQ(heapcore_alloc(1000, 100, &received), nullptr);  // limit above preferred
    EXPECT_EQ(received, 0u);
}

TEST_F(HeapExpansion, GrowUpOnABlockThatIsLargeEnoughReturnsItAsItIs) {
    void* a = allocate(100);
    std::size_t received = 0;
    const auto r = command(CMD_GROW_UP, 1, 50, 5000, &received, a);
    EXPECT_EQ(r.block, a);
    EXPECT_EQ(r.expanded_in_place, 1);
    EXPECT_EQ(received, heapcore_size(a));
}

TEST_F(HeapExpansion, GrowUpBelowTheTopMovesTheTop) {
    void* a = allocate(100);
    std::size_t received = 0;
    auto r = command(CMD_GROW_UP, 1, 200, 1000, &received, a);
    EXPECT_EQ(r.block, a);
    EXPECT_EQ(r.expanded_in_place, 1);
    EXPECT_EQ(received, pad_request(1000) - chunk_overhead);
    EXPECT_EQ(heap.top_chunk, chunk_at(chunk_of(a), pad_request(1000)));
    expect_consistent();

    // Preferring more than the block and the top together: all of it but one alignment unit.
    const std::size_t together = chunk_size_of(a) + heap.top_bytes;
    r = command(CMD_GROW_UP, 1, 2000, max_request, &received, a);
    EXPECT_EQ(r.block, nullptr);  // sizes from max_request up are refused
    EXPECT_EQ(received, heapcore_size(a));
    r = command(CMD_GROW_UP, 1, 2000, together + 100, &received, a);
    EXPECT_EQ(r.block, a);
    EXPECT_EQ(chunk_size_of(a), together - chunk_alignment);
    EXPECT_EQ(heap.top_bytes, chunk_alignment);
    expect_consistent();
}

TEST_F(HeapExpansion, GrowUpIntoAFreeSuccessor) {
    void* a = allocate(100);
    void* b = allocate(1000);
    allocate(0);
    release(b);
    std::size_t received = 0;
    // The rest of the free chunk above goes back to a bin, and serves the next growth.
    for (std::size_t preferred : {400, 700}) {
        SCOPED_TRACE(preferred);
        const auto r = command(CMD_GROW_UP, 1, preferred - 100, preferred, &received, a);
        EXPECT_EQ(r.block, a);
        EXPECT_EQ(chunk_size_of(a), pad_request(preferred));
        expect_consistent();
    }
}

TEST_F(HeapExpansion, GrowUpIntoTheVictim) {
    void* big = allocate(1000);
    allocate(0);
    release(big);
    void* a = allocate(20);  // the victim is the rest of big's chunk, right above a
    ASSERT_EQ(heap.victim_chunk, chunk_at(chunk_of(a), chunk_size_of(a)));
    const std::size_t together = chunk_size_of(a) + heap.victim_bytes;
    std::size_t received = 0;
    auto r = command(CMD_GROW_UP, 1, 100, 300, &received, a);
    EXPECT_EQ(r.block, a);
    EXPECT_EQ(heap.victim_chunk, chunk_at(chunk_of(a), pad_request(300)));
    EXPECT_EQ(heap.victim_bytes, together - pad_request(300));
    // Leaving less than a smallest chunk of victim: the block takes it all.
    const std::size_t all_but_a_unit = together - chunk_overhead - chunk_alignment;
    r = command(CMD_GROW_UP, 1, all_but_a_unit, all_but_a_unit, &received, a);
    EXPECT_EQ(r.block, a);
    EXPECT_EQ(chunk_size_of(a), together);
    EXPECT_EQ(heap.victim_chunk, nullptr);
    expect_consistent();
}

class HeapBackward : public HeapExpansion {
  protected:
    // A block of `bytes` with a free chunk of `free_below` chunk bytes below it.
    void* block_above_free_chunk(std::size_t bytes, std::size_t free_below) {
        void* below = allocate(free_below - chunk_overhead);
        void* block = allocate(bytes);
        allocate(0);
        release(below);
        return block;
    }
};

TEST_F(HeapBackward, StepsAreWholeObjectsAndAlignmentUnits) {
    const struct {
        std::size_t object_size;
        std::size_t x86_unit;
        std::size_t x64_unit;
    } cases[] = {
        {12, 24, 48}, {8, 8, 16},   {6, 24, 48},  {16, 16, 16},
        {5, 40, 80},  {24, 24, 48}, {40, 40, 80}, {1, 8, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object_size);
        const std::size_t unit = four_byte_words ? c.x86_unit : c.x64_unit;
        void* a = block_above_free_chunk(c.object_size * 10, 2000);
        const std::uintptr_t end = address(a) + chunk_size_of(a);
        const std::size_t whole_objects = heapcore_size(a) / c.object_size * c.object_size;
        std::size_t received = 0;
        const std::size_t target = c.object_size * 60;
        const auto r = command(CMD_GROW_DOWN, c.object_size, target, target, &received, a);
        ASSERT_NE(r.block, nullptr);
        replace(a, r.block);
        EXPECT_EQ(r.expanded_in_place, 1);
        const std::size_t offset = address(a) - address(r.block);
        EXPECT_NE(offset, 0u);
        EXPECT_EQ(offset % unit, 0u);
        EXPECT_EQ(offset % c.object_size, 0u);
        EXPECT_LT(offset, target - whole_objects + unit);
        EXPECT_GE(received, target);
        EXPECT_EQ(received, heapcore_size(r.block));
        EXPECT_EQ(address(r.block) + chunk_size_of(r.block), end);  // it ends where it ended
        expect_consistent();
        release_all();
        reset_heap();
    }
}

TEST_F(HeapBackward, TakesAWholeFreeChunkOnlyInWholeUnits) {
    const struct {
        const char* name;
        std::size_t free_below;
        bool succeeds;
    } cases[] = {
        {"a whole number of units", 3 * 8 * chunk_alignment, true},
        {"not a whole number", 3 * 8 * chunk_alignment + chunk_alignment, false},
    };
    // Object size 3: unit 8 * alignment; a need of two units leaves the chunk below less than
    // a smallest chunk beyond it in both cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* a = block_above_free_chunk(3 * 8, c.free_below);
        std::size_t received = 0;
        const std::size_t target = heapcore_size(a) / 3 * 3 + c.free_below - 2 * chunk_alignment;
        const std::size_t preferred = target - target % 3;
        const auto r = command(CMD_GROW_DOWN, 3, preferred, preferred, &received, a);
        EXPECT_EQ(r.block != nullptr, c.succeeds);
        if (r.block != nullptr) {
            EXPECT_EQ(address(a) - address(r.block), c.free_below);
            replace(a, r.block);
        } else {
            EXPECT_EQ(received, heapcore_size(a));
        }
        expect_consistent();
        release_all();
        reset_heap();
    }
}

TEST_F(HeapBackward, GrowsIntoTheVictim) {
    void* big = allocate(1000);
    void* a = allocate(64);
    allocate(0);
    release(big);
    // Split the freed chunk by a small request; its rest becomes the victim right below a.
    allocate(20);
    ASSERT_EQ(chunk_at(heap.victim_chunk, heap.victim_bytes), chunk_of(a));
    const std::size_t victim_before = heap.victim_bytes;
    std::size_t received = 0;
    const auto r = command(CMD_GROW_DOWN, 8, 200, 200, &received, a);
    ASSERT_NE(r.block, nullptr);
    replace(a, r.block);
    EXPECT_EQ(heap.victim_bytes, victim_before - (address(a) - address(r.block)));
    expect_consistent();
}

// A direct chunk's first word holds its distance from the start of its mapping, which for an
// aligned one includes the alignment's lead: never a free predecessor to grow into.
TEST_F(HeapBackward, ADirectChunkNeverGrowsBackwards) {
    const struct {
        const char* name;
        std::size_t alignment;  // 0: plain allocation
    } cases[] = {{"plain", 0}, {"aligned to 4096", 4096}, {"aligned to 64 KiB", 64 * 1024}};
    allocate(0);  // the first memory is always a segment
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* a = keep(c.alignment == 0 ? heapcore_malloc(300 * 1024)
                                        : heapcore_memalign(300 * 1024, c.alignment));
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(is_direct(chunk_of(a)));
        for (const std::size_t grow_by : {std::size_t(8), std::size_t(1000), std::size_t(4096)}) {
            SCOPED_TRACE(grow_by);
            const std::size_t target = heapcore_size(a) + grow_by;
            std::size_t received = 0;
            const auto r = command(CMD_GROW_DOWN, 8, target, target, &received, a);
            EXPECT_EQ(r.block, nullptr);
            EXPECT_EQ(r.expanded_in_place, 0);
            EXPECT_EQ(received, heapcore_size(a));  // the block's, unchanged
        }
        expect_consistent();
    }
}

TEST_F(HeapBackward, PreferredBackwardsBeatsANewBlockWhichBeatsBackwardsToTheLimit) {
    const struct {
        const char* name;
        std::size_t free_below;
        bool expanded;
    } cases[] = {
        {"the preferred size fits below", 4000, true},
        {"only the limit fits below", 600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* a = block_above_free_chunk(64, c.free_below);
        std::size_t received = 0;
        const auto r = command(CMD_NEW_BLOCK | CMD_GROW_DOWN, 8, 400, 2000, &received, a);
        ASSERT_NE(r.block, nullptr);
        EXPECT_EQ(r.expanded_in_place, c.expanded ? 1 : 0);
        EXPECT_EQ(r.block != a && address(r.block) < address(a), c.expanded);
        if (c.expanded)
            replace(a, r.block);
        else
            keep(r.block);
        EXPECT_GE(received, 2000u);
        expect_consistent();
        release_all();
        reset_heap();
    }
    // Without a new block allowed, backward growth to the limit is the last resort.
    void* a = block_above_free_chunk(64, 600);
    std::size_t received = 0;
    const auto r = command(CMD_GROW_DOWN, 8, 400, 2000, &received, a);
    ASSERT_NE(r.block, nullptr);
    replace(a, r.block);
    EXPECT_GE(received, 400u);
    EXPECT_LT(received, 2000u);
}

TEST_F(HeapExpansion, ForwardGrowthComesFirst) {
    void* a = allocate(64);  // right below the top
    std::size_t received = 0;
    const auto r = command(CMD_NEW_BLOCK | CMD_GROW_UP | CMD_GROW_DOWN, 8, 400, 2000, &received, a);
    EXPECT_EQ(r.block, a);
    EXPECT_EQ(r.expanded_in_place, 1);
    EXPECT_GE(received, 2000u);
}

TEST_F(HeapExpansion, LimitAbovePreferredFailsAtOnce) {
    void* a = allocate(64);
    std::size_t received = 99;
    const auto r = command(CMD_NEW_BLOCK | CMD_GROW_UP, 1, 500, 400, &received, a);
    EXPECT_EQ(r.block, nullptr);
    EXPECT_EQ(r.expanded_in_place, 0);
    EXPECT_EQ(received, 0u);
}

TEST_F(HeapExpansion, ShrinkProbeAndCommit) {
    void* a = allocate(1000);
    allocate(0);
    std::size_t received = 0;
    auto r = command(CMD_SHRINK_PROBE, 1, 500, 100, &received, a);
    EXPECT_EQ(r.block, a);
    EXPECT_EQ(r.expanded_in_place, 0);
    EXPECT_EQ(received, pad_request(100) - chunk_overhead);
    EXPECT_EQ(chunk_size_of(a), pad_request(1000));
    const std::size_t in_use = heapcore_in_use_memory();
    r = command(CMD_SHRINK_COMMIT, 1, 500, 100, &received, a);
    EXPECT_EQ(r.block, a);
    EXPECT_EQ(r.expanded_in_place, 0);
    EXPECT_EQ(chunk_size_of(a), pad_request(100));
    EXPECT_EQ(heapcore_in_use_memory(), in_use - pad_request(1000) + pad_request(100));
    expect_consistent();
    // Minimum above maximum: refused, the block's size reported.
    r = command(CMD_SHRINK_COMMIT, 1, 20, 50, &received, a);
    EXPECT_EQ(r.block, nullptr);
    EXPECT_EQ(received, heapcore_size(a));
}

TEST_F(HeapExpansion, ShrinkLimits) {
    void* a = allocate(1000);
    void* b = allocate(pad_request(0) + chunk_alignment - chunk_overhead);
    allocate(0);
    std::size_t received = 0;
    EXPECT_EQ(heapcore_shrink(a, 0, 10, &received, 1), 0);  // the minimum is raised above 10
    EXPECT_EQ(heapcore_shrink(a, 0, 100, &received, 1), 1);
    EXPECT_EQ(chunk_size_of(a), min_chunk_bytes);
    EXPECT_EQ(received, min_chunk_bytes - chunk_overhead);
    // A tail under a smallest chunk cannot be cut off.
    EXPECT_EQ(heapcore_shrink(b, 0, 100, &received, 1), 0);
    EXPECT_EQ(received, heapcore_size(b));
    EXPECT_EQ(heapcore_shrink(b, max_request, max_request, &received, 0), 0);
    EXPECT_EQ(heapcore_shrink(b, 5000, 6000, &received, 0), 0);  // larger than the block
    void* direct = allocate(400 * 1024);
    EXPECT_EQ(heapcore_shrink(direct, 100, 200, &received, 1), 0);
    EXPECT_EQ(received, heapcore_size(direct));
    expect_consistent();
}

TEST_F(HeapExpansion, GrowAndItsCutDown) {
    void* a = allocate(100);
    std::size_t received = 0;
    const std::size_t in_use = heapcore_in_use_memory();
    ASSERT_EQ(heapcore_grow(a, 500, 800, &received), 1);
    EXPECT_EQ(received, pad_request(800) - chunk_overhead);
    EXPECT_EQ(heapcore_in_use_memory(), in_use - pad_request(100) + pad_request(800));
    // Larger than the maximum by a smallest chunk or more: cut down to it.
    ASSERT_EQ(heapcore_grow(a, 100, 200, &received), 1);
    EXPECT_EQ(chunk_size_of(a), pad_request(200));
    // Minimum above maximum is refused and leaves received alone.
    received = 7;
    EXPECT_EQ(heapcore_grow(a, 300, 200, &received), 0);
    EXPECT_EQ(received, 7u);
    allocate(0);  // now nothing above a can be had
    EXPECT_EQ(heapcore_grow(a, 5000, 6000, &received), 0);
    EXPECT_EQ(received, 7u);
    expect_consistent();
}

TEST_F(HeapExpansion, Memalign) {
    void* plain = keep(heapcore_memalign(100, 8));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(chunk_size_of(plain), pad_request(100));
    void* aligned = keep(heapcore_memalign(100, 64));
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(address(aligned) % 64, 0u);
    EXPECT_EQ(heapcore_in_use_memory(), chunk_size_of(plain) + chunk_size_of(aligned));
}

}  // namespace
}  // namespace veltra::container::testing
