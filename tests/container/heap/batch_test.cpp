// Batch allocation of nodes and arrays, and the release of whole chains.
#include "heap_fixture.hpp"

namespace veltra::container::testing {
namespace {

// Checks batch calls on an intrusive chain: the first word of a block holds the address of the
// next, and last_link points at the word where the next block is to be hooked on. HeapBatch
// supplies the steps around the calls: it prepares free chunks that decide where groups land, and
// reads the grouping back from the block addresses. Blocks that a test does not free itself are
// handed to the fixture; those that heapcore_multidealloc frees are never handed over, or are
// forgotten first.
struct chain_record : veltra_cont_memchain_impl {
    // In an empty chain last_link points at the record's own first_link, so the first block is
    // hooked on by the same write as a later one. A copy of an empty record would still point into
    // the original.
    chain_record() : veltra_cont_memchain_impl{0, nullptr, nullptr} { last_link = &first_link; }
    std::vector<void*> blocks() const {
        std::vector<void*> out;
        // Follows the links rather than block_count, so the walk ends only at a null link in the
        // last block, and the tests can compare its length with the count.
        for (void* b = first_link; b != nullptr; b = *static_cast<void**>(b))
            out.push_back(b);
        return out;
    }
};

class HeapBatch : public heap_fixture {
  protected:
    void adopt(const chain_record& chain) {
        for (void* block : chain.blocks())
            keep(block);
    }
    // Free chunks of exactly these sizes, each between two blocks in use: a group of the same
    // size fits one exactly, so the groups of a batch end up apart.
    void make_holes(const std::vector<std::size_t>& chunk_sizes) {
        // The holes are all allocated before the first is released; otherwise a later allocation
        // could be served from an earlier hole.
        std::vector<void*> holes;
        for (std::size_t size : chunk_sizes) {
            holes.push_back(allocate(size - chunk_overhead));
            allocate(0);
        }
        for (void* hole : holes)
            release(hole);
    }
    // The chain's blocks in groups of neighbours in memory.
    static std::vector<std::size_t> group_sizes(const chain_record& chain) {
        std::vector<std::size_t> sizes;
        void* previous = nullptr;
        // A block joins the current group when it starts exactly where the previous block's chunk
        // ends. Two groups that happened to touch would be counted as one, so tests that compare
        // several groups make holes first.
        for (void* block : chain.blocks()) {
            if (previous != nullptr &&
                address(block) == address(previous) + chunk_size_of(previous))
                ++sizes.back();
            else
                sizes.push_back(1);
            previous = block;
        }
        return sizes;
    }
};

TEST_F(HeapBatch, NodesComeInGroupsOfAboutFourKilobytes) {
    const std::size_t group = 4096 / pad_request(20);
    EXPECT_EQ(group, four_byte_words ? 170u : 128u);
    // With four-byte words a chunk takes 24 bytes, so 1000 nodes make five groups of 170 and one
    // of 150; with 32-byte chunks they make seven of 128 and one of 104.
    std::vector<std::size_t> expected(1000 / group, group);
    expected.push_back(1000 % group);
    std::vector<std::size_t> holes;
    for (std::size_t count : expected)
        holes.push_back(count * pad_request(20));
    make_holes(holes);
    chain_record chain;
    ASSERT_EQ(heapcore_multialloc_nodes(1000, 20, 0, &chain), 1);
    adopt(chain);
    EXPECT_EQ(group_sizes(chain), expected);
    EXPECT_EQ(chain.block_count, 1000u);
    EXPECT_EQ(chain.last_link, static_cast<void**>(chain.blocks().back()));
    EXPECT_EQ(*chain.last_link, nullptr);
    for (void* block : chain.blocks())
        EXPECT_GE(heapcore_size(block), 20u);
    expect_consistent();
}

TEST_F(HeapBatch, GroupLimits) {
    chain_record all;
    // SIZE_MAX as the group limit puts the 50 nodes into a single run.
    ASSERT_EQ(heapcore_multialloc_nodes(50, 100, SIZE_MAX, &all), 1);
    adopt(all);
    EXPECT_EQ(group_sizes(all), std::vector<std::size_t>{50});
    const std::size_t nb = pad_request(100);
    // Seven nodes with at most three to a group need runs of 3, 3 and 1, and each gets a hole of
    // its exact size.
    make_holes({3 * nb, 3 * nb, nb});
    chain_record threes;
    ASSERT_EQ(heapcore_multialloc_nodes(7, 100, 3, &threes), 1);
    adopt(threes);
    EXPECT_EQ(threes.block_count, 7u);
    EXPECT_EQ(group_sizes(threes), (std::vector<std::size_t>{3, 3, 1}));
    chain_record refused;
    // A limit of 10 for 5 nodes is refused although SIZE_MAX is accepted above. Then follow a node
    // size of 0, a size at the maximum and a total too large for a size_t.
    EXPECT_EQ(heapcore_multialloc_nodes(5, 100, 10, &refused), 0);
    EXPECT_EQ(heapcore_multialloc_nodes(5, 0, 0, &refused), 0);
    EXPECT_EQ(heapcore_multialloc_nodes(5, max_request, 0, &refused), 0);
    EXPECT_EQ(heapcore_multialloc_nodes(SIZE_MAX / 2, 100, SIZE_MAX, &refused), 0);
    EXPECT_EQ(refused.block_count, 0u);
    EXPECT_EQ(refused.first_link, nullptr);
    EXPECT_EQ(refused.last_link, &refused.first_link);
    chain_record none;
    // Asking for no nodes succeeds and adds nothing, unlike the refused calls, which return 0.
    EXPECT_EQ(heapcore_multialloc_nodes(0, 100, 0, &none), 1);
    EXPECT_EQ(none.block_count, 0u);
    expect_consistent();
}

TEST_F(HeapBatch, AppendsToWhatTheChainHolds) {
    chain_record chain;
    ASSERT_EQ(heapcore_multialloc_nodes(3, 10, 0, &chain), 1);
    const std::size_t lengths[] = {5, 6};
    ASSERT_EQ(heapcore_multialloc_arrays(2, lengths, 4, 0, &chain), 1);
    adopt(chain);
    EXPECT_EQ(chain.block_count, 5u);
    EXPECT_EQ(chain.blocks().size(), 5u);
    // The fifth block is the second array, 6 elements of 4 bytes, so it follows the three nodes
    // and the array of 20 bytes.
    EXPECT_GE(heapcore_size(chain.blocks()[4]), 24u);
}

TEST_F(HeapBatch, ArraysShareOneAllocationWithinTheBudget) {
    chain_record chain;
    const std::size_t lengths[] = {100, 10, 5000, 7};
    // An element size of 1 makes the lengths byte counts.
    ASSERT_EQ(heapcore_multialloc_arrays(4, lengths, 1, 0, &chain), 1);
    adopt(chain);
    const std::vector<void*> blocks = chain.blocks();
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(chunk_size_of(blocks[0]), pad_request(100));
    EXPECT_EQ(address(blocks[1]), address(blocks[0]) + pad_request(100));
    // The last of a group takes the rest of its chunk: at most an alignment unit more.
    EXPECT_GE(chunk_size_of(blocks[1]), pad_request(10));
    EXPECT_LE(chunk_size_of(blocks[1]), pad_request(10) + chunk_alignment);
    // An array over the budget is a group of its own; the next starts a new group.
    EXPECT_GE(heapcore_size(blocks[2]), 5000u);
    EXPECT_GE(heapcore_size(blocks[3]), 7u);
    expect_consistent();
}

TEST_F(HeapBatch, ArrayArgumentsAreChecked) {
    chain_record chain;
    const std::size_t lengths[] = {10, SIZE_MAX / 2};
    EXPECT_EQ(heapcore_multialloc_arrays(1, lengths, 0, 0, &chain), 0);
    EXPECT_EQ(heapcore_multialloc_arrays(1, lengths, 8, max_request, &chain), 0);
    // The first array is valid at 80 bytes, but SIZE_MAX / 2 elements of 8 bytes overflow the byte
    // count. The whole call has to fail with nothing allocated, as the checks below show.
    EXPECT_EQ(heapcore_multialloc_arrays(2, lengths, 8, 0, &chain), 0);
    EXPECT_EQ(chain.block_count, 0u);
    EXPECT_EQ(chain.last_link, &chain.first_link);
    EXPECT_EQ(heapcore_in_use_memory(), 0u);
    expect_consistent();
}

TEST_F(HeapBatch, AFailedBatchLeavesTheChainAndTheCounterAsTheyWere) {
    chain_record chain;
    ASSERT_EQ(heapcore_multialloc_nodes(2, 10, 0, &chain), 1);
    void* first = allocate(40000);
    release(first);  // room in the top for one group of 40000 bytes, not two
    const std::size_t in_use = heapcore_in_use_memory();
    // The chain already holds two nodes, so the copied last_link points into a block and can be
    // compared with the one after the failure.
    const chain_record before = chain;
    platform::fail_next(platform::operation::virtual_alloc, platform::error_not_enough_memory, 2);
    // A limit of 1 makes each node a group of its own. The first fits into the top, the second
    // needs new memory, which is refused; the first must then go back to the heap, or the in-use
    // figure would rise.
    EXPECT_EQ(heapcore_multialloc_nodes(2, 40000, 1, &chain), 0);
    EXPECT_EQ(heapcore_in_use_memory(), in_use);
    EXPECT_EQ(chain.block_count, before.block_count);
    EXPECT_EQ(chain.first_link, before.first_link);
    EXPECT_EQ(chain.last_link, before.last_link);
    EXPECT_EQ(*chain.last_link, nullptr);
    // Direct mapping is off while a batch runs, so the failing path has to switch it on again too.
    EXPECT_EQ(heap.mode_bits & mode_direct_mapping, mode_direct_mapping);
    adopt(chain);
    expect_consistent();
}

TEST_F(HeapBatch, DirectMappingIsOffDuringABatch) {
    allocate(0);
    chain_record chain;
    // Large enough to be mapped directly if it were requested outside a batch.
    ASSERT_EQ(heapcore_multialloc_nodes(1, 400 * 1024, 0, &chain), 1);
    adopt(chain);
    EXPECT_FALSE(is_direct(chunk_of(chain.first_link)));
    EXPECT_EQ(heap.mode_bits & mode_direct_mapping, mode_direct_mapping);
}

TEST_F(HeapBatch, ReleasingAChainMergesNeighboursFirst) {
    allocate(0);
    chain_record chain;
    ASSERT_EQ(heapcore_multialloc_nodes(40, 20, SIZE_MAX, &chain), 1);
    void* guard = allocate(0);  // keeps the group away from the top
    const std::size_t group_bytes = 40 * pad_request(20);
    // The chain was not handed to the fixture, so this call is the only one that frees its blocks.
    heapcore_multidealloc(&chain);
    // What is left in use is the first smallest block and the guard, the two neighbours that
    // enclose the group.
    EXPECT_EQ(heapcore_in_use_memory(), chunk_size_of(live_[0]) + chunk_size_of(guard));
    // The group became one free chunk: the victim or one tree chunk.
    const chunk* group = chunk_of(chain.first_link);
    // Of the in-use bits only the one for the chunk below is left: the group itself is free, while
    // the block before it is still in use.
    EXPECT_EQ(group->size_and_flags & in_use_bits, PRIOR_IN_USE);
    EXPECT_GE(size_of(group), group_bytes);
    expect_consistent();
}

TEST_F(HeapBatch, ChainsOfSeparateBlocksAreFreedOneByOne) {
    void* blocks[6];
    for (void*& block : blocks)
        block = allocate(50);
    // A chain of every other block, in reverse: nothing touches.
    chain_record chain;
    chain.first_link = blocks[4];
    *static_cast<void**>(blocks[4]) = blocks[2];
    *static_cast<void**>(blocks[2]) = blocks[0];
    *static_cast<void**>(blocks[0]) = nullptr;
    chain.block_count = 3;
    chain.last_link = static_cast<void**>(blocks[0]);
    // The fixture must let go of these blocks before the chain frees them, or it would hold blocks
    // that are no longer in use.
    for (int i : {0, 2, 4})
        forget(blocks[i]);
    heapcore_multidealloc(&chain);
    for (int i : {0, 2, 4})
        EXPECT_FALSE(counts_in_use(chunk_of(blocks[i])));
    expect_consistent();
    // Blocks that touch, chained downwards, merge at the bottom of the run into one chunk.
    for (int i : {1, 3, 5})
        release(blocks[i]);
    // The six earlier blocks are free by now, so the new ones can lie side by side at rising
    // addresses.
    void* row[3];
    for (void*& block : row)
        block = allocate(50);
    allocate(0);
    chain_record down;
    // Starts at the highest block, so each link leads to the neighbour below. Merging has to work
    // in this direction as well.
    down.first_link = row[2];
    *static_cast<void**>(row[2]) = row[1];
    *static_cast<void**>(row[1]) = row[0];
    *static_cast<void**>(row[0]) = nullptr;
    for (void* block : row)
        forget(block);
    heapcore_multidealloc(&down);
    // The merged chunk starts at the lowest block, which is the last in the chain, so its header
    // is the one to look at.
    EXPECT_EQ(chunk_of(row[0])->size_and_flags & in_use_bits, PRIOR_IN_USE);
    EXPECT_GE(size_of(chunk_of(row[0])), 3 * pad_request(50));
    expect_consistent();
}

}  // namespace
}  // namespace veltra::container::testing
