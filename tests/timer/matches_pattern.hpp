// A matcher for whole reports: the text matches an ECMAScript regular expression. GoogleTest's
// own MatchesRegex takes POSIX extended expressions on Linux but only its simple ones on
// Windows, which have no braces, groups or alternatives.
#ifndef VELTRA_TESTS_TIMER_MATCHES_PATTERN_HPP
#define VELTRA_TESTS_TIMER_MATCHES_PATTERN_HPP

#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace veltra::timer {

MATCHER_P(MatchesPattern, pattern, "matches the regular expression " + std::string(pattern)) {
    return std::regex_match(std::string(arg), std::regex(pattern));
}

}  // namespace veltra::timer

#endif  // VELTRA_TESTS_TIMER_MATCHES_PATTERN_HPP
