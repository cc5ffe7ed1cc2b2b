// The report buffer and throw_report.
#include "prg_exec_monitor/detail/report.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.hpp"

namespace veltra::detail {
namespace {

// Turns a printf-style report into a thrown execution_exception. Both throw_report overloads
// format into this one static buffer first, because throw_message takes no text and reads it back
// from here before it throws.
char report_buffer[report_buffer_size];

void format_message(char const* format, std::va_list arguments) noexcept {
    // A negative result is a formatting error: the text becomes empty, and execution_exception
    // then puts its general message in place.
    if (std::vsnprintf(report_buffer, report_buffer_size, format, arguments) < 0)
        report_buffer[0] = '\0';
    report_buffer[report_buffer_size - 1] = '\0';
}

[[noreturn]] void throw_message(execution_exception::error_code code,
                                veltra::exception const* origin) {
    execution_exception::location where;
    // Without an origin the location stays default-constructed. A recorded line of 42 is passed on
    // as 42, while -1 becomes 0 rather than wrapping to a huge unsigned number.
    if (origin != nullptr) {
        // A line of -1 means that the origin recorded none.
        const int line = origin->origin_line();
        where = execution_exception::location(origin->origin_file(),
                                              line == -1 ? 0u : static_cast<unsigned int>(line),
                                              origin->origin_function());
    }
    throw execution_exception(
        code, unit_test::const_string(report_buffer, report_buffer + std::strlen(report_buffer)),
        where);
}

}  // namespace

char const* error_text(long error_number) noexcept {
    char const* text = platform::strerror(static_cast<int>(error_number));
    return text != nullptr ? text : "Unknown error";
}

void throw_report(execution_exception::error_code code, char const* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    format_message(format, arguments);
    // Must come before throw_message, which never returns.
    va_end(arguments);
    throw_message(code, nullptr);
}

void throw_report(execution_exception::error_code code, veltra::exception const* origin,
                  char const* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    format_message(format, arguments);
    va_end(arguments);
    throw_message(code, origin);
}

}  // namespace veltra::detail
