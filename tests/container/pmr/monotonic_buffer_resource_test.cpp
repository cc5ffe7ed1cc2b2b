/*
 * Pins down how the monotonic resource hands out memory: it moves a position forward through the
 * current buffer and, when a request with its padding does not fit, takes another buffer from
 * upstream. The tests run it on a recording upstream and check both the accessors and the logged
 * calls, whose sizes include the buffer header. Single deallocations do nothing; upstream buffers
 * go back together, newest first, on release or destruction. Buffer sizes double from 128 unless a
 * first size or a client buffer sets another start, with special cases near the top of the size
 * range.
 */
#include "veltra/container/pmr/monotonic_buffer_resource.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "container/pmr/recording_resource.hpp"

namespace veltra::container::pmr {
namespace {

using testing::address;
using testing::allocation;
using testing::deallocation;
using testing::header;
using testing::largest_size;
using testing::recording_resource;
using testing::upstream_failure;

// The largest size whose double still fits: on 32 bits twice 0x7FFFFFFF is 0xFFFFFFFE, while twice
// 0x80000000 wraps to 0.
constexpr std::size_t largest_doublable = largest_size / 2;
static_assert(sizeof(void*) != 4 ||
              (largest_size == 0xFFFFFFFF && largest_doublable == 0x7FFFFFFF));

class MonotonicBufferResource : public ::testing::Test {
  protected:
    // Lives in the fixture, so it outlasts the resources that the test bodies create; their
    // destructors still give buffers back to it.
    recording_resource upstream_;
};

TEST_F(MonotonicBufferResource, StartsWithoutABuffer) {
    const monotonic_buffer_resource resource(&upstream_);
    EXPECT_EQ(monotonic_buffer_resource::initial_next_buffer_size, 128u);
    EXPECT_EQ(resource.next_buffer_size(), 128u);
    EXPECT_EQ(resource.remaining_storage(1), 0u);
    EXPECT_EQ(resource.current_buffer(), nullptr);
    EXPECT_EQ(resource.upstream_resource(), &upstream_);
}

// A null upstream argument means the default resource, just as leaving it out does. The default is
// put back before the checks, so a resource that looked it up again on each call would be caught.
TEST_F(MonotonicBufferResource, ReadsTheDefaultResourceOnceAtConstruction) {
    set_default_resource(&upstream_);
    const monotonic_buffer_resource plain;
    const monotonic_buffer_resource sized(64, nullptr);
    char buffer[16];
    const monotonic_buffer_resource buffered(buffer, sizeof buffer, nullptr);
    set_default_resource(nullptr);
    EXPECT_EQ(plain.upstream_resource(), &upstream_);
    EXPECT_EQ(sized.upstream_resource(), &upstream_);
    EXPECT_EQ(buffered.upstream_resource(), &upstream_);
}

TEST_F(MonotonicBufferResource, ZeroBytesWithoutABufferIsNullAndAsksNothing) {
    monotonic_buffer_resource resource(&upstream_);
    EXPECT_EQ(resource.allocate(0, 1), nullptr);
    EXPECT_TRUE(upstream_.calls().empty());
}

TEST_F(MonotonicBufferResource, PaddingPastTheBufferEndTakesANewBufferEvenForZeroBytes) {
    alignas(8) char buffer[16];
    // The free range starts one past an 8-byte boundary, so alignment 8 needs 7 bytes of padding
    // and only 3 are left. The new buffer has 256 bytes, the power of two above max(3, 128), and
    // the zero-byte request uses none of them.
    monotonic_buffer_resource resource(buffer + 1, 3, &upstream_);
    void* const p = resource.allocate(0, 8);
    ASSERT_EQ(upstream_.requests().size(), 1u);
    EXPECT_EQ(address(p), address(upstream_.calls()[0].p) + header);
    EXPECT_EQ(resource.remaining_storage(1), 256u);
}

TEST_F(MonotonicBufferResource, FirstBufferCoversTheRequestAndGrowthDoubles) {
    monotonic_buffer_resource resource(&upstream_);
    void* const p = resource.allocate(1000, 8);
    // 1000 rounds up to a 1024-byte buffer behind its header: 1032 bytes on the target.
    static_assert(sizeof(void*) != 4 || 1024 + header == 1032);
    ASSERT_EQ(upstream_.requests(), (std::vector{allocation(1024 + header)}));
    EXPECT_EQ(address(p), address(upstream_.calls()[0].p) + header);
    EXPECT_EQ(resource.remaining_storage(1), 24u);
    EXPECT_EQ(resource.next_buffer_size(), 2048u);
}

TEST_F(MonotonicBufferResource, ExactlyTheRemainderFitsOneByteMoreTakesABuffer) {
    monotonic_buffer_resource resource(&upstream_);
    char* const first = static_cast<char*>(resource.allocate(100, 1));
    EXPECT_EQ(resource.allocate(28, 1), first + 100);
    EXPECT_EQ(resource.remaining_storage(1), 0u);
    EXPECT_EQ(upstream_.allocations().size(), 1u);

    char* const next = static_cast<char*>(resource.allocate(1, 1));
    EXPECT_EQ(address(next), address(upstream_.calls()[1].p) + header);
    EXPECT_EQ(upstream_.requests(),
              (std::vector{allocation(128 + header), allocation(256 + header)}));
}

TEST_F(MonotonicBufferResource, InitialSizeChoosesTheFirstBuffer) {
    // Sizes are rounded up to a power of two with a minimum of 8, so 9 gives 16 and 129 gives 256.
    // The 64-bit result for 3000000000 is two to the 32nd; it is written as two shifts because a
    // single shift by 32 would be as wide as a 32-bit size type.
    const struct {
        std::size_t initial_size;
        std::size_t next_buffer_size;
    } cases[] = {
        {0, 8},
        {1, 8},
        {8, 8},
        {9, 16},
        {100, 128},
        {129, 256},
        {4096, 4096},
        // A size whose double would not fit is kept as it is.
        {largest_doublable + 2, largest_doublable + 2},
        {largest_size, largest_size},
        // The stated 32-bit figure: 3000000000 is kept; on 64 bits it is rounded up.
        {3000000000u, sizeof(void*) == 4 ? std::size_t{3000000000u} : std::size_t{1} << 31 << 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial_size);
        const monotonic_buffer_resource resource(c.initial_size, &upstream_);
        EXPECT_EQ(resource.next_buffer_size(), c.next_buffer_size);
        EXPECT_EQ(resource.current_buffer(), nullptr);
        EXPECT_EQ(resource.remaining_storage(1), 0u);
    }
}

TEST_F(MonotonicBufferResource, ClientBufferSizeChoosesTheFirstUpstreamBuffer) {
    // The buffer after the client's is the power of two strictly above max(size, 128): 128 gives
    // 256 and 256 gives 512. On 32 bits largest_doublable, 0x7FFFFFFF, still reaches 0x80000000.
    const struct {
        std::size_t buffer_size;
        std::size_t next_buffer_size;
    } cases[] = {
        {0, 256},
        {128, 256},
        {200, 256},
        {256, 512},
        {largest_doublable, largest_doublable + 1},
        // The growth rule turns the first size whose double would not fit into the largest.
        {largest_doublable + 1, largest_size},
        {largest_size, largest_size},
    };
    // One byte is enough for all the claimed sizes, because the test calls accessors only and
    // nothing is handed out or written.
    char buffer[1];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer_size);
        const monotonic_buffer_resource resource(buffer, c.buffer_size, &upstream_);
        EXPECT_EQ(resource.next_buffer_size(), c.next_buffer_size);
        EXPECT_EQ(resource.current_buffer(), buffer);
        EXPECT_EQ(resource.remaining_storage(1), c.buffer_size);
    }
}

TEST_F(MonotonicBufferResource, ClientBufferIsUsedFirstWithPadding) {
    alignas(8) char buffer[64];
    monotonic_buffer_resource resource(buffer, sizeof buffer, &upstream_);
    EXPECT_EQ(resource.allocate(1, 1), buffer);
    std::size_t padding = 0;
    // One byte is used, so alignment 8 costs 7 bytes: 64 - 1 - 7 = 56. With alignment 2 it is 64 -
    // 1 - 1 = 62. Asking moves nothing: the next allocation pads from the same position and lands
    // at buffer + 8.
    EXPECT_EQ(resource.remaining_storage(8, padding), 56u);
    EXPECT_EQ(padding, 7u);
    EXPECT_EQ(resource.remaining_storage(2, padding), 62u);
    EXPECT_EQ(padding, 1u);
    EXPECT_EQ(resource.allocate(8, 8), buffer + 8);
    EXPECT_EQ(resource.allocate(48, 4), buffer + 16);
    EXPECT_EQ(resource.remaining_storage(1), 0u);
    EXPECT_TRUE(upstream_.calls().empty());
    // The next request does not fit: the rest is abandoned for an upstream buffer of the power
    // of two above max(64, 128).
    (void)resource.allocate(1, 1);
    EXPECT_EQ(upstream_.requests(), (std::vector{allocation(256 + header)}));
}

TEST_F(MonotonicBufferResource, PaddingLargerThanTheRemainderLeavesNothing) {
    alignas(8) char buffer[8];
    monotonic_buffer_resource resource(buffer, 4, &upstream_);
    (void)resource.allocate(1, 1);
    std::size_t padding = 0;
    // Padding of 7 exceeds the 3 bytes left; the answer is 0, where a plain unsigned subtraction
    // would wrap round. The padding is still reported in full.
    EXPECT_EQ(resource.remaining_storage(8, padding), 0u);
    EXPECT_EQ(padding, 7u);
    EXPECT_EQ(resource.remaining_storage(1), 3u);
}

TEST_F(MonotonicBufferResource, EveryUpstreamBlockIsAlignedAndHandedOutFromItsStart) {
    monotonic_buffer_resource resource(&upstream_);
    // The odd sizes leave the position unaligned and also force new buffers: 200 does not fit
    // behind 3 in 128 bytes, and 900 does not fit in what remains of 256.
    for (std::size_t bytes : {3u, 200u, 5u, 900u, 2u}) {
        SCOPED_TRACE(bytes);
        void* const p = resource.allocate(bytes, 8);
        EXPECT_EQ(address(p) % 8, 0u);
    }
    for (const auto& c : upstream_.allocations())
        EXPECT_EQ(c.alignment, max_alignment);
}

TEST_F(MonotonicBufferResource, AlignmentAboveEightIsRefusedAndChangesNothing) {
    monotonic_buffer_resource resource(&upstream_);
    (void)resource.allocate(10, 1);
    const void* const current = resource.current_buffer();
    const std::size_t remaining = resource.remaining_storage(1);
    for (std::size_t alignment : {16u, 64u, 4096u}) {
        SCOPED_TRACE(alignment);
        try {
            (void)resource.allocate(1, alignment);
            FAIL() << "no exception";
        } catch (const std::bad_alloc& e) {
            EXPECT_STREQ(e.what(), "bad allocation");
        }
    }
    EXPECT_EQ(resource.current_buffer(), current);
    EXPECT_EQ(resource.remaining_storage(1), remaining);
    // Still the size planned after the first 128-byte buffer: a refused request must not advance
    // the growth.
    EXPECT_EQ(resource.next_buffer_size(), 256u);
    EXPECT_EQ(upstream_.allocations().size(), 1u);
}

TEST_F(MonotonicBufferResource, DeallocateChangesNothing) {
    monotonic_buffer_resource resource(&upstream_);
    void* const p = resource.allocate(40, 8);
    const void* const current = resource.current_buffer();
    resource.deallocate(p, 40, 8);
    EXPECT_EQ(resource.current_buffer(), current);
    EXPECT_EQ(resource.remaining_storage(1), 128u - 40u);
    EXPECT_EQ(upstream_.deallocations().size(), 0u);
}

TEST_F(MonotonicBufferResource, ReleaseGivesBuffersBackNewestFirstAndStartsOver) {
    char client[32];
    // A client buffer of 32 bytes makes 256 the first upstream size. The first request uses up the
    // client's bytes, and each later one is too large for what the buffer before it has left: 100
    // against 0, 1000 against 156, 1500 against 24.
    monotonic_buffer_resource resource(client, sizeof client, &upstream_);
    (void)resource.allocate(32, 1);
    (void)resource.allocate(100, 1);   // 256-byte buffer
    (void)resource.allocate(1000, 1);  // 1024
    (void)resource.allocate(1500, 1);  // 2048
    const auto obtained = upstream_.allocations();
    ASSERT_EQ(obtained.size(), 3u);
    upstream_.clear_calls();

    resource.release();
    const auto released = upstream_.calls();
    // Three calls and not four: the client's buffer did not come from upstream and is not given
    // back to it.
    ASSERT_EQ(released.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(released[i].what, recording_resource::kind::deallocate);
        EXPECT_EQ(released[i].p, obtained[2 - i].p);
        EXPECT_EQ(released[i].bytes, obtained[2 - i].bytes);
        EXPECT_EQ(released[i].alignment, max_alignment);
    }
    EXPECT_EQ(resource.next_buffer_size(), 128u);
    EXPECT_EQ(resource.current_buffer(), nullptr);
    EXPECT_EQ(resource.remaining_storage(1), 0u);

    // The client's buffer is not used again.
    upstream_.clear_calls();
    (void)resource.allocate(1, 1);
    EXPECT_EQ(upstream_.requests(), (std::vector{allocation(128 + header)}));
}

TEST_F(MonotonicBufferResource, ReleaseResetsAChosenFirstBufferSize) {
    monotonic_buffer_resource resource(4096, &upstream_);
    // Nothing has been taken yet; release still replaces the chosen 4096 by the standard 128.
    resource.release();
    EXPECT_EQ(resource.next_buffer_size(), 128u);
}

TEST_F(MonotonicBufferResource, DestructorReleasesEverything) {
    {
        monotonic_buffer_resource resource(&upstream_);
        (void)resource.allocate(100, 8);
        (void)resource.allocate(1000, 8);
    }
    EXPECT_EQ(upstream_.requests(),
              (std::vector{allocation(128 + header), allocation(1024 + header),
                           deallocation(1024 + header), deallocation(128 + header)}));
}

TEST_F(MonotonicBufferResource, BufferWhoseHeaderWouldNotFitIsRefused) {
    // Header and buffer together must fit the size type. With the 8-byte header on 32 bits,
    // 0xFFFFFFF7 + 8 is 0xFFFFFFFF, while one byte more wraps to 0, and a tiny upstream block
    // would pass for a huge buffer.
    const std::size_t largest_usable = largest_size - header;
    static_assert(sizeof(void*) != 4 || largest_size - header == 0xFFFFFFF7);
    // One byte beyond the largest usable size, and the largest size itself.
    for (std::size_t first_size : {largest_usable + 1, largest_size}) {
        SCOPED_TRACE(first_size);
        monotonic_buffer_resource resource(first_size, &upstream_);
        EXPECT_THROW((void)resource.allocate(1, 1), std::bad_alloc);
        EXPECT_EQ(resource.current_buffer(), nullptr);
        EXPECT_EQ(resource.next_buffer_size(), first_size);
    }
    EXPECT_TRUE(upstream_.calls().empty());

    // The largest usable size is asked for (and refused by upstream here).
    monotonic_buffer_resource resource(largest_usable, &upstream_);
    // The upstream is told to fail so that it need not provide a block of the largest size; the
    // request is still logged and its size can be checked.
    upstream_.fail_next();
    EXPECT_THROW((void)resource.allocate(1, 1), upstream_failure);
    EXPECT_EQ(upstream_.requests(), (std::vector{allocation(largest_size)}));
}

TEST_F(MonotonicBufferResource, UpstreamFailureLeavesTheBuffersAsTheyWere) {
    alignas(8) char client[16];
    monotonic_buffer_resource resource(client, sizeof client, &upstream_);
    (void)resource.allocate(10, 1);
    // current_buffer is the next free byte, not the start of the buffer: the 6-byte request below
    // returns this very address.
    const void* const current = resource.current_buffer();
    upstream_.fail_next();
    EXPECT_THROW((void)resource.allocate(1000, 8), upstream_failure);
    EXPECT_EQ(resource.current_buffer(), current);
    EXPECT_EQ(resource.remaining_storage(1), 6u);
    // The next buffer size was already raised to cover the request.
    EXPECT_EQ(resource.next_buffer_size(), 1024u);
    // A retry goes on as if the failure had not happened.
    EXPECT_EQ(resource.allocate(6, 1), static_cast<const char*>(current));
    (void)resource.allocate(1000, 8);
    EXPECT_EQ(upstream_.requests(),
              (std::vector{allocation(1024 + header), allocation(1024 + header)}));
    EXPECT_EQ(resource.next_buffer_size(), 2048u);
}

TEST_F(MonotonicBufferResource, EqualOnlyToItself) {
    const monotonic_buffer_resource a(&upstream_);
    const monotonic_buffer_resource b(&upstream_);
    EXPECT_TRUE(a.is_equal(a));
    EXPECT_FALSE(a.is_equal(b));
    EXPECT_FALSE(b.is_equal(a));
    EXPECT_FALSE(a.is_equal(upstream_));
}

}  // namespace
}  // namespace veltra::container::pmr
