/*
 * Checks the exact text that format() makes of fixed times, then how a report treats the stream it
 * is written to. The stream tests give auto_cpu_timer a buffer that fails after a chosen number of
 * characters, so that the failure falls at a known point of the report. They then compare the
 * stream's flags, precision and error state with what was set before, and count the characters
 * that got through.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "veltra/timer/auto_cpu_timer.hpp"
#include "veltra/timer/format.hpp"

namespace veltra::timer {
namespace {

using namespace std::string_literals;

// Wall, user and system time in nanoseconds: the total is 1.5 + 0.25 = 1.75 s, and 1.75 / 2 gives
// 87.5%.
constexpr cpu_times two_seconds_wall{2000000000, 1500000000, 250000000};

TEST(Format, DefaultFormatWithThreePlaces) {
    EXPECT_EQ(format(two_seconds_wall, 3),
              " 2.000s wall, 1.500s user + 0.250s system = 1.750s CPU (87.5%)\n");
    EXPECT_EQ(format(two_seconds_wall, 3, default_format), format(two_seconds_wall, 3));
}

TEST(Format, Table) {
    const struct {
        const char* name;
        cpu_times times;
        short places;
        // A std::string and not a C string, so that the row with an embedded NUL really carries
        // the text after it.
        std::string format;
        const char* expected;
    } cases[] = {
        {"places 10 is 9", two_seconds_wall, 10, "%w", "2.000000000"},
        {"places 9", two_seconds_wall, 9, "%u", "1.500000000"},
        {"negative places are 6", two_seconds_wall, -1, "%s", "0.250000"},
        {"places 0: whole seconds", {2600000000, 0, 0}, 0, "%w", "3"},
        {"total is user plus system", two_seconds_wall, 2, "%t", "1.75"},
        {"percentage has one decimal", {3000000000, 1000000000, 0}, 6, "%p", "33.3"},
        {"wall of exactly 0.001 s", {1000000, 5000000, 0}, 3, "%p", "n/a"},
        {"total of exactly 0.001 s", {5000000, 1000000, 0}, 3, "%p", "n/a"},
        {"both above 0.001 s", {1000001, 1000000, 1}, 3, "%p", "100.0"},
        {"unknown directive and lone per cent", two_seconds_wall, 1, "%x%w%", "%x2.0%"},
        {"two per cent signs", two_seconds_wall, 1, "%%w", "%2.0"},
        {"per cent sign directive", two_seconds_wall, 1, "%p%", "87.5%"},
        {"plain text", two_seconds_wall, 1, "wall", "wall"},
        {"empty format", two_seconds_wall, 1, "", ""},
        {"stops at an embedded NUL", two_seconds_wall, 1, "%w\0%u"s, "2.0"},
        {"failed readings are printed as they are",
         {1000000000, -1, -1},
         1,
         "%u %s %t",
         "-0.0 -0.0 -0.0"},
        {"negative percentage is n/a", {1000000000, -1, -1}, 1, "%p", "n/a"},
        {"directive letters are case sensitive", two_seconds_wall, 1, "%W", "%W"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format(c.times, c.places, c.format), c.expected);
    }
}

// A stream that takes `room` characters and then fails.
class failing_buffer : public std::streambuf {
  public:
    explicit failing_buffer(int room) : room_(room) {}
    std::string text;

  protected:
    // The class sets up no put area, so every character written arrives here and is counted
    // singly. Returning eof is how the buffer tells the stream that the write failed.
    int_type overflow(int_type c) override {
        if (room_ == 0 || traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::eof();
        --room_;
        text.push_back(traits_type::to_char_type(c));
        return c;
    }

  private:
    int room_;
};

TEST(Report, RestoresTheStreamsFormatStateAfterwards) {
    std::ostringstream out;
    // Settings that would visibly change the report's numbers if it used them, and whose loss
    // would show in the 0.5 written afterwards.
    out.setf(std::ios_base::scientific, std::ios_base::floatfield);
    out.setf(std::ios_base::showpos);
    out.precision(2);
    const std::ios_base::fmtflags flags = out.flags();
    {
        auto_cpu_timer timer(out, 3, "%w %p|");
        timer.report();
        // Without this the destructor would append a second report, and the text after the first
        // bar would not be 0.5 alone.
        timer.stop();
    }
    EXPECT_EQ(out.flags(), flags);
    EXPECT_EQ(out.precision(), 2);
    EXPECT_NE(out.str().find('|'), std::string::npos);
    out << 0.5;
    EXPECT_EQ(out.str().substr(out.str().find('|') + 1), "+5.00e-01");
}

TEST(Report, RestoresTheFormatStateWhenTheStreamThrowsHalfWay) {
    // Fails inside the percentage, when the precision has been changed to 1.
    failing_buffer buffer(12);
    std::ostream out(&buffer);
    out.exceptions(std::ios_base::badbit);
    out.precision(4);
    const std::ios_base::fmtflags flags = out.flags();
    // "0.000 wall (" is 12 characters, which fills the buffer; the next one belongs to the
    // percentage and fails.
    auto_cpu_timer timer(out, 3, "%w wall (%p%) then more text");
    EXPECT_THROW(timer.report(), std::ios_base::failure);
    EXPECT_EQ(out.flags(), flags);
    EXPECT_EQ(out.precision(), 4);
    EXPECT_EQ(buffer.text.size(), 12u);
    // Keeps the destructor from reporting again to the failed stream.
    timer.stop();
}

// report() sets no exception mask of its own: a failing stream throws exactly when its own mask
// asks for it, and otherwise keeps its failure in its state for the caller. Either way the
// stream's format is left as it was, and the timer's destructor lets nothing escape.
TEST(Report, AFailingStreamDoesWhatItsOwnMaskSays) {
    const struct {
        const char* name;
        int room;                       // characters the stream takes before it fails
        std::ios_base::iostate before;  // the stream's state when the report starts
        std::ios_base::iostate exception_mask;
        bool throws;
        std::size_t written;
    } cases[] = {
        {"fails half-way", 12, std::ios_base::goodbit, std::ios_base::goodbit, false, 12},
        {"fails at once", 0, std::ios_base::goodbit, std::ios_base::goodbit, false, 0},
        {"already failed", 100, std::ios_base::failbit, std::ios_base::goodbit, false, 0},
        {"fails under a mask of failbit", 5, std::ios_base::goodbit, std::ios_base::failbit, true,
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failing_buffer buffer(c.room);
        std::ostream out(&buffer);
        // Set while the mask is still empty, so that this call cannot throw. exceptions() throws
        // at once if the state already holds a bit of the new mask, and no row combines the two.
        out.setstate(c.before);
        out.exceptions(c.exception_mask);
        out.precision(4);
        const std::ios_base::fmtflags flags = out.flags();
        // The timer is left running, so its destructor reports once more inside this check. The
        // stream has failed by then, and the character count below shows that nothing is added.
        EXPECT_NO_THROW({
            auto_cpu_timer timer(out, 3, "%w wall (%p%) then more text");
            if (c.throws) {
                EXPECT_THROW(timer.report(), std::ios_base::failure);
            } else {
                EXPECT_NO_THROW(timer.report());
            }
        });
        // fail() is true for badbit as well as failbit, so the check holds whichever of them the
        // failed write sets.
        EXPECT_TRUE(out.fail());
        EXPECT_EQ(out.flags(), flags);
        EXPECT_EQ(out.precision(), 4);
        EXPECT_EQ(buffer.text.size(), c.written);
    }
}

TEST(Report, DestructorSwallowsWhatTheStreamThrows) {
    failing_buffer buffer(0);
    std::ostream out(&buffer);
    out.exceptions(std::ios_base::badbit);
    EXPECT_NO_THROW({ auto_cpu_timer timer(out, 3); });
    // Shows that the destructor did try to write, and was not merely silent.
    EXPECT_TRUE(out.bad());
}

}  // namespace
}  // namespace veltra::timer
