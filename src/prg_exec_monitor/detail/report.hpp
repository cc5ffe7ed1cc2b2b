// The report operation through which the whole library creates and throws its
// execution_exception.
#ifndef VELTRA_PRG_EXEC_MONITOR_DETAIL_REPORT_HPP
#define VELTRA_PRG_EXEC_MONITOR_DETAIL_REPORT_HPP

#include <cstddef>

#include "veltra/exception.hpp"
#include "veltra/prg_exec_monitor/execution_exception.hpp"

namespace veltra::detail {

// The one static buffer shared by every report: a report overwrites the message of the
// previous one.
inline constexpr std::size_t report_buffer_size = 4096;

// Formats the message (printf rules) into the report buffer, cut to its first 4095 characters,
// and throws an execution_exception with `code`, that message and the location recorded in
// `origin` (file, line, function; none when `origin` is null or did not record them).
[[noreturn]] void throw_report(execution_exception::error_code code, char const* format, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] void throw_report(execution_exception::error_code code,
                               veltra::exception const* origin, char const* format, ...)
    __attribute__((format(printf, 3, 4)));

// The C run-time's text for an error number ("Unknown error" when it has none).
char const* error_text(long error_number) noexcept;

}  // namespace veltra::detail

#endif  // VELTRA_PRG_EXEC_MONITOR_DETAIL_REPORT_HPP
