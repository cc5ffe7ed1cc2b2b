// Writes a timer report to a stream: shared by format() and auto_cpu_timer::report().
#ifndef VELTRA_TIMER_DETAIL_WRITE_REPORT_HPP
#define VELTRA_TIMER_DETAIL_WRITE_REPORT_HPP

#include <ostream>
#include <string>

#include "veltra/timer/cpu_times.hpp"

namespace veltra::timer::detail {

// Writes `times` to `os` in `format` with `places` decimals (clamped: above 9 is 9, negative is
// 6). The stream's format flags and precision are restored on every way out; anything the
// stream throws propagates.
void write_report(const cpu_times& times, std::ostream& os, const std::string& format,
                  short places);

}  // namespace veltra::timer::detail

#endif  // VELTRA_TIMER_DETAIL_WRITE_REPORT_HPP
