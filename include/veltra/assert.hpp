// Internal assertions of the debug variants. A failed assertion is reported through the
// platform's assertion report (expression text, source path, line), which returns, so the
// function then goes on with its failure path. Release variants compile nothing.
//
// Only the suite's own debug builds define VELTRA_DEBUG_VARIANT; they are compiled with the
// platform layer's private headers on the include path. A program using the installed headers
// never defines it and sees the empty form, with nothing of the platform layer.
#ifndef VELTRA_ASSERT_HPP
#define VELTRA_ASSERT_HPP

#ifdef VELTRA_DEBUG_VARIANT
#include "platform/assertion.hpp"
#define VELTRA_ASSERT(expression) \
    ((expression) ? void(0) : ::veltra::platform::assertion_report(#expression, __FILE__, __LINE__))
#else
#define VELTRA_ASSERT(expression) ((void)0)
#endif

#endif  // VELTRA_ASSERT_HPP
