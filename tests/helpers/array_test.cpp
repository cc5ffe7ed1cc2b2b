/*
 * Exercises the fixed-size array's indexing, iteration and size, and in the debug variant the
 * assertion report for an index past the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.hpp"
#include "veltra/array.hpp"

namespace veltra {
namespace {

TEST(Array, IndexesAndIterates) {
    array<int, 3> values = {{1, 2, 3}};
    values[1] = 5;
    int sum = 0;
    for (int v : values)
        sum += v;
    EXPECT_EQ(sum, 9);
    EXPECT_EQ(values.size(), 3u);
}

#ifdef VELTRA_DEBUG_VARIANT
std::string last_report;
void capture(const char* expression, const char*, unsigned) {
    last_report = expression;
}

TEST(Array, DebugVariantReportsAnIndexOutOfRange) {
    array<char, 4> text = {};
    platform::assertion_hook before = platform::set_assertion_hook(capture);
    const array<char, 4>& view = text;
    (void)view[3];
    // Index 3 is the last of four, so the hook has not run yet; index 4 equals N and trips the
    // check.
    EXPECT_EQ(last_report, "");
    (void)view[4];
    platform::set_assertion_hook(before);
    EXPECT_EQ(last_report, "(i < N)&&(\"out of range\")");
}
#endif

}  // namespace
}  // namespace veltra
