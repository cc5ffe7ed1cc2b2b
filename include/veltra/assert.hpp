// Internal assertions of the debug variants. A failed assertion is reported through the
// platform's assertion report (expression text, source path, line), which returns, so the
// function then goes on with its failure path. Release variants compile nothing.
#ifndef VELTRA_ASSERT_HPP
#define VELTRA_ASSERT_HPP

#ifdef VELTRA_DEBUG_VARIANT
namespace veltra::platform {
__attribute__((visibility("default"))) void assertion_report(const char* expression,
                                                             const char* file,
                                                             unsigned line) noexcept;
}
#define VELTRA_ASSERT(expression) \
    ((expression) ? void(0) : ::veltra::platform::assertion_report(#expression, __FILE__, __LINE__))
#else
#define VELTRA_ASSERT(expression) ((void)0)
#endif

#endif  // VELTRA_ASSERT_HPP
