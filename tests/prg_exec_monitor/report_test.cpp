/*
 * Feeds hand-made exception records to system_signal_exception, so each kind of report can be
 * checked without raising a real fault. One test takes a record through filter and then report,
 * catches the execution_exception thrown there and compares its code, text and file name. The
 * other stops at filter and checks which records it accepts under different monitor settings.
 * Records come from record_of, and each case builds its own monitor, so no setting carries over to
 * the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.hpp"
#include "prg_exec_monitor/detail/system_signal_exception.hpp"
#include "prg_exec_monitor/monitor_outcome.hpp"
#include "veltra/prg_exec_monitor/execution_monitor.hpp"
#include "veltra/prg_exec_monitor/fpe.hpp"

namespace veltra::test {
namespace {

using detail::system_signal_exception;
namespace p = platform;
using enum execution_exception::error_code;

// The access and address go into the record whatever the parameter count says. That lets a case
// give a count of 1 with an address filled in, to show that the count decides whether the address
// is used.
p::exception_record record_of(std::uint32_t code, std::uint32_t parameters = 0,
                              std::uintptr_t access = 0, std::uintptr_t address = 0) {
    return p::exception_record{code, parameters, {access, address}};
}

// The report of a record the filter took.
monitor_outcome report_of(const p::exception_record& record) {
    // The monitor keeps its default settings. It is declared before the exception that receives
    // its address, so it is also destroyed after it.
    execution_monitor monitor;
    system_signal_exception exception(&monitor);
    monitor_outcome outcome;
    // report describes the record that filter took, so the order matters; for a refused record
    // there is nothing to report and the outcome stays as constructed.
    if (exception.filter(record) != p::exception_execute_handler)
        return outcome;
    try {
        // The report is delivered by throwing, so the outcome is filled in the handler below and
        // not from a return value.
        exception.report();
    } catch (const execution_exception& e) {
        outcome.code = e.code();
        outcome.message = text_of(e.what());
        outcome.file = text_of(e.where().file_name);
    }
    return outcome;
}

// Pins the exact code and wording for each record. The address is padded to eight hexadecimal
// digits, so 0xabc appears as 0x00000abc. An access of 8 shares the wording for a write, and
// address 0 is left out of the text altogether. Page errors and stack overflows carry parameters
// here too, but their texts don't mention an address.
TEST(PrgExecMonitorReport, EveryCodeHasItsReport) {
    // The two long texts belong to the floating-point overflow and underflow rows: greater for the
    // exponent that is too large, less for the one that is too small.
    const std::string greater =
        "exponent of a floating-point operation is greater than the magnitude allowed by the "
        "corresponding type";
    const std::string less =
        "exponent of a floating-point operation is less than the magnitude allowed by the "
        "corresponding type";
    // The rows with fatal_system_trap_error come first, then those with system_trap_error. Codes
    // the report doesn't know are system_trap_error as well, with the code itself in the message.
    const struct {
        p::exception_record record;
        int code;
        std::string message;
    } cases[] = {
        {record_of(p::exception_access_violation, 2, 1, 0x10), fatal_system_trap_error,
         "memory access violation occurred at address 0x00000010, while attempting to  write to "
         "an inaccessible (or protected) address"},
        {record_of(p::exception_access_violation, 2, 0, 0xabc), fatal_system_trap_error,
         "memory access violation occurred at address 0x00000abc, while attempting to  read "
         "inaccessible data"},
        {record_of(p::exception_access_violation, 2, 8, 0x1000), fatal_system_trap_error,
         "memory access violation occurred at address 0x00001000, while attempting to  write to "
         "an inaccessible (or protected) address"},
        {record_of(p::exception_access_violation, 2, 0, 0), fatal_system_trap_error,
         "memory access violation"},
        // Without exactly two parameters the address is not recorded.
        {record_of(p::exception_access_violation, 0), fatal_system_trap_error,
         "memory access violation"},
        {record_of(p::exception_access_violation, 1, 1, 0x10), fatal_system_trap_error,
         "memory access violation"},
        {record_of(p::exception_illegal_instruction), fatal_system_trap_error,
         "illegal instruction"},
        {record_of(p::exception_priv_instruction), fatal_system_trap_error,
         "tried to execute an instruction whose operation is not allowed in the current machine "
         "mode"},
        {record_of(p::exception_in_page_error, 2, 0, 0x10), fatal_system_trap_error,
         "access to a memory page that is not present"},
        {record_of(p::exception_stack_overflow, 2, 1, 0x10), fatal_system_trap_error,
         "stack overflow"},
        {record_of(p::exception_noncontinuable_exception), fatal_system_trap_error,
         "tried to continue execution after a non continuable exception occurred"},
        {record_of(p::exception_datatype_misalignment), system_trap_error, "data misalignment"},
        {record_of(p::exception_int_divide_by_zero), system_trap_error, "integer divide by zero"},
        {record_of(p::exception_int_overflow), system_trap_error, "integer overflow"},
        {record_of(p::exception_array_bounds_exceeded), system_trap_error, "array bounds exceeded"},
        {record_of(p::exception_flt_divide_by_zero), system_trap_error,
         "floating point divide by zero"},
        {record_of(p::exception_flt_stack_check), system_trap_error,
         "stack overflowed or underflowed as the result of a floating-point operation"},
        {record_of(p::exception_flt_denormal_operand), system_trap_error,
         "operand of floating point operation is denormal"},
        {record_of(p::exception_flt_inexact_result), system_trap_error,
         "result of a floating-point operation cannot be represented exactly"},
        {record_of(p::exception_flt_overflow), system_trap_error, greater},
        {record_of(p::exception_flt_underflow), system_trap_error, less},
        {record_of(p::exception_flt_invalid_operation), system_trap_error, "floating point error"},
        {record_of(p::status_float_multiple_faults), system_trap_error,
         "multiple floating point errors"},
        {record_of(p::status_float_multiple_traps), system_trap_error,
         "multiple floating point errors"},
        {record_of(p::exception_breakpoint), system_trap_error, "breakpoint encountered"},
        {record_of(0xC0000409), system_trap_error, "unrecognized exception. Id: 0xc0000409"},
        {record_of(p::exception_single_step), system_trap_error,
         "unrecognized exception. Id: 0x80000004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A new monitor and exception for each record, so a message can't be left over from the
        // row before.
        const monitor_outcome outcome = report_of(c.record);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.message, c.message);
        // A record says nothing about source code, so the file name must be the placeholder in
        // every row.
        EXPECT_EQ(outcome.file, "unknown location");
    }
}

// Checks the decision alone and throws nothing. A record's code falls into one of two groups, and
// each group has its own expected answer per combination of settings.
TEST(PrgExecMonitorFilter, DecidesBySettingsAndCode) {
    // Written as numbers, so the test doesn't depend on the platform's constants being right. The
    // first seven are consecutive, 0xC000008D to 0xC0000093.
    const std::uint32_t floating_point_codes[] = {0xC000008D, 0xC000008E, 0xC000008F,
                                                  0xC0000090, 0xC0000091, 0xC0000092,
                                                  0xC0000093, 0xC00002B4, 0xC00002B5};
    // 0xC000008C and 0xC0000094 lie directly on either side of that run, so a range check that is
    // off by one at either end fails here.
    const std::uint32_t other_codes[] = {p::exception_access_violation,
                                         p::exception_int_divide_by_zero, p::exception_breakpoint,
                                         0xC000008C, 0xC0000094};
    // With catch_system_errors on, both groups are taken whatever detect says. With it off, a
    // non-zero detect still lets floating-point codes through: fpe::divide_by_zero alone is enough
    // for the whole group, not just for division by zero.
    const struct {
        bool catch_system_errors;
        unsigned detect;
        bool floating_point_taken;
        bool others_taken;
    } cases[] = {
        {true, 0, true, true},
        {true, fpe::all, true, true},
        {false, 0, false, false},
        {false, fpe::divide_by_zero, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.catch_system_errors) + " " + std::to_string(c.detect));
        execution_monitor monitor;
        monitor.catch_system_errors = c.catch_system_errors;
        monitor.detect_fp_exceptions = c.detect;
        system_signal_exception exception(&monitor);
        // One exception object is asked about many codes in turn, so the answer must depend on the
        // settings and the current code, not on a record accepted earlier.
        for (std::uint32_t code : floating_point_codes)
            EXPECT_EQ(exception.filter(record_of(code)) == p::exception_execute_handler,
                      c.floating_point_taken)
                << std::hex << code;
        for (std::uint32_t code : other_codes)
            EXPECT_EQ(exception.filter(record_of(code)) == p::exception_execute_handler,
                      c.others_taken)
                << std::hex << code;
        // A thrown language exception is never taken.
        EXPECT_EQ(exception.filter(record_of(p::exception_cpp_exception)),
                  p::exception_continue_search);
    }
}

}  // namespace
}  // namespace veltra::test
