// The structured-exception filter of the monitor, the record it fills, its report table, and
// the handler for the C run-time's invalid-parameter check.
#ifndef VELTRA_PRG_EXEC_MONITOR_DETAIL_SYSTEM_SIGNAL_EXCEPTION_HPP
#define VELTRA_PRG_EXEC_MONITOR_DETAIL_SYSTEM_SIGNAL_EXCEPTION_HPP

#include <cstdint>

#include "platform/platform.hpp"

namespace veltra {
class execution_monitor;

namespace detail {

// One structured exception caught for one monitor; a copy is thrown as a language exception
// once the platform has left the signal handler, and its report says what happened.
class system_signal_exception {
  public:
    explicit system_signal_exception(execution_monitor* monitor) noexcept : monitor_(monitor) {}

    // The filter: whether the monitor takes the exception over. Runs in the signal handler on
    // the faulting thread (signal-safe); may start a debugger.
    int filter(platform::exception_record const& record) noexcept;
    // The filter in the platform's form; `self` is a system_signal_exception.
    static int filter_of(void* self, platform::exception_record const& record) noexcept;

    // Throws the execution_exception for the recorded code.
    [[noreturn]] void report() const;

  private:
    execution_monitor* monitor_;
    std::uint32_t code_ = 0;
    std::uintptr_t fault_address_ = 0;
    bool read_access_ = false;
};

// The invalid-parameter handler: ignores its arguments and reports code 200.
[[noreturn]] void report_invalid_parameter(wchar_t const* expression, wchar_t const* function,
                                           wchar_t const* file, unsigned int line,
                                           std::uintptr_t reserved);

}  // namespace detail
}  // namespace veltra

#endif  // VELTRA_PRG_EXEC_MONITOR_DETAIL_SYSTEM_SIGNAL_EXCEPTION_HPP
