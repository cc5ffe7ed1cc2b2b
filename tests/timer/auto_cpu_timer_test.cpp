/*
 * Checks when auto_cpu_timer writes its report, to which stream and with which settings: a running
 * timer reports at destruction, a stopped one stays silent. The timers under test live in inner
 * blocks, so their destructors have run by the time the captured text is read. Measured digits
 * differ from run to run, so those reports are matched by pattern, while a format without
 * directives gives exact text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "timer/matches_pattern.hpp"
#include "veltra/timer/auto_cpu_timer.hpp"

namespace veltra::timer {
namespace {

TEST(AutoCpuTimer, ConstructorsStoreTheirSettings) {
    std::ostringstream out;
    const std::string custom = "%w";
    struct {
        const char* name;
        auto_cpu_timer timer;
        std::ostream* stream;
        short places;
        std::string format;
    } cases[] = {
        {"default", auto_cpu_timer(), &std::cout, 6, default_format},
        {"places", auto_cpu_timer(3), &std::cout, 3, default_format},
        {"places and format", auto_cpu_timer(12, custom), &std::cout, 12, custom},
        {"format", auto_cpu_timer(custom), &std::cout, 6, custom},
        {"stream, places and format", auto_cpu_timer(out, -4, custom), &out, -4, custom},
        {"stream and format", auto_cpu_timer(out, custom), &out, 6, custom},
        {"stream and places", auto_cpu_timer(out, 2), &out, 2, default_format},
    };
    // By reference: stopping a copy would leave the table's own timer running, and it would report
    // at destruction.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(&c.timer.ostream(), c.stream);
        // The row with -4 expects the number back unchanged; a negative count is replaced by 6
        // only when the times are formatted.
        EXPECT_EQ(c.timer.places(), c.places);
        EXPECT_EQ(c.timer.format_string(), c.format);
        EXPECT_FALSE(c.timer.is_stopped());
        c.timer.stop();  // keeps the table quiet at destruction
    }
    // The timers are still alive here, so this shows that constructing, querying and stopping them
    // writes nothing.
    EXPECT_EQ(out.str(), "");
}

TEST(AutoCpuTimer, ReportsOnceAtDestruction) {
    std::ostringstream out;
    { auto_cpu_timer timer(out, 2, "%t"); }
    EXPECT_THAT(out.str(), MatchesPattern("[0-9]+\\.[0-9]{2}"));
}

TEST(AutoCpuTimer, DefaultReportGoesToStandardOutput) {
    testing::internal::CaptureStdout();
    { auto_cpu_timer timer; }
    const std::string report = testing::internal::GetCapturedStdout();
    // So short a run usually stays at or below 0.001 s, where the percentage is n/a, but a slow
    // one may give a number.
    EXPECT_THAT(report, MatchesPattern(" [0-9]+\\.[0-9]{6}s wall, [0-9]+\\.[0-9]{6}s user "
                                       "\\+ [0-9]+\\.[0-9]{6}s system = [0-9]+\\.[0-9]{6}s CPU "
                                       "\\((n/a|[0-9]+\\.[0-9])%\\)\n"));
}

TEST(AutoCpuTimer, StopSilencesAndResumeRestoresTheReport) {
    std::ostringstream out;
    {
        auto_cpu_timer timer(out, 2, "%t");
        timer.stop();
    }
    EXPECT_EQ(out.str(), "");
    {
        auto_cpu_timer timer(out, 2, "[%w]");
        timer.stop();
        timer.resume();
    }
    EXPECT_THAT(out.str(), MatchesPattern("\\[[0-9]+\\.[0-9]{2}\\]"));
}

TEST(AutoCpuTimer, ReportDoesNotStopTheTimer) {
    std::ostringstream out;
    {
        auto_cpu_timer timer(out, 1, "<%w>");
        timer.report();
        timer.report();
        EXPECT_FALSE(timer.is_stopped());
    }
    // Two explicit reports and the one at destruction make three.
    EXPECT_THAT(out.str(), MatchesPattern("(<[0-9]+\\.[0-9]>){3}"));
}

TEST(AutoCpuTimer, CopiesReportToTheSameStream) {
    std::ostringstream out;
    {
        auto_cpu_timer timer(out, 0, "x");
        auto_cpu_timer copy(timer);
        EXPECT_EQ(&copy.ostream(), &out);
        auto_cpu_timer assigned(std::cout, 5, "y");
        assigned = timer;
        EXPECT_EQ(&assigned.ostream(), &out);
        EXPECT_EQ(assigned.places(), 0);
        EXPECT_EQ(assigned.format_string(), "x");
    }
    // One x from each of the three timers; a y would mean that assignment had kept the old format.
    EXPECT_EQ(out.str(), "xxx");
}

TEST(AutoCpuTimer, CopyOfAStoppedTimerStaysStoppedAndSilent) {
    std::ostringstream out;
    {
        auto_cpu_timer timer(out, 0, "x");
        timer.stop();
        const auto_cpu_timer copy(timer);
        EXPECT_TRUE(copy.is_stopped());
        EXPECT_EQ(copy.elapsed().wall_ns, timer.elapsed().wall_ns);
    }
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace veltra::timer
