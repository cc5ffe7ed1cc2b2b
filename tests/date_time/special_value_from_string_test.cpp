/*
 * Checks that only the exact names map to 0 to 4, while "not_special" and any other text tried
 * give 5.
 */
#include <gtest/gtest.h>

#include <string>

#include "veltra/gregorian/special_value_from_string.hpp"

namespace veltra::gregorian {
namespace {

TEST(SpecialValueFromString, RecognisesOnlyTheExactNames) {
    const struct {
        // A std::string can hold a zero character: the last case has ten characters, the nine of
        // "+infinity" and a zero, and must not match.
        std::string text;
        int value;
    } cases[] = {
        {"not-a-date-time", 0},
        {"-infinity", 1},
        {"+infinity", 2},
        {"min_date_time", 3},
        {"max_date_time", 4},
        {"not_special", 5},
        {"Infinity", 5},
        {"+infinity ", 5},
        {" +infinity", 5},
        {"+INFINITY", 5},
        {"infinity", 5},
        {"+inf", 5},
        {"not_a_date_time", 5},
        {"", 5},
        {std::string("+infinity\0", 10), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(special_value_from_string(c.text), c.value);
    }
}

}  // namespace
}  // namespace veltra::gregorian
