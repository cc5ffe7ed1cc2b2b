// Whether the test program runs under Wine: the Windows trees' programs do when built on Linux
// (cmake/veltra_wine.cmake). Wine implements the Windows functions the libraries call, but some
// of its results differ from Windows' (the texts of system messages, for one), so the tests that
// check those skip there with the reason.
#ifndef VELTRA_TESTS_WINE_HPP
#define VELTRA_TESTS_WINE_HPP

#include <gtest/gtest.h>

#include "platform/platform.hpp"

namespace veltra::tests {

// Wine's ntdll exports wine_get_version; Windows' does not, and Linux has no ntdll.
inline bool running_under_wine() {
    static const bool wine = [] {
        platform::module_handle ntdll = platform::get_module_handle("ntdll");
        return ntdll != nullptr && platform::get_proc_address(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

}  // namespace veltra::tests

// Why the tests of system message texts skip under Wine.
#define VELTRA_WINE_MESSAGE_TEXTS                                                        \
    "Wine's texts of system messages differ from Windows' (\"File not found.\" for 2), " \
    "and it has none for the cryptographic providers' numbers"

// Skips the current test under Wine, stating why.
#define VELTRA_SKIP_UNDER_WINE(reason)                        \
    do {                                                      \
        if (::veltra::tests::running_under_wine())            \
            GTEST_SKIP() << "not run under Wine: " << reason; \
    } while (0)

#endif  // VELTRA_TESTS_WINE_HPP
