// What the registry and the waits give back for a failure injected through the test seam, the
// same on every system. Not part of the contract.
#ifndef VELTRA_PLATFORM_DETAIL_INJECTED_RESULTS_HPP
#define VELTRA_PLATFORM_DETAIL_INJECTED_RESULTS_HPP

#include <cstdint>

#include "platform/detail/test_seam.hpp"
#include "platform/errors.hpp"
#include "platform/process.hpp"

namespace veltra::platform::detail {

// Signal-safe. True when a failure was injected for this call of the registry operation `op`;
// `error` is then its error number, which the registry returns rather than stores.
inline bool injected_registry_error(operation op, std::int32_t& error) noexcept {
    injected_failure failure;
    if (!injected(op, failure)) [[likely]]
        return false;
    error = static_cast<std::int32_t>(failure.error);
    return true;
}

// Signal-safe. True when a failure was injected for this wait; `result` is then the chosen result
// when it is not 0, otherwise wait_failed, and the error number is the last error.
inline bool injected_wait(std::uint32_t& result) noexcept {
    injected_failure failure;
    if (!injected(operation::wait_for_multiple_objects, failure)) [[likely]]
        return false;
    set_last_error(failure.error);
    result = failure.result != 0 ? static_cast<std::uint32_t>(failure.result) : wait_failed;
    return true;
}

}  // namespace veltra::platform::detail

#endif  // VELTRA_PLATFORM_DETAIL_INJECTED_RESULTS_HPP
