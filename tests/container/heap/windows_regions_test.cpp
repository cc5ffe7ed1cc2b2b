// The heap's memory as Windows places it, checked with VirtualQuery: segments are regions
// handed out bottom-up, so the top grows in place over regions of separate calls; direct chunks
// are regions at the highest free addresses; a released region is free again.
#include "heap_fixture.hpp"

namespace veltra::container::testing {
namespace {

using HeapWindowsRegions = heap_fixture;
constexpr std::size_t region_granule = 64 * 1024;

platform::memory_basic_information query(const void* address) {
    platform::memory_basic_information info{};
    EXPECT_EQ(platform::virtual_query(address, info, sizeof info), sizeof info);
    return info;
}

// One region obtained by one call, committed, starting at `start` and `length` bytes long.
void expect_one_region(const char* start, std::size_t length) {
    const platform::memory_basic_information info = query(start);
    EXPECT_EQ(info.base_address, start);
    EXPECT_EQ(info.allocation_base, start);
    EXPECT_EQ(info.state, platform::mem_commit);
    EXPECT_EQ(info.region_size, length);
}

TEST_F(HeapWindowsRegions, TheFirstSegmentIsOneRegion) {
    allocate(100);
    expect_one_region(heap.first_segment.segment_start, heap.first_segment.segment_length);
}

// Each growth is a region of its own right after the last one: the segment spans several
// regions, each its own allocation base, and a trim gives the top's tail back region by region.
TEST_F(HeapWindowsRegions, AGrownSegmentIsRegionsOfSeparateCallsAndItsTailCanBeTrimmed) {
    const room_to_grow room;
    ASSERT_EQ(heapcore_mallopt(param_trim_threshold, param_no_limit), 1);
    allocate(100);
    std::vector<std::pair<char*, std::size_t>> regions{
        {heap.first_segment.segment_start, heap.first_segment.segment_length}};
    for (int k = 0; k < 3; ++k) {
        char* const end = heap.first_segment.segment_start + heap.first_segment.segment_length;
        // More than the top has: the segment must grow.
        allocate(heap.top_bytes + 1000);
        ASSERT_EQ(heap.first_segment.next_segment, nullptr) << "the new region did not follow";
        regions.emplace_back(
            end, heap.first_segment.segment_start + heap.first_segment.segment_length - end);
    }
    for (auto [start, length] : regions) {
        SCOPED_TRACE(static_cast<const void*>(start));
        expect_one_region(start, length);
    }
    release_all();
    EXPECT_EQ(heapcore_trim(0), 1);
    // What stays is the first region; every later one is free again.
    EXPECT_EQ(heap.first_segment.segment_length, regions[0].second);
    EXPECT_EQ(heapcore_footprint(), regions[0].second);
    for (std::size_t k = 1; k < regions.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(query(regions[k].first).state, platform::mem_free);
    }
}

// A direct chunk is one region of its own, above every segment and above a region asked for
// bottom-up afterwards, and its release frees the whole region.
TEST_F(HeapWindowsRegions, ADirectChunkIsOneRegionAtTheTop) {
    allocate(100);
    void* block = allocate(300 * 1024);
    chunk* p = chunk_of(block);
    ASSERT_TRUE(is_direct(p));
    char* const mapping = reinterpret_cast<char*>(p) - p->prior_size;
    const std::size_t mapping_bytes = size_of(p) + p->prior_size + direct_foot;
    EXPECT_EQ(mapping_bytes % region_granule, 0u);
    expect_one_region(mapping, mapping_bytes);
    EXPECT_GT(mapping, heap.first_segment.segment_start);

    void* const bottom_up = platform::virtual_alloc(nullptr, region_granule,
                                                    platform::mem_reserve | platform::mem_commit,
                                                    platform::page_readwrite);
    ASSERT_NE(bottom_up, nullptr);
    EXPECT_LT(static_cast<char*>(bottom_up), mapping);
    EXPECT_TRUE(platform::virtual_free(bottom_up, 0, platform::mem_release));

    release(block);
    EXPECT_EQ(query(mapping).state, platform::mem_free);
}

// A region of the test's own, held until it goes or is released.
class own_region {
  public:
    own_region()
        : base_(static_cast<char*>(platform::virtual_alloc(
              nullptr, region_granule, platform::mem_reserve | platform::mem_commit,
              platform::page_readwrite))) {}
    ~own_region() { release(); }
    own_region(const own_region&) = delete;
    own_region& operator=(const own_region&) = delete;
    char* base() const { return base_; }
    void release() {
        if (base_ != nullptr)
            platform::virtual_free(base_, 0, platform::mem_release);
        base_ = nullptr;
    }

  private:
    char* base_;
};

// New memory right after an older segment that no longer holds the top is a segment of its own:
// the top stays in its segment and never reaches across the gap between the two. The test holds
// the two granules after the old segment while the top moves to a new segment past them, then
// frees the first, where the heap's next region goes; the second keeps the new memory from
// touching the top's segment above it.
TEST_F(HeapWindowsRegions, MemoryRightAfterAnOlderSegmentIsASegmentOfItsOwn) {
    const room_to_grow room;
    allocate(100);
    allocate(heap.top_bytes - 1024);  // the old segment's rest is too small for what follows
    char* const old_start = heap.first_segment.segment_start;
    char* const old_end = old_start + heap.first_segment.segment_length;
    own_region gap, fence;
    ASSERT_EQ(gap.base(), old_end);
    ASSERT_EQ(fence.base(), old_end + region_granule);
    allocate(100 * 1024);  // more than the top holds: a new segment past the test's regions
    const segment_record top_segment = heap.first_segment;
    ASSERT_GT(top_segment.segment_start, fence.base());
    ASSERT_EQ(top_segment.next_segment->segment_start, old_start);
    const std::size_t top_bytes = heap.top_bytes;
    ASSERT_LT(top_bytes, 40000u);
    gap.release();

    void* block = allocate(40000);  // more than the top holds: new memory, in the gap
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap.first_segment.segment_start, old_end);
    EXPECT_EQ(heap.first_segment.segment_length, region_granule);
    EXPECT_GE(static_cast<char*>(block), old_end);
    EXPECT_LT(static_cast<char*>(block), fence.base());
    // The old segments are as they were: the top's former one next, the oldest after it.
    const segment_record* former_top = heap.first_segment.next_segment;
    ASSERT_NE(former_top, nullptr);
    EXPECT_EQ(former_top->segment_start, top_segment.segment_start);
    EXPECT_EQ(former_top->segment_length, top_segment.segment_length);
    ASSERT_NE(former_top->next_segment, nullptr);
    EXPECT_EQ(former_top->next_segment->segment_start, old_start);
    EXPECT_EQ(former_top->next_segment->segment_length, std::size_t(old_end - old_start));
    EXPECT_LT(heap.top_bytes, region_granule);
    expect_consistent();
}

// A run that does not begin and end with whole regions is refused, and nothing is released.
TEST_F(HeapWindowsRegions, ARunThatIsNotWholeRegionsStaysInPlace) {
    allocate(100);
    char* const start = heap.first_segment.segment_start;
    const std::size_t length = heap.first_segment.segment_length;
    EXPECT_FALSE(unmap_region(start + region_granule / 2, length / 2));
    EXPECT_FALSE(unmap_region(start, length / 2));
    expect_one_region(start, length);
}

}  // namespace
}  // namespace veltra::container::testing
