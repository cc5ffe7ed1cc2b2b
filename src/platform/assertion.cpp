// The assertion report of the debug variants.
#include <atomic>
#include <cstdio>

#include "platform/assertion.hpp"

namespace veltra::platform {
namespace {
// Sends each report either to the installed hook or to standard error, never to both. One atomic
// pointer, shared by all threads, decides; null selects standard error.
constinit std::atomic<assertion_hook> current_hook{nullptr};
}

void assertion_report(const char* expression, const char* file, unsigned line) noexcept {
    // Loaded once, so a concurrent exchange cannot turn the tested pointer null before the call.
    if (assertion_hook hook = current_hook.load(std::memory_order_acquire)) {
        hook(expression, file, line);
        return;
    }
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %u\n", expression, file, line);
    std::fflush(stderr);
}

assertion_hook set_assertion_hook(assertion_hook hook) noexcept {
    return current_hook.exchange(hook, std::memory_order_acq_rel);
}

}  // namespace veltra::platform
