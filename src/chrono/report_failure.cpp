// The failure half of every clock's now(ec).
#include "chrono/detail/report_failure.hpp"

#include "veltra/system/detail/error_or_throw.hpp"

namespace veltra::chrono::detail {

void report_clock_failure(system::error_code& ec, int number, const char* what_argument) {
    system::detail::report_failure(ec, number, system::system_category(), what_argument);
}

}  // namespace veltra::chrono::detail
