// A fixture for the clock tests: captures the debug variants' assertion reports and disarms
// every injected failure when a test ends.
#ifndef VELTRA_TESTS_CHRONO_CLOCK_TEST_HPP
#define VELTRA_TESTS_CHRONO_CLOCK_TEST_HPP

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace veltra::chrono::test {

struct assertion {
    std::string expression;
    std::string file;
};

class clock_test : public testing::Test {
  protected:
    void SetUp() override {
        reports().clear();
        previous_hook_ = platform::set_assertion_hook(&record);
    }
    void TearDown() override {
        platform::set_assertion_hook(previous_hook_);
        platform::clear_failures();
    }

    // The reports since the test began, then forgets them.
    static std::vector<assertion> take_reports() {
        std::vector<assertion> taken;
        taken.swap(reports());
        return taken;
    }

    // Debug variants: exactly one report, with this expression, from this source of the clocks
    // library. Release variants: none.
    static void expect_assertion(const char* expression, const char* source_file) {
        const std::vector<assertion> seen = take_reports();
#ifdef VELTRA_DEBUG_VARIANT
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].expression, expression);
        EXPECT_EQ(seen[0].file, std::string(VELTRA_CHRONO_SOURCE_DIR "/") + source_file);
#else
        (void)expression;
        (void)source_file;
        EXPECT_TRUE(seen.empty());
#endif
    }
    static void expect_no_assertion() {
        EXPECT_TRUE(take_reports().empty());
    }

  private:
    static std::vector<assertion>& reports() {
        static std::vector<assertion> seen;
        return seen;
    }
    static void record(const char* expression, const char* file, unsigned) {
        reports().push_back({expression, file});
    }

    platform::assertion_hook previous_hook_ = nullptr;
};

}  // namespace veltra::chrono::test

#endif  // VELTRA_TESTS_CHRONO_CLOCK_TEST_HPP
