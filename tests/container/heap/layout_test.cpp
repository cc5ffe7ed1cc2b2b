// The chunk format's figures and the bins' indexing. The x86 build checks the figures as stated
// for 4-byte words; the x64 build checks the ones the same formulas give for 8-byte words.
#include "container/heap/detail/bins.hpp"
#include "heap_fixture.hpp"

namespace veltra::container::testing {
namespace {

// Pins down the chunk arithmetic and the structure of the bins. by_model picks the expected value
// by four_byte_words, so each table can hold the x86 and x64 figures side by side while a build
// checks only its own. The figures, padding and tree index are checked as plain values without
// touching the heap. The HeapBins tests run on the fixture's reset heap, free blocks in a chosen
// order, and then read the bin masks, roots and links directly.
std::size_t by_model(std::size_t x86, std::size_t x64) {
    return four_byte_words ? x86 : x64;
}

TEST(HeapLayout, WordSizeFigures) {
    // In the largest-request row by_model(0, 0) is only a std::size_t zero. Subtracting 128 from
    // it wraps, which gives 2^64 - 128 in the x64 build.
    const struct {
        const char* name;
        std::size_t actual;
        std::size_t x86;
        std::size_t x64;
    } cases[] = {
        {"chunk alignment", chunk_alignment, 8, 16},
        {"smallest chunk", min_chunk_bytes, 16, 32},
        {"in-use overhead", chunk_overhead, 4, 8},
        {"direct-chunk overhead", direct_chunk_overhead, 8, 16},
        {"largest small request", max_small_request, 244, 232},
        {"largest small chunk", largest_small_chunk, 248, 240},
        {"largest accepted request", max_request, 0xFFFFFFC0u, by_model(0, 0) - 128},
        {"top reserve", top_reserve, 40, 80},
        {"segment padding", segment_padding, 48, 96},
        {"direct padding", direct_padding, 31, 63},
        {"fencepost", fencepost, 7, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, by_model(c.x86, c.x64));
    }
    EXPECT_EQ(min_large_bytes, 256u);
}

TEST(HeapLayout, PadRequest) {
    const struct {
        std::size_t bytes;
        std::size_t x86;
        std::size_t x64;
    } cases[] = {
        {0, 16, 32},     {11, 16, 32},    {12, 16, 32},       {13, 24, 32},    {20, 24, 32},
        {21, 32, 32},    {24, 32, 32},    {25, 32, 48},       {232, 240, 240}, {233, 240, 256},
        {244, 248, 256}, {245, 256, 256}, {1000, 1008, 1008},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A request grows by the in-use overhead, is rounded up to the alignment and is never
        // below the smallest chunk: 13 + 4 = 17 gives 24 on x86, 25 + 8 = 33 gives 48 on x64.
        EXPECT_EQ(pad_request(c.bytes), by_model(c.x86, c.x64));
    }
}

// Each power of two from 256 up is split into two bins at its midpoint: 512 to 767 is bin 2, 768
// to 1023 is bin 3. Bin 31 is the last and takes everything from 12 MiB up.
TEST(HeapLayout, TreeIndex) {
    constexpr std::size_t mib = 1024 * 1024;
    const struct {
        std::size_t size;
        std::size_t index;
    } cases[] = {
        {256, 0},       {383, 0},       {384, 1},        {511, 1},      {512, 2},
        {767, 2},       {768, 3},       {1024, 4},       {8 * mib, 30}, {12 * mib - 8, 30},
        {12 * mib, 31}, {16 * mib, 31}, {100 * mib, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(tree_index(c.size), c.index);
    }
}

using HeapBins = heap_fixture;

TEST_F(HeapBins, SmallBinIsLastInFirstOut) {
    void* a = allocate(40);
    // The blocks allocated after a and b stay in use, so the freed chunks merge neither with each
    // other nor with the top and both reach the small bin.
    allocate(40);
    void* b = allocate(40);
    allocate(40);
    release(a);
    release(b);
    const std::size_t index = small_index(pad_request(40));
    EXPECT_NE(heap.small_bin_mask & bin_bit(index), 0u);
    EXPECT_EQ(allocate(40), b);
    EXPECT_EQ(allocate(40), a);
    EXPECT_EQ(heap.small_bin_mask & bin_bit(index), 0u);
}

TEST_F(HeapBins, SameSizeTreeChunksShareANodeAndTheRingMemberTakesItsPlace) {
    // In bin 2 (512 to 767 bytes): a node of 512 bytes with two more of its size in a ring,
    // and a child of 640 bytes.
    void* blocks[8];
    const std::size_t sizes[] = {512, 640, 512, 512};
    for (std::size_t i = 0; i < 4; ++i) {
        // Taking the overhead off the request makes the chunk exactly the listed size. The
        // smallest block after it keeps freed neighbours from merging.
        blocks[2 * i] = allocate(sizes[i] - chunk_overhead);
        blocks[2 * i + 1] = allocate(0);
    }
    for (std::size_t i = 0; i < 4; ++i)
        release(blocks[2 * i]);
    expect_consistent();
    chunk* node = chunk_of(blocks[0]);
    ASSERT_EQ(heap.tree_bin_roots[2], node);
    EXPECT_NE(heap.tree_bin_mask & bin_bit(2), 0u);
    chunk* child = node->tree_child[0] != nullptr ? node->tree_child[0] : node->tree_child[1];
    ASSERT_EQ(child, chunk_of(blocks[2]));
    chunk* backward = node->prev_free;
    // A null parent marks a chunk that is only in the ring and not in the tree itself.
    EXPECT_EQ(backward->tree_parent, nullptr);

    // An exact fit takes the node; its backward ring member takes its place, child included.
    EXPECT_EQ(allocate(512 - chunk_overhead), blocks[0]);
    ASSERT_EQ(heap.tree_bin_roots[2], backward);
    // A root's parent link holds the address of its own bin slot, so it is non-null like that of
    // other tree nodes.
    EXPECT_EQ(backward->tree_parent, reinterpret_cast<chunk*>(&heap.tree_bin_roots[2]));
    EXPECT_EQ(child->tree_parent, backward);
    expect_consistent();
    allocate(512 - chunk_overhead);
    allocate(512 - chunk_overhead);
    allocate(640 - chunk_overhead);
    EXPECT_EQ(heap.tree_bin_mask & bin_bit(2), 0u);
    EXPECT_EQ(heap.tree_bin_roots[2], nullptr);
}

}  // namespace
}  // namespace veltra::container::testing
