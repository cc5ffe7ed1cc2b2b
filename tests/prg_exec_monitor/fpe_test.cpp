#include <gtest/gtest.h>

#include <cerrno>

#include "platform/platform.hpp"
#include "prg_exec_monitor/detail/fpe_scope.hpp"
#include "veltra/prg_exec_monitor/fpe.hpp"

namespace veltra::test {
namespace {

// Every test leaves the thread's trap set as it found it.
class PrgExecMonitorFpe : public ::testing::Test {
  protected:
    void SetUp() override { initial_ = fpe::disable(fpe::all); }
    void TearDown() override {
        platform::clear_failures();
        fpe::disable(fpe::all);
        fpe::enable(initial_);
    }
    unsigned traps() { return fpe::enable(fpe::off); }

  private:
    unsigned initial_ = 0;
};

TEST_F(PrgExecMonitorFpe, EnableAndDisableReturnTheSetBefore) {
    const unsigned sets[] = {fpe::divide_by_zero, fpe::invalid | fpe::overflow, fpe::denormal,
                             fpe::underflow | fpe::inexact, fpe::all};
    for (unsigned set : sets) {
        SCOPED_TRACE(set);
        EXPECT_EQ(fpe::enable(set), 0u);
        EXPECT_EQ(traps(), set);
        EXPECT_EQ(fpe::enable(fpe::off), set);  // enable(0) changes nothing
        EXPECT_EQ(fpe::disable(set), set);
        EXPECT_EQ(traps(), 0u);
    }
}

// The exception flags raised so far, of the x87 unit and of the SSE unit.
unsigned x87_flags() {
    unsigned short status;
    __asm__ volatile("fnstsw %0" : "=m"(status));
    return status & 0x3Fu;
}
unsigned sse_flags() {
    unsigned control_and_status;
    __asm__ volatile("stmxcsr %0" : "=m"(control_and_status));
    return control_and_status & 0x3Fu;
}

// A flag left raised by a masked exception would trap as soon as its exception is armed (at the
// next x87 instruction): both operations clear the flags of both units before anything else,
// even when the control word then cannot be read.
TEST_F(PrgExecMonitorFpe, EnableAndDisableClearThePendingFlagsFirst) {
    const struct {
        const char* name;
        unsigned (*operation)(unsigned);
        bool control_word_fails;
    } cases[] = {
        {"enable", fpe::enable, false},
        {"disable", fpe::disable, false},
        {"enable, control word unavailable", fpe::enable, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        volatile double zero = 0.0;
        volatile long double x87_zero = 0.0L;
        volatile double sse_quotient = 1.0 / zero;
        volatile long double x87_quotient = 1.0L / x87_zero;
        static_cast<void>(sse_quotient);
        static_cast<void>(x87_quotient);
        ASSERT_NE(x87_flags(), 0u);
        ASSERT_NE(sse_flags(), 0u);
        if (c.control_word_fails)
            platform::fail_next(platform::operation::controlfp_s, EINVAL);
        c.operation(fpe::divide_by_zero);
        EXPECT_EQ(x87_flags(), 0u);
        EXPECT_EQ(sse_flags(), 0u);
        fpe::disable(fpe::all);
    }
}

TEST_F(PrgExecMonitorFpe, BitsOutsideTheSetsAreIgnored) {
    EXPECT_EQ(fpe::enable(0xFFFFFFFF), 0u);
    EXPECT_EQ(traps(), fpe::all);
    EXPECT_EQ(fpe::disable(fpe::overflow | 0x40000000), fpe::all);
    EXPECT_EQ(traps(), fpe::all & ~fpe::overflow);
}

TEST_F(PrgExecMonitorFpe, UnavailableWhenTheControlWordCannotBeRead) {
    fpe::enable(fpe::invalid);
    platform::fail_next(platform::operation::controlfp_s, EINVAL);
    EXPECT_EQ(fpe::enable(fpe::overflow), fpe::unavailable);
    platform::fail_next(platform::operation::controlfp_s, EINVAL);
    EXPECT_EQ(fpe::disable(fpe::invalid), fpe::unavailable);
    EXPECT_EQ(traps(), fpe::invalid);
}

TEST_F(PrgExecMonitorFpe, ScopeArmsTheRequestedTrapsAndPutsBackThePrevious) {
    fpe::enable(fpe::invalid | fpe::denormal);
    {
        detail::fpe_scope scope(fpe::divide_by_zero | fpe::overflow);
        EXPECT_EQ(traps(), fpe::divide_by_zero | fpe::overflow);
    }
    EXPECT_EQ(traps(), fpe::invalid | fpe::denormal);
    {
        detail::fpe_scope scope(fpe::off);
        EXPECT_EQ(traps(), 0u);
    }
    EXPECT_EQ(traps(), fpe::invalid | fpe::denormal);
}

TEST_F(PrgExecMonitorFpe, ScopeArmsNothingWhenTheControlWordIsUnavailable) {
    fpe::enable(fpe::invalid);
    platform::fail_next(platform::operation::controlfp_s, EINVAL);
    {
        detail::fpe_scope scope(fpe::overflow);
        EXPECT_EQ(traps(), fpe::invalid);
    }
    // Closing disarms the requested traps and restores nothing.
    EXPECT_EQ(traps(), fpe::invalid);
}

}  // namespace
}  // namespace veltra::test
