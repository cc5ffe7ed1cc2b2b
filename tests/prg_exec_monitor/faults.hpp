// Real processor faults for the tests, each in a function of its own, and the table of what the
// monitor reports for them. Each fault returns 1 if it did not happen.
#ifndef VELTRA_TESTS_PRG_EXEC_MONITOR_FAULTS_HPP
#define VELTRA_TESTS_PRG_EXEC_MONITOR_FAULTS_HPP

#include <span>

namespace veltra::test {

int write_address_0x10();
int read_address_0();
int divide_integer_by_zero();
// The most negative number divided by -1, in registers and from memory: the quotient does not
// fit, which the processor raises as the same divide error as a zero divisor.
int divide_int_min_by_register();
int divide_int_min_by_memory();
int divide_byte_min_by_register();  // the 8-bit form
#if defined(__x86_64__)
int divide_long_min_by_r9();  // the 64-bit form with an extended register
#else
int overflow_into();  // into after an overflowing addition
int exceed_bound();   // bound with an index past the upper bound
#endif
int divide_float_by_zero();
int overflow_float();
int underflow_float();
int inexact_float();
int invalid_float();
int denormal_float();
int overflow_x87_stack();
int illegal_instruction();
int privileged_instruction();
int breakpoint();
int single_step();
int misaligned_load();
int overflow_stack();
// Reads a page of a file mapping that lies past the end of the file. The mapping is made at the
// first call and kept, so that later faults leave nothing behind.
int read_past_end_of_mapped_file();

// The report of write_address_0x10.
inline constexpr char write_address_0x10_message[] =
    "memory access violation occurred at address 0x00000010, while attempting to  write to an "
    "inaccessible (or protected) address";

// What a fault needs of the machine beyond what every machine offers (a user-mode emulator
// lacks the first three).
enum class machine_need {
    nothing,
    float_traps,   // an unmasked floating-point exception traps
    trap_records,  // a fault's signal carries the processor's record of it: the trap number,
                   // the page fault's error code, a single step's cause
    trap_numbers,  // into and bound raise their own exceptions (one of the trap records)
    pages_past_end_of_file,  // a file mapping reaches past the end of its file (not on Windows)
};

// What the machine lacks of `need`, for a skip's reason; null when it has it.
char const* lacking(machine_need need);

// A fault with what it needs of the machine, the monitor settings it runs under and the report
// the monitor must give.
struct fault_case {
    char const* name;
    int (*fault)();
    machine_need need;
    bool catch_system_errors;
    unsigned detect_fp_exceptions;
    int code;
    char const* message;
};

// Every fault above that the monitor reports on any thread, some under two settings (the stack
// overflow, which needs a small stack, aside).
extern const std::span<const fault_case> fault_cases;

}  // namespace veltra::test

#endif  // VELTRA_TESTS_PRG_EXEC_MONITOR_FAULTS_HPP
