// The conversions of platform counts into nanoseconds, fed values no clock would give today.
#include <gtest/gtest.h>

#include <cstdint>

#include "chrono/detail/nanoseconds.hpp"

namespace veltra::chrono::detail {
namespace {

TEST(Nanoseconds, CounterTimesFactorTruncatesTowardZero) {
    constexpr std::int64_t exact = exact_in_double;
    const struct {
        std::int64_t counter;
        double factor;
        std::int64_t expected;
    } cases[] = {
        {0, 1.0, 0},
        {123456789, 1.0, 123456789},
        {exact - 1, 1.0, exact - 1},
        {-(exact - 1), 1.0, -(exact - 1)},
        // From 2^53 on a double keeps even integers only: the round trip rounds to even.
        {exact + 1, 1.0, exact},
        {exact + 3, 1.0, exact + 4},
        {-(exact + 1), 1.0, -exact},
        {1000, 2.5, 2500},
        {3, 0.5, 1},
        {-3, 0.5, -1},
        {10, 1000000000.0 / 3000000000.0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter);
        EXPECT_EQ(nanoseconds_of_counter(c.counter, c.factor), c.expected);
    }
}

TEST(Nanoseconds, FileTimeIsOneHundredNanosecondsPerInterval) {
    const struct {
        platform::file_time intervals;
        std::int64_t expected;
    } cases[] = {
        {{0, 0}, 0},
        {{1, 0}, 100},
        {{0, 1}, 429496729600},
        {{0xffffffff, 0x7fffffff}, static_cast<std::int64_t>(0x7fffffffffffffffull * 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(nanoseconds_of(c.intervals), c.expected);
    }
}

}  // namespace
}  // namespace veltra::chrono::detail
