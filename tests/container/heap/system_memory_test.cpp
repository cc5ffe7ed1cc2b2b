// System memory: segments, direct chunks, trimming, empty segments and parameters.
#include "heap_fixture.hpp"

namespace veltra::container::testing {
namespace {

using HeapSystemMemory = heap_fixture;
constexpr std::size_t granule = 64 * 1024;

std::size_t granules_for(std::size_t bytes) {
    return (bytes + granule - 1) / granule * granule;
}

TEST_F(HeapSystemMemory, FirstMemoryIsASegmentWhateverTheSize) {
    void* block = allocate(300 * 1024);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(is_direct(chunk_of(block)));
    EXPECT_EQ(heapcore_footprint(), granules_for(pad_request(300 * 1024) + segment_padding));
    EXPECT_EQ(heap.first_segment.segment_length, heapcore_footprint());
    EXPECT_EQ(heap.state_stamp, params.params_stamp);
}

TEST_F(HeapSystemMemory, LargeRequestsAreMappedByThemselves) {
    allocate(0);
    const std::size_t before = heapcore_footprint();
    const std::size_t bytes = 256 * 1024;
    void* block = allocate(bytes);
    ASSERT_NE(block, nullptr);
    chunk* p = chunk_of(block);
    ASSERT_TRUE(is_direct(p));
    const std::size_t mapping = granules_for(pad_request(bytes) + direct_padding);
    EXPECT_EQ(heapcore_footprint(), before + mapping);
    EXPECT_EQ(heapcore_size(block), mapping - p->prior_size - direct_foot - direct_chunk_overhead);
    EXPECT_EQ(chunk_at(p, size_of(p))->size_and_flags, fencepost);
    release(block);
    EXPECT_EQ(heapcore_footprint(), before);
    EXPECT_EQ(heap.peak_footprint_bytes, before + mapping);
}

// The threshold belongs to the mapped side: a chunk of exactly the threshold is mapped by itself
// and its mapping goes back whole on free; a chunk one alignment unit smaller stays in the heap.
TEST_F(HeapSystemMemory, AChunkOfExactlyTheThresholdIsMappedByItself) {
    allocate(0);  // a top exists: large requests may be mapped
    const std::size_t threshold = params.direct_threshold_bytes;
    const std::size_t at_threshold = threshold - chunk_overhead;
    static_assert(pad_request(default_direct_threshold - chunk_overhead) ==
                  default_direct_threshold);
    const std::size_t footprint = heapcore_footprint();
    void* block = allocate(at_threshold);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(is_direct(chunk_of(block)));
    EXPECT_GE(heapcore_chunksize(block), threshold);
    EXPECT_EQ(heapcore_size(block), heapcore_chunksize(block) - direct_chunk_overhead);
    EXPECT_EQ(heapcore_footprint(), footprint + granules_for(threshold + direct_padding));
    release(block);
    EXPECT_EQ(heapcore_footprint(), footprint);

    void* below = allocate(at_threshold - chunk_alignment);
    ASSERT_NE(below, nullptr);
    EXPECT_FALSE(is_direct(chunk_of(below)));
    EXPECT_EQ(heapcore_chunksize(below), threshold - chunk_alignment);
}

TEST_F(HeapSystemMemory, FailedMappingFallsBackToASegment) {
    allocate(0);
    platform::fail_next(platform::operation::virtual_alloc, platform::error_not_enough_memory);
    void* block = allocate(300 * 1024);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(is_direct(chunk_of(block)));
}

TEST_F(HeapSystemMemory, NoMemoryLeavesTheHeapAsItWas) {
    allocate(100);
    const heap_state before = heap;
    platform::fail_next(platform::operation::virtual_alloc, platform::error_not_enough_memory, 10);
    EXPECT_EQ(heapcore_malloc(200 * 1024), nullptr);
    EXPECT_EQ(heapcore_malloc(400 * 1024), nullptr);
    EXPECT_EQ(std::memcmp(&before, &heap, sizeof heap), 0);
}

TEST_F(HeapSystemMemory, FailedReleaseOfADirectChunkKeepsItsBytesCounted) {
    allocate(0);
    void* block = allocate(400 * 1024);
    const std::size_t footprint = heapcore_footprint();
    platform::fail_next(platform::operation::virtual_free, platform::error_invalid_parameter);
    forget(block);
    heapcore_free(block);
    EXPECT_EQ(heapcore_footprint(), footprint);
    EXPECT_EQ(heapcore_in_use_memory(), chunk_size_of(live_[0]));
    // Nothing refers to the kept mapping any more: give it back by hand for the accounting.
    chunk* p = chunk_of(block);
    const std::size_t mapping = size_of(p) + p->prior_size + direct_foot;
    ASSERT_TRUE(unmap_region(reinterpret_cast<char*>(p) - p->prior_size, mapping));
    heap.footprint_bytes -= mapping;
}

TEST_F(HeapSystemMemory, Mallopt) {
    const struct {
        int parameter;
        int value;
        int result;
    } cases[] = {
        {param_granularity, 1000, 0},
        {param_granularity, 3 * 4096, 0},
        {param_granularity, 2048, 0},
        {param_granularity, 128 * 1024, 1},
        {param_granularity, 64 * 1024, 1},
        {param_trim_threshold, 1 << 20, 1},
        {param_trim_threshold, param_no_limit, 1},
        {param_direct_threshold, 1 << 20, 1},
        {param_direct_threshold, param_no_limit, 1},
        {-4, 1, 0},  // no parameter has these numbers
        {0, 1, 0},
        {1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.parameter << ", " << c.value);
        EXPECT_EQ(heapcore_mallopt(c.parameter, c.value), c.result);
    }
    EXPECT_EQ(params.granularity_bytes, 64u * 1024);
    EXPECT_EQ(params.trim_threshold_bytes, SIZE_MAX);
    EXPECT_EQ(params.direct_threshold_bytes, SIZE_MAX);
    // With no direct threshold even a large request lives in a segment.
    allocate(0);
    void* block = allocate(400 * 1024);
    EXPECT_FALSE(is_direct(chunk_of(block)));
    EXPECT_EQ(heap.trim_trigger, SIZE_MAX);  // the top installed since took the new threshold
}

TEST_F(HeapSystemMemory, TrimBeforeAnyMemoryAndWithAHugePadDoesNothing) {
    EXPECT_EQ(heapcore_trim(0), 0);
    allocate(0);
    const heap_state before = heap;
    EXPECT_EQ(heapcore_trim(max_request), 0);
    EXPECT_EQ(heapcore_trim(SIZE_MAX), 0);
    EXPECT_EQ(std::memcmp(&before, &heap, sizeof heap), 0);
}

TEST_F(HeapSystemMemory, ATopInsideOneRegionCannotBeTrimmedAndTrimmingStops) {
    void* a = allocate(3 * 1024 * 1024);  // the first segment: one region of about 3 MiB
    release(a);
    ASSERT_GT(heap.top_bytes, default_trim_threshold);
    // The free already tried to trim, found nothing it could release and disabled trimming.
    EXPECT_EQ(heap.trim_trigger, SIZE_MAX);
    const std::size_t footprint = heapcore_footprint();
    EXPECT_EQ(heapcore_trim(0), 0);
    EXPECT_EQ(heapcore_footprint(), footprint);
}

// New memory follows the top's segment, so the top grows in place: one segment, nothing sent to
// a bin, and the footprint and statistics count every granule once.
TEST_F(HeapSystemMemory, ConsecutiveGrowthExtendsTheTopInPlace) {
    const room_to_grow room;
    allocate(100);
    char* const start = heap.first_segment.segment_start;
    std::size_t in_use = pad_request(100);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const std::size_t footprint = heapcore_footprint();
        void* block = allocate(40000);  // below the direct threshold; every other one grows
        ASSERT_NE(block, nullptr);
        in_use += chunk_size_of(block);
        EXPECT_EQ(heap.first_segment.segment_start, start);
        EXPECT_EQ(heap.first_segment.next_segment, nullptr);
        EXPECT_EQ(heap.first_segment.segment_length, heapcore_footprint());
        EXPECT_GE(heapcore_footprint(), footprint);
        EXPECT_EQ(heap.tree_bin_mask, 0u);
        EXPECT_EQ(heap.victim_bytes, 0u);
        const veltra_cont_malloc_stats_impl stats = heapcore_malloc_stats();
        EXPECT_EQ(stats.bytes_from_system, heapcore_footprint());
        EXPECT_EQ(stats.peak_bytes_from_system, heapcore_footprint());
        EXPECT_EQ(stats.bytes_in_use, in_use);
        EXPECT_EQ(heapcore_allocated_memory(), in_use);
    }
    EXPECT_GT(heapcore_footprint(), 3 * granule);
    expect_consistent();
}

// New memory that does not touch any segment: the system is kept from placing it next to the
// old segment by a region of the test's own, which takes the addresses right after it.
TEST_F(HeapSystemMemory, AnEmptyOldSegmentIsReleasedTheTopsNever) {
    void* a = allocate(100);
    struct region {
        void* base =
            platform::virtual_alloc(nullptr, granule, platform::mem_reserve | platform::mem_commit,
                                    platform::page_readwrite);
        ~region() { platform::virtual_free(base, 0, platform::mem_release); }
    } const blocker;
    ASSERT_EQ(blocker.base, static_cast<void*>(heap.first_segment.segment_start +
                                               heap.first_segment.segment_length));
    void* b = allocate(100 * 1024);  // more than the top: new memory
    ASSERT_NE(heap.first_segment.next_segment, nullptr);
    expect_consistent();
    const std::size_t old_length = heap.first_segment.next_segment->segment_length;
    const std::size_t footprint = heapcore_footprint();
    release(a);  // the old segment is one free chunk now
    EXPECT_EQ(heapcore_trim(0), 1);
    EXPECT_EQ(heapcore_footprint(), footprint - old_length);
    EXPECT_EQ(heap.first_segment.next_segment, nullptr);
    release(b);
    EXPECT_EQ(heapcore_trim(0), 0);  // the head segment stays
}

}  // namespace
}  // namespace veltra::container::testing
