// Reports carry the digits of IEEE double arithmetic in every build: each division and the
// percentage round once, to double, as on the reference platform. Arithmetic at a wider
// precision (the x87 unit) rounds twice and moves about one in six one-decimal ties.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <string>

#include "veltra/timer/format.hpp"

namespace veltra::timer {
namespace {

// The reference below is only as good as the test's own arithmetic.
static_assert(FLT_EVAL_METHOD == 0, "the x86 build must compute in SSE2 double registers");

TEST(DoubleArithmetic, PercentageTies) {
    const struct {
        cpu_times times;
        const char* expected;
    } cases[] = {
        // Ties a wider intermediate rounds the other way.
        {{6000000000, 27000000, 0}, "0.4"},
        {{10000000000, 11525000000, 0}, "115.3"},
        {{40000000000, 9100000000, 0}, "22.7"},
        {{40000000000, 72900000000, 0}, "182.3"},
        {{10000000000, 7465000000, 0}, "74.6"},
        {{60000000000, 108690000000, 0}, "181.1"},
        {{10000000000, 6615000000, 5000000000}, "116.1"},
        {{800000000, 710000000, 0}, "88.8"},
        {{84000000000, 70200000000, 75918000000}, "174.0"},
        // Ties both ways of computing agree on.
        {{3000000000, 1000000000, 0}, "33.3"},
        {{7000000000, 1000000000, 0}, "14.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.times.wall_ns << " ns wall, " << c.times.user_ns
                                        << " + " << c.times.system_ns << " ns CPU");
        EXPECT_EQ(format(c.times, 1, "%p"), c.expected);
    }
}

// Seconds and the percentage as the C library prints the double results of the stated
// formulas: each directive apart, nothing shared with the report writer's own path.
std::string reference(const cpu_times& t, short places) {
    const double wall = static_cast<double>(t.wall_ns) / 1e9;
    const double total = static_cast<double>(t.user_ns + t.system_ns) / 1e9;
    char text[256];
    int length = std::snprintf(text, sizeof text, "%.*f %.*f %.*f %.*f ", places, wall, places,
                               static_cast<double>(t.user_ns) / 1e9, places,
                               static_cast<double>(t.system_ns) / 1e9, places, total);
    if (wall > 0.001 && total > 0.001)
        std::snprintf(text + length, sizeof text - length, "%.1f", total / wall * 100.0);
    else
        std::snprintf(text + length, sizeof text - length, "n/a");
    return text;
}

// Times of few significant digits (whole units of 1 ns to 1 s), where printed ties are common,
// under 100 s of wall time and up to twice that of CPU time.
class round_times {
  public:
    cpu_times next() {
        cpu_times t;
        t.wall_ns = pick(100000000000);
        t.user_ns = pick(2 * t.wall_ns + 1000);
        t.system_ns = draw() % 2 == 0 ? 0 : pick(t.wall_ns + 1000);
        return t;
    }
    short places() { return static_cast<short>(draw() % 10); }

  private:
    std::uint64_t draw() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::int64_t pick(std::int64_t below) {
        constexpr std::int64_t units[] = {1, 1000, 1000000, 10000000, 100000000, 1000000000};
        const std::int64_t unit = units[draw() % std::size(units)];
        return static_cast<std::int64_t>(draw() % static_cast<std::uint64_t>(below / unit + 1)) *
               unit;
    }
    std::uint64_t state_ = 88172645463325252u;
};

TEST(DoubleArithmetic, RandomReportsMatchDoubleReference) {
    constexpr int reports = 20000;
    round_times source;
    int mismatches = 0;
    for (int i = 0; i < reports && mismatches < 10; ++i) {
        const cpu_times t = source.next();
        const short places = source.places();
        const std::string expected = reference(t, places);
        const std::string printed = format(t, places, "%w %u %s %t %p");
        if (printed != expected) {
            ++mismatches;
            ADD_FAILURE() << t.wall_ns << " " << t.user_ns << " " << t.system_ns << " ns, places "
                          << places << ": printed \"" << printed << "\", double arithmetic gives \""
                          << expected << "\"";
        }
    }
}

}  // namespace
}  // namespace veltra::timer
