// The one report type of the execution monitor, and the two small exception types it
// recognises by name.
#ifndef VELTRA_PRG_EXEC_MONITOR_EXECUTION_EXCEPTION_HPP
#define VELTRA_PRG_EXEC_MONITOR_EXECUTION_EXCEPTION_HPP

#include <cstdint>

#include "veltra/prg_exec_monitor/basic_cstring.hpp"
#include "veltra/prg_exec_monitor/config.hpp"

namespace veltra {

// What went wrong in a monitored function: an error code, a message and where it was raised.
// Not derived from any other exception class. Holds only pointers and numbers and never
// allocates: the characters belong to someone else. The monitor's messages live in one static
// report buffer and stay valid until the next report; copies share the characters.
class VELTRA_PRG_EXEC_MONITOR_API execution_exception {
  public:
    enum error_code : std::int32_t {
        parameter_check_error = 200,    // the C run-time's parameter validation failed
        thrown_exception_error = 205,   // an object thrown by the monitored function
        system_trap_error = 210,        // a non-fatal processor or system exception
        fatal_system_trap_error = 225,  // a fatal one: access violation, illegal instruction...
    };

    // Where a failure was raised.
    struct VELTRA_PRG_EXEC_MONITOR_API location {
        // A null file name becomes "unknown location", a null function name the empty text;
        // other texts are taken up to their terminator.
        location(char const* file_name = nullptr, unsigned int line_number = 0,
                 char const* function_name = nullptr);
        // The file name range is kept as given, even when empty.
        location(unit_test::const_string file_name, unsigned int line_number,
                 char const* function_name = nullptr);
        // Memberwise: copies share the characters.
        location(location const& other);
        location& operator=(location const& other);

        unit_test::const_string file_name;
        unsigned int line_number;
        unit_test::const_string function_name;
    };

    // An empty message becomes "uncaught exception, system error or abort requested".
    execution_exception(error_code code, unit_test::const_string what, location const& where);
    // Memberwise: copies share the characters.
    execution_exception(execution_exception const& other);
    execution_exception& operator=(execution_exception const& other);

    error_code code() const;
    unit_test::const_string what() const;
    location const& where() const;

  private:
    error_code code_;
    unit_test::const_string what_;
    location where_;
};

// Thrown by a monitored function to stop without an error: the monitor then returns 0.
struct VELTRA_EXCEPTION_TYPE execution_aborted {};

// A failed operation with its C run-time error number; caught and reported by the monitor and
// the program runner, never thrown by the library itself.
class VELTRA_EXCEPTION_TYPE system_error {
  public:
    system_error(long error_number, char const* failed_expression) noexcept
        : error_number(error_number), failed_expression(failed_expression) {}

    long error_number;              // for strerror
    char const* failed_expression;  // NUL-terminated, names the operation that failed
};

}  // namespace veltra

#endif  // VELTRA_PRG_EXEC_MONITOR_EXECUTION_EXCEPTION_HPP
