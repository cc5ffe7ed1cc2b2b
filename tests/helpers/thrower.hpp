// Throws from inside a shared library built with hidden visibility.
#ifndef VELTRA_TESTS_HELPERS_THROWER_HPP
#define VELTRA_TESTS_HELPERS_THROWER_HPP

#define VELTRA_TEST_THROWER_API __attribute__((visibility("default")))

namespace veltra::test {
[[noreturn]] VELTRA_TEST_THROWER_API void throw_system_error(int number);
[[noreturn]] VELTRA_TEST_THROWER_API void call_empty_function();
}  // namespace veltra::test

#endif  // VELTRA_TESTS_HELPERS_THROWER_HPP
