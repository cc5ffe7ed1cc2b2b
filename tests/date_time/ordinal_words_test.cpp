/*
 * Checks that nth_as_str gives the words for 1 to 5 and one fixed text for any other number tried,
 * including both neighbours of the range and the extremes of int.
 */
#include <gtest/gtest.h>

#include <climits>

#include "veltra/date_time/ordinal_words.hpp"

namespace veltra::date_time {
namespace {

TEST(NthAsStr, NamesOneToFiveAndNothingElse) {
    const struct {
        int n;
        const char* word;
    } cases[] = {
        {1, "first"},
        {2, "second"},
        {3, "third"},
        {4, "fourth"},
        {5, "fifth"},
        {0, "out of range"},
        {6, "out of range"},
        {-1, "out of range"},
        {INT_MIN, "out of range"},
        {INT_MAX, "out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_STREQ(nth_as_str(c.n), c.word);
    }
}

}  // namespace
}  // namespace veltra::date_time
