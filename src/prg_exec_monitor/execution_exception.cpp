// execution_exception and its location.
#include "veltra/prg_exec_monitor/execution_exception.hpp"

namespace veltra {

// Holds what a report carries to its catcher: an error code, a message and a source location.
// Either location constructor supplies the place, and a null C-string file name becomes "unknown
// location" there, while the const_string form keeps what it is given, even an empty name. The
// exception stores its own copy of the location.
execution_exception::location::location(char const* file_name, unsigned int line_number,
                                        char const* function_name)
    : file_name(file_name != nullptr ? file_name : "unknown location"),
      line_number(line_number),
      function_name(function_name) {}

execution_exception::location::location(unit_test::const_string file_name, unsigned int line_number,
                                        char const* function_name)
    : file_name(file_name), line_number(line_number), function_name(function_name) {}

// The copy operations are defined here rather than implicitly so that the library exports them.
execution_exception::location::location(location const& other) = default;
execution_exception::location& execution_exception::location::operator=(location const& other) =
    default;

// An empty message is replaced by a general text, so a report raised without one still says
// something.
execution_exception::execution_exception(error_code code, unit_test::const_string what,
                                         location const& where)
    : code_(code),
      what_(what.is_empty()
                ? unit_test::const_string("uncaught exception, system error or abort requested")
                : what),
      where_(where) {}

execution_exception::execution_exception(execution_exception const& other) = default;
execution_exception& execution_exception::operator=(execution_exception const& other) = default;

execution_exception::error_code execution_exception::code() const {
    return code_;
}

unit_test::const_string execution_exception::what() const {
    return what_;
}

// Refers to the member, so the reference must not outlive this exception; copy the location to
// keep it longer.
execution_exception::location const& execution_exception::where() const {
    return where_;
}

}  // namespace veltra
