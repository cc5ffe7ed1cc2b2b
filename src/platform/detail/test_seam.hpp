// How an operation of the layer consults the test seam. Not part of the contract: the layer's
// own sources use it, and the operations answered inline (time.hpp) compile it into the
// libraries, so the two names it reaches are exported.
#ifndef VELTRA_PLATFORM_DETAIL_TEST_SEAM_HPP
#define VELTRA_PLATFORM_DETAIL_TEST_SEAM_HPP

#include <cerrno>
#include <cstdint>

#include "platform/api.hpp"
#include "platform/errors.hpp"
#include "platform/test_seam.hpp"

namespace veltra::platform::detail {

struct injected_failure {
    std::uint32_t error;
    std::intptr_t result;
};
VELTRA_PLATFORM_API extern unsigned armed_operations;
VELTRA_PLATFORM_API bool take_injected_failure(operation op, injected_failure& out) noexcept;

// Signal-safe. True when a failure was injected for this call of `op`.
inline bool injected(operation op, injected_failure& out) noexcept {
    if (__atomic_load_n(&armed_operations, __ATOMIC_RELAXED) == 0) [[likely]]
        return false;
    return take_injected_failure(op, out);
}

// Signal-safe. True when a failure was injected for this call of `op`, its error number then
// being the calling thread's last error: the failure path of an operation that reports through
// get_last_error() and returns its plain failure value.
inline bool injected_with_last_error(operation op) noexcept {
    injected_failure failure;
    if (!injected(op, failure)) [[likely]]
        return false;
    set_last_error(failure.error);
    return true;
}

// Signal-safe. As injected_with_last_error, for an operation of the C run-time, which reports
// through errno.
inline bool injected_with_errno(operation op) noexcept {
    injected_failure failure;
    if (!injected(op, failure)) [[likely]]
        return false;
    errno = static_cast<int>(failure.error);
    return true;
}

}  // namespace veltra::platform::detail

#endif  // VELTRA_PLATFORM_DETAIL_TEST_SEAM_HPP
