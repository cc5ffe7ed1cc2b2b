// The wide form of a plain ASCII text, for comparing the wide names with the narrow ones.
#ifndef VELTRA_TESTS_DATE_TIME_WIDEN_HPP
#define VELTRA_TESTS_DATE_TIME_WIDEN_HPP

#include <string>
#include <string_view>

namespace veltra::test {

inline std::wstring widen(std::string_view text) {
    return std::wstring(text.begin(), text.end());
}

}  // namespace veltra::test

#endif  // VELTRA_TESTS_DATE_TIME_WIDEN_HPP
