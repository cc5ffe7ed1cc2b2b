// The C run-time's invalid-parameter handler: one process-wide slot, and the call the
// validating functions of the layer make when a parameter is invalid.
//
// On Windows the slot is the run-time's own (_set_invalid_parameter_handler). With MinGW-w64's
// msvcrt that is a slot of the import library, one in each module that calls it: this DLL's is
// the process's, since the libraries install their handlers through the layer. msvcrt.dll's own
// checked functions (strcpy_s, _itoa_s, ...) never call it: they return EINVAL, so the
// layer's validating functions are the calls that reach the handler.
#include <cstdlib>

#include "platform/detail/invalid_parameter.hpp"
#include "platform/invalid_parameter.hpp"

#if !defined(_WIN32)
#include <atomic>
#endif

namespace veltra::platform {

#if defined(_WIN32)

invalid_parameter_handler set_invalid_parameter_handler(
    invalid_parameter_handler handler) noexcept {
    return ::_set_invalid_parameter_handler(handler);
}

namespace {
invalid_parameter_handler current_handler() noexcept {
    return ::_get_invalid_parameter_handler();
}
}  // namespace

#else

namespace {
constinit std::atomic<invalid_parameter_handler> handler_slot{nullptr};
invalid_parameter_handler current_handler() noexcept {
    return handler_slot.load(std::memory_order_acquire);
}
}  // namespace

invalid_parameter_handler set_invalid_parameter_handler(
    invalid_parameter_handler handler) noexcept {
    return handler_slot.exchange(handler, std::memory_order_acq_rel);
}

#endif

namespace detail {
void invalid_parameter() {
    if (invalid_parameter_handler handler = current_handler()) {
        handler(nullptr, nullptr, nullptr, 0, 0);
        return;
    }
    std::abort();
}
}  // namespace detail

}  // namespace veltra::platform
