/*
 * Arms failures in the platform layer by operation and checks how many calls they hit. The armed
 * state outlives a single call and is shared between tests, so each test either uses up its
 * failures or clears them.
 */
#include <gtest/gtest.h>

#include "platform/platform.hpp"

namespace veltra::platform {
namespace {

TEST(TestSeam, FailsExactlyTheArmedNumberOfCalls) {
    fail_next(operation::format_message, error_access_denied, 2);
    for (int call = 0; call < 2; ++call) {
        // A non-null start value proves that the failing call itself writes null.
        char* text = reinterpret_cast<char*>(1);
        EXPECT_EQ(format_message(2, 0x0400, &text), 0u);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(get_last_error(), error_access_denied);
    }
    char* text = nullptr;
    EXPECT_GT(format_message(2, 0x0400, &text), 0u);
    local_free(text);
}

TEST(TestSeam, ClearDisarms) {
    fail_next(operation::strerror, 0, 5);
    clear_failures();
    EXPECT_NE(platform::strerror(2), nullptr);
}

TEST(TestSeam, LaterArmingReplacesEarlier) {
    fail_next(operation::strerror, 0, 5);
    fail_next(operation::strerror, 0, 1);
    EXPECT_EQ(platform::strerror(2), nullptr);
    EXPECT_NE(platform::strerror(2), nullptr);
}

TEST(TestSeam, OtherOperationsAreUnaffected) {
    fail_next(operation::strerror, 0, 1);
    char* text = nullptr;
    EXPECT_GT(format_message(5, 0x0400, &text), 0u);
    local_free(text);
    // The armed strerror failure was not consumed here and would otherwise hit a later test.
    clear_failures();
}

}  // namespace
}  // namespace veltra::platform
