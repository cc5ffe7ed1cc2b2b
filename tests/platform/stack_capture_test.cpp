// The platform's capture of the calling thread's return addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/platform.hpp"
#include "sanitizers.hpp"

namespace veltra::platform {
namespace {

struct capture {
    std::vector<void*> frames;
    void* return_address;  // into the caller of capture_here
    std::uint32_t hash;
};

__attribute__((noinline)) capture capture_here(std::uint32_t skip, std::uint32_t max_count) {
    capture result{std::vector<void*>(max_count + 1, nullptr), __builtin_return_address(0), 0};
    const std::uint16_t count =
        capture_stack_back_trace(skip, max_count, result.frames.data(), &result.hash);
    result.frames.resize(count);
    asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
    return result;
}

TEST(PlatformStackCapture, FirstAddressIsTheReturnAddressInTheCaller) {
    std::vector<capture> captures;
    for (std::uint32_t skip : {0u, 1u})  // one call site, so that the stacks are alike
        captures.push_back(capture_here(skip, 8));
    ASSERT_GE(captures[0].frames.size(), 2u);
    EXPECT_EQ(captures[0].frames[1], captures[0].return_address);
    EXPECT_EQ(captures[1].frames[0], captures[1].return_address);
}

TEST(PlatformStackCapture, HashIsTheSumOfTheAddresses) {
    const capture c = capture_here(0, 6);
    std::uint32_t sum = 0;
    for (void* address : c.frames)
        sum += static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
    EXPECT_EQ(c.hash, sum);
}

TEST(PlatformStackCapture, NothingToCaptureWritesNothing) {
    EXPECT_TRUE(capture_here(0, 0).frames.empty());
    fail_next(operation::capture_stack_back_trace, error_not_supported);
    EXPECT_TRUE(capture_here(0, 8).frames.empty());
    EXPECT_FALSE(capture_here(0, 8).frames.empty());
}

// Recurses `depth` times, then captures up to max_count frames.
__attribute__((noinline)) std::uint32_t capture_at_depth(unsigned depth, std::uint32_t max_count) {
    if (depth == 0)
        return static_cast<std::uint32_t>(capture_here(0, max_count).frames.size());
    const std::uint32_t count = capture_at_depth(depth - 1, max_count);
    asm volatile("" ::: "memory");  // no tail call: every level keeps its frame
    return count;
}

TEST(PlatformStackCapture, CountIsSixteenBitsAndCapturesNeverExceedIt) {
    VELTRA_SKIP_UNDER_SANITIZERS("a stack of 70000 frames outgrows a sanitizer's frames");
    EXPECT_GE(capture_at_depth(200, 1000), 200u);
    EXPECT_EQ(capture_at_depth(70000, 70000), 0xFFFFu);
}

}  // namespace
}  // namespace veltra::platform
