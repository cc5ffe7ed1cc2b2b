// The C run-time's invalid-parameter handler: one process-wide slot, and the call the
// validating functions of the layer make when a parameter is invalid.
#include <atomic>
#include <cstdlib>

#include "platform/detail/invalid_parameter.hpp"
#include "platform/invalid_parameter.hpp"

namespace veltra::platform {
namespace {
constinit std::atomic<invalid_parameter_handler> current_handler{nullptr};
}

invalid_parameter_handler set_invalid_parameter_handler(
    invalid_parameter_handler handler) noexcept {
    return current_handler.exchange(handler, std::memory_order_acq_rel);
}

namespace detail {
void invalid_parameter() {
    if (invalid_parameter_handler handler = current_handler.load(std::memory_order_acquire)) {
        handler(nullptr, nullptr, nullptr, 0, 0);
        return;
    }
    std::abort();
}
}  // namespace detail

}  // namespace veltra::platform
