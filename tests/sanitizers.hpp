// What the tests need to know about the sanitizer they run under: a few tests cannot run under
// one (real processor traps under AddressSanitizer, for example) and skip with the reason.
#ifndef VELTRA_TESTS_SANITIZERS_HPP
#define VELTRA_TESTS_SANITIZERS_HPP

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define VELTRA_UNDER_ASAN 1
#else
#define VELTRA_UNDER_ASAN 0
#endif
#if defined(__SANITIZE_THREAD__)
#define VELTRA_UNDER_TSAN 1
#else
#define VELTRA_UNDER_TSAN 0
#endif

// Skips the current test under any sanitizer, stating why.
#define VELTRA_SKIP_UNDER_SANITIZERS(reason)                         \
    do {                                                             \
        if (VELTRA_UNDER_ASAN || VELTRA_UNDER_TSAN)                  \
            GTEST_SKIP() << "not run under a sanitizer: " << reason; \
    } while (0)

#endif  // VELTRA_TESTS_SANITIZERS_HPP
