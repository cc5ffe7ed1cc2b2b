// The pool engine, through both public pool resources: they forward every operation to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "container/pmr/recording_resource.hpp"
#include "veltra/container/pmr/synchronized_pool_resource.hpp"
#include "veltra/container/pmr/unsynchronized_pool_resource.hpp"

namespace veltra::container::pmr {
namespace {

using testing::address;
using testing::allocation;
using testing::deallocation;
using testing::header;
using testing::large_header;
using testing::largest_size;
using testing::pool_record;
using testing::recording_resource;
using testing::upstream_failure;

// One pool for each power of two from 8 to 4096, that is from 2^3 to 2^12.
constexpr std::size_t default_pool_count = 10;
// The pool array with the default options: 120 bytes on the target.
constexpr std::size_t default_pool_array = default_pool_count * pool_record;
static_assert(sizeof(void*) != 4 || default_pool_array == 120);

// Each test runs once per pool resource type, so both are held to the same upstream traffic. The
// tests reach the recorder through this-> because their base class depends on the type parameter.
template <class resource>
class PoolResource : public ::testing::Test {
  protected:
    recording_resource upstream_;
};

using pool_resources = ::testing::Types<unsynchronized_pool_resource, synchronized_pool_resource>;
TYPED_TEST_SUITE(PoolResource, pool_resources);

TYPED_TEST(PoolResource, OptionsAreNormalised) {
    // A block limit of 0 or above 32 becomes 32. A largest block of 0 or above 4096 becomes 4096;
    // other values are rounded up to a power of two, at least 8, so 100 gives 128 and 9 gives 16.
    const struct {
        pool_options given;
        pool_options normalised;
    } cases[] = {
        {{0, 0}, {32, 4096}}, {{100, 5000}, {32, 4096}}, {{1, 1}, {1, 8}},
        {{7, 100}, {7, 128}}, {{0, 4095}, {32, 4096}},   {{32, 4096}, {32, 4096}},
        {{33, 9}, {32, 16}},  {{5, 8}, {5, 8}},          {{largest_size, largest_size}, {32, 4096}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.given.chunk_block_limit << ", " << c.given.largest_pool_block);
        const TypeParam with_upstream(c.given, &this->upstream_);
        const TypeParam without_upstream(c.given);
        for (const TypeParam* resource : {&with_upstream, &without_upstream}) {
            EXPECT_EQ(resource->options().chunk_block_limit, c.normalised.chunk_block_limit);
            EXPECT_EQ(resource->options().largest_pool_block, c.normalised.largest_pool_block);
        }
    }
    const TypeParam defaults(&this->upstream_);
    EXPECT_EQ(defaults.options().chunk_block_limit, 32u);
    EXPECT_EQ(defaults.options().largest_pool_block, 4096u);
}

TYPED_TEST(PoolResource, AccessorsBeforeAnyAllocation) {
    const TypeParam resource(&this->upstream_);
    EXPECT_EQ(resource.upstream_resource(), &this->upstream_);
    EXPECT_EQ(resource.pool_count(), default_pool_count);
    // Pool i holds blocks of 8 << i bytes, and a request takes the smallest that fits: 16 goes to
    // pool 1, 17 to pool 2 with its 32-byte blocks. Above the largest block the index equals the
    // pool count, 10 here, which stands for no pool.
    const struct {
        std::size_t bytes;
        std::size_t pool;
    } cases[] = {{0, 0},    {1, 0},    {8, 0},    {9, 1},    {16, 1},    {17, 2},
                 {1024, 7}, {1025, 8}, {4095, 9}, {4096, 9}, {4097, 10}, {largest_size, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(resource.pool_index(c.bytes), c.pool);
    }
    EXPECT_EQ(resource.pool_block(0), 8u);
    EXPECT_EQ(resource.pool_block(9), 4096u);
    // Indexes 10 and 1000 name no pool and get the answers of an unused one, 0 and 1. No pool
    // array exists yet, so the valid indexes too must be answered without reading it.
    for (std::size_t pool : {0u, 9u, 10u, 1000u}) {
        SCOPED_TRACE(pool);
        EXPECT_EQ(resource.pool_cached_blocks(pool), 0u);
        EXPECT_EQ(resource.pool_next_blocks_per_chunk(pool), 1u);
    }
    const TypeParam small(pool_options{0, 100}, &this->upstream_);
    EXPECT_EQ(small.pool_count(), 5u);
    EXPECT_EQ(small.pool_index(129), 5u);
    // The pool array is taken by the first allocation, not by construction or by the accessors.
    EXPECT_TRUE(this->upstream_.calls().empty());
}

TYPED_TEST(PoolResource, FirstAllocationsTakeThePoolArrayThenGrowingChunks) {
    TypeParam resource(&this->upstream_);
    void* const first = resource.allocate(1, 1);
    // The pool array, then a chunk of one 8-byte block: 16 bytes on the target.
    static_assert(sizeof(void*) != 4 || 8 + header == 16);
    ASSERT_EQ(this->upstream_.requests(),
              (std::vector{allocation(default_pool_array), allocation(8 + header)}));
    EXPECT_EQ(address(first), address(this->upstream_.calls()[1].p) + header);
    EXPECT_EQ(resource.pool_cached_blocks(0), 0u);
    EXPECT_EQ(resource.pool_next_blocks_per_chunk(0), 2u);

    void* const second = resource.allocate(1, 1);
    ASSERT_EQ(this->upstream_.requests().back(), allocation(2 * 8 + header));
    // The block at the higher address goes first.
    EXPECT_EQ(address(second), address(this->upstream_.calls()[2].p) + header + 8);
    EXPECT_EQ(resource.pool_cached_blocks(0), 1u);
    EXPECT_EQ(resource.pool_next_blocks_per_chunk(0), 4u);
    EXPECT_EQ(resource.pool_count(), default_pool_count);
}

TYPED_TEST(PoolResource, ChunksDoubleUpToTheLimit) {
    // The next chunk has twice as many blocks until the limit caps it: with limit 5, 4 would
    // become 8 and is cut to 5. Limit 0 means 32.
    const struct {
        std::size_t limit;
        std::vector<std::size_t> blocks_per_chunk;
    } cases[] = {
        {0, {1, 2, 4, 8, 16, 32, 32, 32}},
        {5, {1, 2, 4, 5, 5, 5}},
        {1, {1, 1, 1}},
        {2, {1, 2, 2}},
        {4, {1, 2, 4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        recording_resource upstream;
        TypeParam resource(pool_options{c.limit, 0}, &upstream);
        std::size_t blocks = 0;
        for (std::size_t n : c.blocks_per_chunk)
            blocks += n;
        std::vector<void*> taken;
        // Taking exactly the sum of the listed chunks, 127 blocks for limit 0, uses each chunk up
        // before the next is requested and leaves nothing cached, so the upstream requests are
        // fully determined.
        for (std::size_t i = 0; i < blocks; ++i)
            taken.push_back(resource.allocate(64, 8));
        std::vector<recording_resource::request> expected{allocation(default_pool_array)};
        for (std::size_t n : c.blocks_per_chunk)
            expected.push_back(allocation(n * 64 + header));
        EXPECT_EQ(upstream.requests(), expected);
        EXPECT_EQ(resource.pool_cached_blocks(resource.pool_index(64)), 0u);
        for (void* p : taken)
            resource.deallocate(p, 64, 8);
        EXPECT_EQ(resource.pool_cached_blocks(resource.pool_index(64)), blocks);
    }
}

TYPED_TEST(PoolResource, DeallocatedBlockServesItsWholeSizeClass) {
    TypeParam resource(&this->upstream_);
    void* const block = resource.allocate(12, 8);
    resource.deallocate(block, 12, 8);
    for (std::size_t bytes = 9; bytes <= 16; ++bytes) {
        SCOPED_TRACE(bytes);
        void* const p = resource.allocate(bytes, 8);
        EXPECT_EQ(p, block);
        resource.deallocate(p, bytes, 8);
    }
    // 17 bytes belong to the 32-byte pool, so the cached 16-byte block must stay where it is,
    // ready for the last request of the test.
    void* const other_class = resource.allocate(17, 8);
    EXPECT_NE(other_class, block);
    resource.deallocate(other_class, 17, 8);
    const std::size_t calls = this->upstream_.calls().size();
    EXPECT_EQ(resource.allocate(16, 8), block);
    EXPECT_EQ(this->upstream_.calls().size(), calls);
}

// A block of exactly the largest pool size is a pool block like any other: freed, it serves the
// next request of that size, with no new chunk. Were it taken for a large one on the way out,
// every such request would take a new chunk from upstream and the pool would grow without bound.
TYPED_TEST(PoolResource, ABlockOfTheLargestPoolSizeIsReused) {
    // The option 0 means 4096 here; 8 leaves a single pool, whose block size is both the smallest
    // and the largest.
    for (std::size_t largest : {std::size_t{0}, std::size_t{128}, std::size_t{8}}) {
        SCOPED_TRACE(largest);
        recording_resource upstream;
        TypeParam resource(pool_options{0, largest}, &upstream);
        const std::size_t bytes = resource.options().largest_pool_block;
        void* const block = resource.allocate(bytes, 8);
        resource.deallocate(block, bytes, 8);
        const std::size_t calls = upstream.calls().size();
        for (int again = 0; again < 3; ++again) {
            void* const p = resource.allocate(bytes, 8);
            EXPECT_EQ(p, block);
            resource.deallocate(p, bytes, 8);
        }
        EXPECT_EQ(upstream.calls().size(), calls);
        EXPECT_EQ(resource.pool_cached_blocks(resource.pool_index(bytes)), 1u);
    }
}

TYPED_TEST(PoolResource, LargeRequestGoesToUpstreamAndBackAtOnce) {
    TypeParam resource(&this->upstream_);
    // Makes the resource take its pool array and a chunk first, so the cleared log then holds just
    // the large request's own traffic.
    void* const pooled = resource.allocate(4096, 8);
    this->upstream_.clear_calls();

    void* const large = resource.allocate(5000, 8);
    // 5016 bytes on the target.
    static_assert(sizeof(void*) != 4 || 5000 + large_header == 5016);
    ASSERT_EQ(this->upstream_.requests(), (std::vector{allocation(5000 + large_header)}));
    EXPECT_EQ(address(large), address(this->upstream_.calls()[0].p) + large_header);
    // Overwrites the whole block before it is given back, so anything the resource keeps about the
    // block has to lie outside its 5000 bytes.
    std::memset(large, 0xA5, 5000);
    resource.deallocate(large, 5000, 8);
    EXPECT_EQ(this->upstream_.requests(),
              (std::vector{allocation(5000 + large_header), deallocation(5000 + large_header)}));
    resource.deallocate(pooled, 4096, 8);

    TypeParam small(pool_options{0, 128}, &this->upstream_);
    this->upstream_.clear_calls();
    void* const above = small.allocate(129, 8);
    // The array for five pools is taken even though 129 is above the largest block of 128 and no
    // pool will serve it. The large request itself is not rounded up.
    EXPECT_EQ(this->upstream_.requests(),
              (std::vector{allocation(5 * pool_record), allocation(129 + large_header)}));
    small.deallocate(above, 129, 8);
}

TYPED_TEST(PoolResource, AlignmentIsNotExamined) {
    TypeParam resource(&this->upstream_);
    // An alignment above 8 is accepted, but the block is only promised to be aligned to 8. The
    // pool is chosen by size alone, so all four requests reuse one 32-byte block.
    for (std::size_t alignment : {1u, 8u, 64u, 4096u}) {
        SCOPED_TRACE(alignment);
        void* const p = resource.allocate(24, alignment);
        EXPECT_EQ(address(p) % 8, 0u);
        resource.deallocate(p, 24, alignment);
    }
    EXPECT_EQ(this->upstream_.requests(),
              (std::vector{allocation(default_pool_array), allocation(32 + header)}));
}

TYPED_TEST(PoolResource, ReleaseGivesEverythingBackInOrderAndStartsOver) {
    TypeParam resource(&this->upstream_);
    for (int i = 0; i < 3; ++i)
        (void)resource.allocate(8, 8);  // chunks of 1 and 2 blocks
    (void)resource.allocate(5000, 8);
    (void)resource.allocate(100, 8);
    (void)resource.allocate(6000, 8);
    // By index, 0 is the pool array, 1 and 2 are the chunks of 8-byte blocks, 3 the 5000-byte
    // block, 4 the chunk for 100 bytes (one 128-byte block) and 5 the 6000-byte block. The order
    // below leaves out 0, because release keeps the pool array.
    const auto obtained = this->upstream_.allocations();
    ASSERT_EQ(obtained.size(), 6u);
    this->upstream_.clear_calls();

    resource.release();
    // Large blocks newest first, then pool by pool, each pool's chunks newest first.
    const std::size_t order[] = {5, 3, 2, 1, 4};
    const auto released = this->upstream_.deallocations();
    ASSERT_EQ(released.size(), std::size(order));
    ASSERT_EQ(this->upstream_.calls().size(), std::size(order));
    for (std::size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(released[i].p, obtained[order[i]].p);
        EXPECT_EQ(released[i].bytes, obtained[order[i]].bytes);
        EXPECT_EQ(released[i].alignment, max_alignment);
    }
    for (std::size_t pool = 0; pool < resource.pool_count(); ++pool) {
        SCOPED_TRACE(pool);
        EXPECT_EQ(resource.pool_cached_blocks(pool), 0u);
        EXPECT_EQ(resource.pool_next_blocks_per_chunk(pool), 1u);
    }
    // The pool array stays; the pool starts again at one block per chunk.
    this->upstream_.clear_calls();
    (void)resource.allocate(8, 8);
    EXPECT_EQ(this->upstream_.requests(), (std::vector{allocation(8 + header)}));
    resource.release();
}

TYPED_TEST(PoolResource, DestructorReleasesThenGivesThePoolArrayBack) {
    {
        TypeParam resource(&this->upstream_);
        (void)resource.allocate(8, 8);
        (void)resource.allocate(5000, 8);
    }
    // The large block goes back before the chunk, and the pool array comes last, since the pools'
    // own records live in it.
    EXPECT_EQ(this->upstream_.requests(),
              (std::vector{allocation(default_pool_array), allocation(8 + header),
                           allocation(5000 + large_header), deallocation(5000 + large_header),
                           deallocation(8 + header), deallocation(default_pool_array)}));
}

TYPED_TEST(PoolResource, LargeRequestWhoseHeaderWouldNotFitIsRefused) {
    TypeParam resource(&this->upstream_);
    // The largest request whose header still fits: 0xFFFFFFFF - 16 = 0xFFFFFFEF on 32 bits. One
    // byte more makes the sum wrap to 0, so it must be refused before upstream sees the sum.
    const std::size_t largest_request = largest_size - large_header;
    static_assert(sizeof(void*) != 4 || largest_size - large_header == 0xFFFFFFEF);
    for (std::size_t bytes : {largest_request + 1, largest_size}) {
        SCOPED_TRACE(bytes);
        try {
            (void)resource.allocate(bytes, 8);
            FAIL() << "no exception";
        } catch (const std::bad_alloc& e) {
            EXPECT_STREQ(e.what(), "bad allocation");
        }
    }
    // Only the pool array was created.
    EXPECT_EQ(this->upstream_.requests(), (std::vector{allocation(default_pool_array)}));
    this->upstream_.fail_next();
    EXPECT_THROW((void)resource.allocate(largest_request, 8), upstream_failure);
    EXPECT_EQ(this->upstream_.requests().back(), allocation(largest_size));
}

// Whichever upstream request fails, the resource is as it was: retrying the failed operation
// and going on gives the same upstream traffic as a run without the failure.
TYPED_TEST(PoolResource, UpstreamFailureAtEachPointLeavesTheResourceUnchanged) {
    // The steps mix pool and large requests, kept or given back. Eight upstream requests result:
    // the pool array, chunks of 1 and 2 blocks for the 8-byte steps, 5000, chunks of 1 and 2
    // blocks for the 300-byte steps, 6000 and 4096. The third, sixth and ninth steps are served
    // from cached blocks and ask for nothing.
    const struct {
        std::size_t bytes;
        bool give_back;
    } script[] = {{8, false}, {8, false},   {8, true},    {5000, false}, {300, false},
                  {8, false}, {6000, true}, {300, false}, {300, false},  {4096, false}};
    const auto run = [&script](recording_resource& upstream, unsigned failing_request) {
        TypeParam resource(&upstream);
        // Request numbers start at 1 and 0 means no failure. The second argument of fail_next is
        // how many requests to let through first, hence the subtraction.
        if (failing_request != 0)
            upstream.fail_next(1, failing_request - 1);
        unsigned failures = 0;
        for (const auto& step : script) {
            void* p = nullptr;
            try {
                p = resource.allocate(step.bytes, 8);
            } catch (const upstream_failure&) {
                ++failures;
                // Only one failure was ordered, so the retry must succeed; a second one would
                // leave the lambda and fail the test.
                p = resource.allocate(step.bytes, 8);
            }
            std::memset(p, 0x5A, step.bytes);
            if (step.give_back)
                resource.deallocate(p, step.bytes, 8);
        }
        resource.release();
        return failures;
    };
    recording_resource baseline;
    EXPECT_EQ(run(baseline, 0), 0u);
    const auto expected = baseline.requests();
    const std::size_t request_count = baseline.allocations().size();

    for (unsigned failing = 1; failing <= request_count; ++failing) {
        SCOPED_TRACE(failing);
        recording_resource upstream;
        EXPECT_EQ(run(upstream, failing), 1u);
        auto seen = upstream.requests();
        // Drop the failed request: the rest must be the baseline.
        std::size_t allocations = 0;
        for (auto it = seen.begin(); it != seen.end(); ++it) {
            // The increment is reached for allocations only, so deallocations in between do not
            // shift the count. The loop ends at once after the erase, which invalidates the
            // iterator.
            if (it->what == recording_resource::kind::allocate && ++allocations == failing) {
                seen.erase(it);
                break;
            }
        }
        EXPECT_EQ(seen, expected);
    }
}

TYPED_TEST(PoolResource, BlocksNeverOverlapAndKeepTheirContents) {
    TypeParam resource(pool_options{8, 0}, &this->upstream_);
    struct held {
        unsigned char* p;
        std::size_t bytes;
        unsigned char fill;
    };
    std::vector<held> live;
    std::mt19937 random(12345);
    // Sizes from 1 to 5000 reach all ten pools and, above 4096, the large blocks.
    std::uniform_int_distribution<std::size_t> size_of(1, 5000);
    for (int step = 0; step < 4000; ++step) {
        // About one step in three frees a block, so the number of live blocks keeps growing while
        // the pools hand out a mix of reused and new blocks.
        if (!live.empty() && random() % 3 == 0) {
            const std::size_t i = random() % live.size();
            // Copied before the last element takes its place. Overwriting and popping avoids
            // shifting the vector, and the order of the live blocks does not matter.
            const held block = live[i];
            live[i] = live.back();
            live.pop_back();
            for (std::size_t b = 0; b < block.bytes; ++b)
                ASSERT_EQ(block.p[b], block.fill) << "block of " << block.bytes << " bytes";
            resource.deallocate(block.p, block.bytes, 8);
        } else {
            const std::size_t bytes = size_of(random);
            // The step number cut to a byte: blocks taken fewer than 256 steps apart carry
            // different values, so a write by one into another is seen when the bytes are checked.
            const auto fill = static_cast<unsigned char>(step);
            auto* const p = static_cast<unsigned char*>(resource.allocate(bytes, 8));
            ASSERT_EQ(address(p) % 8, 0u);
            std::memset(p, fill, bytes);
            live.push_back({p, bytes, fill});
        }
    }
    for (const held& block : live) {
        for (std::size_t b = 0; b < block.bytes; ++b)
            ASSERT_EQ(block.p[b], block.fill);
        resource.deallocate(block.p, block.bytes, 8);
    }
}

TYPED_TEST(PoolResource, EqualOnlyToItself) {
    const TypeParam a(&this->upstream_);
    const TypeParam b(&this->upstream_);
    EXPECT_TRUE(a.is_equal(a));
    EXPECT_FALSE(a.is_equal(b));
    EXPECT_FALSE(b.is_equal(a));
}

TYPED_TEST(PoolResource, DefaultConstructorsReadTheDefaultResourceOnce) {
    set_default_resource(&this->upstream_);
    const TypeParam plain;
    const TypeParam with_options(pool_options{4, 64});
    set_default_resource(nullptr);
    EXPECT_EQ(plain.upstream_resource(), &this->upstream_);
    EXPECT_EQ(with_options.upstream_resource(), &this->upstream_);
    // Built after the default was put back, so it gets the new/delete resource, while the earlier
    // two keep what they read at their construction.
    const TypeParam later;
    EXPECT_EQ(later.upstream_resource(), new_delete_resource());
}

}  // namespace
}  // namespace veltra::container::pmr
