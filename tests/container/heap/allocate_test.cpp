// Allocation and free: the order in which bins, the victim, the top and new memory serve a
// request, merging on free, and aligned allocation.
#include "container/heap/detail/bins.hpp"
#include "heap_fixture.hpp"

namespace veltra::container::testing {
namespace {

using HeapAllocation = heap_fixture;

// Drives the heap through the fixture's allocate and release, then compares block addresses, chunk
// sizes and fields of the shared heap state with the expected way of serving the request. Many
// tests allocate zero bytes right after a block: that smallest chunk stays in use, so the block
// before it, once released, cannot merge upwards into a neighbour or the top. A size written as a
// chunk size minus chunk_overhead asks for a chunk of exactly that size.
TEST_F(HeapAllocation, ZeroBytesGiveDistinctSmallestChunks) {
    void* a = allocate(0);
    void* b = allocate(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(heapcore_size(a), min_chunk_bytes - chunk_overhead);
    EXPECT_EQ(address(a) % chunk_alignment, 0u);
}

// The two requests differ by one byte, and releasing them shows which kind of bin each chunk
// belongs to: one sets a bit in small_bin_mask, the other bit 0 of tree_bin_mask.
TEST_F(HeapAllocation, LargestSmallRequestStaysSmallTheNextGoesToTheTrees) {
    void* small = allocate(max_small_request);
    allocate(0);
    void* large = allocate(max_small_request + 1);
    allocate(0);
    EXPECT_EQ(chunk_size_of(small), largest_small_chunk);
    EXPECT_EQ(chunk_size_of(large), min_large_bytes);
    release(small);
    release(large);
    EXPECT_NE(heap.small_bin_mask & bin_bit(small_index(largest_small_chunk)), 0u);
    EXPECT_NE(heap.tree_bin_mask & bin_bit(0), 0u);
}

TEST_F(HeapAllocation, HugeRequestsFailWithoutTouchingTheHeap) {
    allocate(100);
    // Copying the whole state lets the byte comparison catch a change in any field, not just in
    // the bins or the top.
    const heap_state before = heap;
    for (std::size_t bytes : {max_request, max_request + 1, SIZE_MAX}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(heapcore_malloc(bytes), nullptr);
        EXPECT_EQ(std::memcmp(&before, &heap, sizeof heap), 0);
    }
}

TEST_F(HeapAllocation, NextSmallBinIsTakenWhole) {
    if (!four_byte_words)
        GTEST_SKIP() << "with 16-byte alignment no two chunk sizes are 8 bytes apart";
    void* a = allocate(pad_request(40) + 8 - chunk_overhead);
    allocate(0);
    release(a);
    void* b = allocate(40);
    // The free chunk is only 8 bytes larger than the request needs, so it is not split and b keeps
    // the extra bytes.
    EXPECT_EQ(b, a);
    EXPECT_EQ(chunk_size_of(b), pad_request(40) + 8);
}

TEST_F(HeapAllocation, LargerSmallBinIsSplitAndItsRestBecomesTheVictim) {
    const std::size_t big = 4 * min_chunk_bytes;  // chunk sizes
    const std::size_t small = 2 * min_chunk_bytes;
    void* a = allocate(big - chunk_overhead);
    allocate(0);
    void* b = allocate(big - chunk_overhead);
    allocate(0);
    release(a);
    release(b);
    // Releasing the two chunks has made no victim, so the next request has to turn to the bins.
    ASSERT_EQ(heap.victim_bytes, 0u);

    void* first = allocate(small - chunk_overhead);
    EXPECT_EQ(first, b);  // the front chunk of the bin
    EXPECT_EQ(heap.victim_chunk, chunk_at(chunk_of(b), small));
    EXPECT_EQ(heap.victim_bytes, big - small);

    // A request larger than the victim splits the next chunk; the old victim goes to its bin.
    chunk* old_victim = heap.victim_chunk;
    // Counted in smallest chunks, this request needs 3 and the victim has 2. So a, which has 4, is
    // split, and the 1 left over becomes the new victim.
    void* second = allocate(big - small / 2 - chunk_overhead);
    EXPECT_EQ(second, a);
    EXPECT_NE(heap.small_bin_mask & bin_bit(small_index(big - small)), 0u);
    EXPECT_NE(heap.victim_chunk, old_victim);
    expect_consistent();
}

TEST_F(HeapAllocation, SmallRequestsAreCarvedFromTheVictimInARow) {
    void* a = allocate(1000);
    allocate(0);
    release(a);
    void* first = allocate(20);  // the smallest tree chunk is split; its rest is the victim
    void* second = allocate(20);
    void* third = allocate(20);
    EXPECT_EQ(first, a);
    // Each block starts where the chunk before it ends; the step is 24 bytes with four-byte words
    // and 32 otherwise.
    EXPECT_EQ(address(second), address(first) + pad_request(20));
    EXPECT_EQ(address(third), address(second) + pad_request(20));
}

TEST_F(HeapAllocation, LargeRequestTakesATreeChunkOnlyWhenItLeavesLessThanTheVictim) {
    // A victim of 1024 bytes and a tree chunk of 2048.
    void* v = allocate(1024 + min_chunk_bytes - chunk_overhead);
    allocate(0);
    void* t = allocate(2048 - chunk_overhead);
    allocate(0);
    release(v);
    release(t);
    void* split = allocate(0);  // the smallest tree chunk: v's; its rest is the victim
    ASSERT_EQ(split, v);
    ASSERT_EQ(heap.victim_bytes, 1024u);
    const struct {
        const char* name;
        std::size_t chunk;
        bool from_victim;
    } cases[] = {
        {"leaves less in the victim", 768, true},
        {"fits only the tree chunk", 1536, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again in each round, since the allocation and release of the round before may have
        // changed the victim.
        chunk* victim = heap.victim_chunk;
        void* block = allocate(c.chunk - chunk_overhead);
        // A chunk of 768 leaves 256 bytes of the victim but would leave 1280 of the tree chunk, so
        // the victim serves it. One of 1536 does not fit the victim's 1024 and comes out of the
        // 2048.
        EXPECT_EQ(block == user_of(victim), c.from_victim);
        release(block);
    }
}

TEST_F(HeapAllocation, ExactTreeFitIsTaken) {
    void* blocks[3];
    for (std::size_t i = 0; i < 3; ++i) {
        // The free chunks will have 1024, 1088 and 1152 bytes. The request for 1088 fits the
        // second exactly; the one for 1056 is then too large for the first, which leaves the
        // third.
        blocks[i] = allocate(1024 + 64 * i - chunk_overhead);
        allocate(0);
    }
    for (void* block : blocks)
        release(block);
    EXPECT_EQ(allocate(1024 + 64 - chunk_overhead), blocks[1]);
    EXPECT_EQ(allocate(1024 + 32 - chunk_overhead), blocks[2]);  // best fit, not first fit
}

TEST_F(HeapAllocation, FreeingNullDoesNothing) {
    allocate(10);
    const heap_state before = heap;
    heapcore_free(nullptr);
    EXPECT_EQ(std::memcmp(&before, &heap, sizeof heap), 0);
}

TEST_F(HeapAllocation, FreeNextToTheTopMergesIntoIt) {
    void* a = allocate(100);
    const std::size_t top_before = heap.top_bytes;
    void* b = allocate(200);
    release(b);
    EXPECT_EQ(heap.top_bytes, top_before);
    EXPECT_EQ(heap.top_chunk, chunk_of(b));
    release(a);
    // With b and then a merged into it, the top starts at the segment's first chunk position
    // again.
    EXPECT_EQ(heap.top_chunk, align_as_chunk(heap.first_segment.segment_start));
}

TEST_F(HeapAllocation, VictimMergedIntoTheTopIsCleared) {
    void* a = allocate(1000);
    void* b = allocate(0);
    release(a);
    allocate(20);  // a's rest becomes the victim, right below b
    ASSERT_NE(heap.victim_chunk, nullptr);
    release(b);  // b merges with the victim below and the top above
    EXPECT_EQ(heap.victim_chunk, nullptr);
    EXPECT_EQ(heap.victim_bytes, 0u);
}

TEST_F(HeapAllocation, FreeBetweenTheVictimAndAnInUseChunkGrowsTheVictim) {
    void* a = allocate(1000);
    void* b = allocate(100);
    allocate(0);
    release(a);
    allocate(20);
    const std::size_t victim_before = heap.victim_bytes;
    chunk* victim = heap.victim_chunk;
    release(b);
    // The victim lies below b, so it keeps its start and only its size grows. The freed chunk
    // joins it directly, and the bin for its size stays empty.
    EXPECT_EQ(heap.victim_chunk, victim);
    EXPECT_EQ(heap.victim_bytes, victim_before + pad_request(100));
    EXPECT_EQ(heap.small_bin_mask & bin_bit(small_index(pad_request(100))), 0u);
}

TEST_F(HeapAllocation, TreeFreesCountDownToTheSearchForEmptySegments) {
    allocate(0);
    EXPECT_EQ(heap.release_countdown, release_check_rate);
    void* a = allocate(1000);
    allocate(0);
    void* b = allocate(100);
    allocate(0);
    release(b);  // into a small bin: no count
    EXPECT_EQ(heap.release_countdown, release_check_rate);
    release(a);
    EXPECT_EQ(heap.release_countdown, release_check_rate - 1);
    // Stands in for freeing tree chunks until the count is nearly used up: one more such free now
    // brings it to 0.
    heap.release_countdown = 1;
    void* c = allocate(1000);
    allocate(0);
    release(c);  // reaches 0: the search runs and reloads the countdown
    EXPECT_EQ(heap.release_countdown, release_check_rate);
}

// An alignment that is no power of two is raised to the next one, as 24 to 32 and 100 to 128, and
// the address is checked against the raised value.
TEST_F(HeapAllocation, AlignedAllocation) {
    const struct {
        std::size_t alignment;
        std::size_t effective;
    } cases[] = {
        {24, 32}, {64, 64}, {100, 128}, {1024, 1024}, {4096, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alignment);
        allocate(0);  // so that the block does not start aligned by chance alone
        void* block = keep(heapcore_memalign(100, c.alignment));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(address(block) % std::max(c.effective, min_chunk_bytes), 0u);
        // The leader and any tail over a smallest chunk went back to the heap.
        EXPECT_LE(chunk_size_of(block), pad_request(100) + min_chunk_bytes);
        expect_consistent();
    }
}

TEST_F(HeapAllocation, AlignedAllocationOfADirectChunk) {
    allocate(0);
    void* block = keep(heapcore_memalign(300 * 1024, 1024));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(address(block) % 1024, 0u);
    // A block this large is mapped directly, and aligning its start must leave its chunk marked
    // that way.
    EXPECT_TRUE(is_direct(chunk_of(block)));
    expect_consistent();
}

TEST_F(HeapAllocation, AlignedAllocationRefusesHugeRequests) {
    // The size alone is below max_request, but adding 64 bytes for the alignment reaches it, and a
    // request of max_request is already refused.
    EXPECT_EQ(heapcore_memalign(max_request - 64, 64), nullptr);
    EXPECT_EQ(heapcore_memalign(SIZE_MAX, 1024), nullptr);
}

TEST_F(HeapAllocation, AlignedAllocationRefusesAlignmentsNoPowerOfTwoReaches) {
    // The highest power of two a size_t can hold is (SIZE_MAX >> 1) + 1. Both alignments lie above
    // it, so doubling a power of two to reach them would wrap to zero.
    EXPECT_EQ(heapcore_memalign(100, SIZE_MAX), nullptr);
    EXPECT_EQ(heapcore_memalign(100, (SIZE_MAX >> 1) + 2), nullptr);
    EXPECT_EQ(heapcore_in_use_memory(), 0u);
    expect_consistent();
}

}  // namespace
}  // namespace veltra::container::testing
