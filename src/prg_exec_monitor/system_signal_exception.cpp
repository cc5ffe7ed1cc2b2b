// Which structured exceptions the monitor takes over, and what each one is reported as.
#include "prg_exec_monitor/detail/system_signal_exception.hpp"

#include "prg_exec_monitor/detail/report.hpp"
#include "veltra/prg_exec_monitor/debug.hpp"
#include "veltra/prg_exec_monitor/execution_monitor.hpp"

namespace veltra::detail {
namespace {

using platform::exception_record;

// Decides at the moment of a fault whether the monitor takes a structured exception over, and
// afterwards turns it into an execution_exception. The filter runs first and records the code and
// the access details; its return value makes the platform search on, resume or unwind. Only after
// unwinding does catch_signals throw the record, and execute then calls report on it, which looks
// the code up in the table.
constexpr auto fatal = execution_exception::fatal_system_trap_error;
constexpr auto trap = execution_exception::system_trap_error;

struct report_entry {
    std::uint32_t code;
    execution_exception::error_code error;
    char const* message;
};

// Every code but the access violation, whose message depends on the record.
constexpr report_entry report_table[] = {
    {platform::exception_illegal_instruction, fatal, "illegal instruction"},
    {platform::exception_priv_instruction, fatal,
     "tried to execute an instruction whose operation is not allowed in the current machine "
     "mode"},
    {platform::exception_in_page_error, fatal, "access to a memory page that is not present"},
    {platform::exception_stack_overflow, fatal, "stack overflow"},
    {platform::exception_noncontinuable_exception, fatal,
     "tried to continue execution after a non continuable exception occurred"},
    {platform::exception_datatype_misalignment, trap, "data misalignment"},
    {platform::exception_int_divide_by_zero, trap, "integer divide by zero"},
    {platform::exception_int_overflow, trap, "integer overflow"},
    {platform::exception_array_bounds_exceeded, trap, "array bounds exceeded"},
    {platform::exception_flt_divide_by_zero, trap, "floating point divide by zero"},
    {platform::exception_flt_stack_check, trap,
     "stack overflowed or underflowed as the result of a floating-point operation"},
    {platform::exception_flt_denormal_operand, trap,
     "operand of floating point operation is denormal"},
    {platform::exception_flt_inexact_result, trap,
     "result of a floating-point operation cannot be represented exactly"},
    {platform::exception_flt_overflow, trap,
     "exponent of a floating-point operation is greater than the magnitude allowed by the "
     "corresponding type"},
    {platform::exception_flt_underflow, trap,
     "exponent of a floating-point operation is less than the magnitude allowed by the "
     "corresponding type"},
    {platform::exception_flt_invalid_operation, trap, "floating point error"},
    {platform::status_float_multiple_faults, trap, "multiple floating point errors"},
    {platform::status_float_multiple_traps, trap, "multiple floating point errors"},
    {platform::exception_breakpoint, trap, "breakpoint encountered"},
};

// Relies on the system's numbering, where the single floating-point codes run without a gap from
// denormal operand (0xC000008D) to underflow (0xC0000093). Integer divide by zero, 0xC0000094,
// falls just outside. The two multiple-error codes lie apart from the range and are tested by
// themselves.
bool is_floating_point_code(std::uint32_t code) noexcept {
    return (code >= platform::exception_flt_denormal_operand &&
            code <= platform::exception_flt_underflow) ||
           code == platform::status_float_multiple_faults ||
           code == platform::status_float_multiple_traps;
}

}  // namespace

int system_signal_exception::filter(exception_record const& record) noexcept {
    const std::uint32_t code = record.exception_code;
    // Language exceptions must pass through here, so that the catch clauses of execute can match
    // them by type.
    if (code == platform::exception_cpp_exception)
        return platform::exception_continue_search;
    // With catch_system_errors off, a floating-point code is still taken when detect_fp_exceptions
    // is not 0; an integer divide by zero is then passed on.
    if (!monitor_->catch_system_errors &&
        (monitor_->detect_fp_exceptions == 0 || !is_floating_point_code(code)))
        return platform::exception_continue_search;
    // The argument false keeps attach_debugger from raising a breakpoint of its own, since the
    // fault itself is to be seen in the debugger.
    if (monitor_->auto_start_debugger && debug::attach_debugger(false)) {
        monitor_->catch_system_errors = false;
        // Resuming runs the faulting instruction again, now with the debugger present. Nothing has
        // been recorded in this case.
        return platform::exception_continue_execution;
    }
    code_ = code;
    // The first parameter is 0 for a read, the second is the address accessed. With another
    // parameter count both members keep their initial values, and report leaves the address out.
    if (code == platform::exception_access_violation && record.number_parameters == 2) {
        fault_address_ = record.exception_information[1];
        read_access_ = record.exception_information[0] == 0;
    }
    return platform::exception_execute_handler;
}

// Here `self` is the record that catch_signals keeps on its stack for the whole guarded call.
int system_signal_exception::filter_of(void* self, exception_record const& record) noexcept {
    return static_cast<system_signal_exception*>(self)->filter(record);
}

void system_signal_exception::report() const {
    if (code_ == platform::exception_access_violation) {
        // Zero means either an access at address 0 or a record without details; both get the short
        // message.
        if (fault_address_ == 0)
            throw_report(fatal, "memory access violation");
        throw_report(fatal,
                     "memory access violation occurred at address 0x%08lx, while attempting to %s",
                     static_cast<unsigned long>(fault_address_),
                     read_access_ ? " read inaccessible data"
                                  : " write to an inaccessible (or protected) address");
    }
    // throw_report does not return, so the first matching entry ends the search.
    for (report_entry const& entry : report_table)
        if (entry.code == code_)
            throw_report(entry.error, "%s", entry.message);
    // A code outside the table counts as a trap, not as fatal: 0xE0000001 gives "Id: 0xe0000001".
    throw_report(trap, "unrecognized exception. Id: 0x%08lx", static_cast<unsigned long>(code_));
}

void report_invalid_parameter(wchar_t const*, wchar_t const*, wchar_t const*, unsigned int,
                              std::uintptr_t) {
    // execute rethrows an execution_exception unchanged, so its caller sees this code as it is.
    throw_report(execution_exception::parameter_check_error,
                 "Invalid parameter detected by C runtime library");
}

}  // namespace veltra::detail
