// Checks the four names of a month or weekday value: narrow and wide, abbreviated and full, the
// wide ones with the same characters as the narrow ones.
#ifndef VELTRA_TESTS_DATE_TIME_EXPECT_NAMES_HPP
#define VELTRA_TESTS_DATE_TIME_EXPECT_NAMES_HPP

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace veltra::test {

inline std::wstring widen(std::string_view text) {
    return std::wstring(text.begin(), text.end());
}

template <class Value>
void expect_names(const Value& value, const char* short_name, const char* long_name) {
    EXPECT_STREQ(value.as_short_string(), short_name);
    EXPECT_STREQ(value.as_long_string(), long_name);
    EXPECT_EQ(value.as_short_wstring(), widen(short_name));
    EXPECT_EQ(value.as_long_wstring(), widen(long_name));
}

}  // namespace veltra::test

#endif  // VELTRA_TESTS_DATE_TIME_EXPECT_NAMES_HPP
