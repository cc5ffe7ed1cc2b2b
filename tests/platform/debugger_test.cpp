// The debugger queries, with none attached.
#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "support/support.hpp"

namespace veltra::platform {
namespace {

TEST(PlatformDebugger, NoneAttachedHere) {
    // With a tracer attached the expectations below need not hold, so the test is skipped.
    if (test::tracer_attached())
        GTEST_SKIP() << "a tracer is attached to this test program";
    EXPECT_FALSE(is_debugger_present());
    // With no debugger to take it, a breakpoint goes to the handler.
    EXPECT_EQ(unhandled_exception_filter(exception_record{exception_breakpoint, 0, {}}),
              exception_execute_handler);
}

}  // namespace
}  // namespace veltra::platform
