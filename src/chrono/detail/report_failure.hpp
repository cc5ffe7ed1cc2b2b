// The failure half of every clock's now(ec), kept out of line and off the fast paths.
#ifndef VELTRA_CHRONO_DETAIL_REPORT_FAILURE_HPP
#define VELTRA_CHRONO_DETAIL_REPORT_FAILURE_HPP

#include "platform/platform.hpp"
#include "veltra/system/error_code.hpp"

namespace veltra::chrono::detail {

// Throws a wrapped system_error (number, system category, what_argument) when ec is
// throw_on_error(), otherwise stores (number, system category) in ec.
[[gnu::cold]] void report_clock_failure(system::error_code& ec, int number,
                                        const char* what_argument);

// The platform's last error, as the number of an error_code.
inline int last_error_number() noexcept {
    return static_cast<int>(platform::get_last_error());
}

}  // namespace veltra::chrono::detail

#endif  // VELTRA_CHRONO_DETAIL_REPORT_FAILURE_HPP
