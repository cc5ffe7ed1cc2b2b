/*
 * Raises real processor faults on purpose and lists what the monitor must report for each.
 * Operands come from volatile variables or inline assembly, so the fault happens when the function
 * runs, and a function that gets past its faulting instruction returns 1. fault_table joins each
 * function to the settings it runs under and the expected code and message, and fault_cases
 * exposes that table. A row's need is to be passed to lacking() first, which probes the machine
 * and gives a reason to skip where the fault could not be reported as listed.
 */
#include "prg_exec_monitor/faults.hpp"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstdint>
#include <cstdio>

#if defined(_WIN32)
#include "emulator_windows.hpp"
#else
#include "emulator.hpp"
#endif
#include "veltra/prg_exec_monitor/execution_exception.hpp"
#include "veltra/prg_exec_monitor/fpe.hpp"

namespace veltra::test {
namespace {

// Keeps the compiler from knowing the values, so that every operation happens at run time.
volatile std::uintptr_t low_address = 0x10;
volatile std::uintptr_t null_address = 0;
volatile int one = 1;
volatile int zero = 0;
volatile int minus_one = -1;
volatile double one_float = 1.0;
volatile double zero_float = 0.0;
volatile double three_float = 3.0;
volatile double huge_float = 1e308;
volatile double tiny_float = 1e-300;
// Below the smallest normal double, about 2.2e-308, yet not zero.
volatile double denormal = 1e-310;

// A trapped x87 exception is delivered at the next floating-point instruction: using the
// stored result is that instruction.
int use(volatile double& result) {
    volatile double used = result + 1.0;
    // The untrapped results, such as infinity, NaN or 0.0 + 1.0, all differ from 0.0, so a fault
    // that did not happen gives 1.
    return used == 0.0 ? 0 : 1;
}

}  // namespace

int write_address_0x10() {
    *reinterpret_cast<volatile int*>(low_address) = 1;
    return 1;
}

int read_address_0() {
    return *reinterpret_cast<volatile int*>(null_address) + 1;
}

int divide_integer_by_zero() {
    return one / zero + 1;
}

// The dividend sits sign-extended in dx:ax (ax alone for the 8-bit form), as compiled code
// leaves it.
int divide_int_min_by_register() {
    // INT_MIN / -1 is 2147483648, one more than INT_MAX, so the quotient cannot fit in eax. The -1
    // in edx is the sign extension of the negative dividend; another value there would make it a
    // different 64-bit number.
    int quotient = INT_MIN, high = -1;
    __asm__ volatile("idivl %2" : "+a"(quotient), "+d"(high) : "r"(minus_one) : "cc");
    return 1;
}

int divide_int_min_by_memory() {
    int quotient = INT_MIN, high = -1;
    // The "m" constraint makes idivl read its divisor straight from minus_one, so the instruction
    // is encoded with a memory operand instead of a register.
    __asm__ volatile("idivl %2" : "+a"(quotient), "+d"(high) : "m"(minus_one) : "cc");
    return 1;
}

int divide_byte_min_by_register() {
    short dividend = -128;
    const char divisor = static_cast<char>(minus_one);
    // The quotient 128 exceeds the signed 8-bit maximum of 127. The "q" constraint asks for a
    // register with a byte form, and %b1 names its low byte.
    __asm__ volatile("idivb %b1" : "+a"(dividend) : "q"(divisor) : "cc");
    return 1;
}

#if defined(__x86_64__)
int divide_long_min_by_r9() {
    long long quotient = LLONG_MIN, high = -1;
    // Pins the divisor to r9, which can only be encoded with a REX prefix bit. The int -1 is
    // sign-extended to 64 bits here, as idivq needs.
    register long long divisor __asm__("r9") = minus_one;
    __asm__ volatile("idivq %2" : "+a"(quotient), "+d"(high) : "r"(divisor) : "cc");
    return 1;
}
#else
int overflow_into() {
    // 0x7fffffff + 1 wraps to 0x80000000 and sets the overflow flag, on which into traps. Neither
    // into nor bound exists in 64-bit mode, hence the 32-bit branch.
    __asm__ volatile("movl $0x7fffffff, %%eax\n addl $1, %%eax\n into" ::: "eax", "cc");
    return 1;
}

int exceed_bound() {
    static const int bounds[2] = {0, 9};
    const int index = 10;
    // The index 10 lies above the upper bound 9. AT&T syntax does not reverse the operands of
    // bound, so the register comes first.
    __asm__ volatile("bound %0, %1" ::"r"(index), "m"(bounds));
    return 1;
}
#endif

int divide_float_by_zero() {
    volatile double result = one_float / zero_float;
    return use(result);
}

int overflow_float() {
    // 1e309 is beyond the double range of about 1.8e308. In x87 arithmetic the wider register can
    // still hold it, and the overflow then arises when the value is stored into the volatile
    // double.
    volatile double result = huge_float * 10.0;
    return use(result);
}

int underflow_float() {
    // The product 1e-600 is far below the smallest denormal double, about 4.9e-324.
    volatile double result = tiny_float * tiny_float;
    return use(result);
}

int inexact_float() {
    volatile double result = one_float / three_float;
    return use(result);
}

int invalid_float() {
    volatile double result = zero_float / zero_float;
    return use(result);
}

int denormal_float() {
    // The operand itself raises the exception, whatever the result: 2e-310 is still denormal.
    volatile double result = denormal * 2.0;
    return use(result);
}

int overflow_x87_stack() {
    // Nine pushes on an eight-register stack; fninit cleans up if nothing trapped.
    __asm__ volatile(
        "fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n fwait\n fninit" ::
            : "memory");
    return 1;
}

int illegal_instruction() {
    __asm__ volatile("ud2");
    return 1;
}

int privileged_instruction() {
    // hlt is reserved for the most privileged level, so user code gets a protection fault instead
    // of halting.
    __asm__ volatile("hlt");
    return 1;
}

int breakpoint() {
    __asm__ volatile("int3");
    return 1;
}

// The flag-changing sequences step over the red zone below the stack pointer first.
int single_step() {
#if defined(__x86_64__)
    // 0x100 is the trap flag. It takes effect after the instruction that follows popfq, so the nop
    // is what gets stepped. Without the first sub, pushfq would overwrite locals a leaf function
    // may keep in the red zone.
    __asm__ volatile(
        "sub $128, %%rsp\n pushfq\n orq $0x100, (%%rsp)\n popfq\n nop\n"
        "add $128, %%rsp" ::
            : "memory", "cc");
#else
    __asm__ volatile("pushfl\n orl $0x100, (%%esp)\n popfl\n nop" ::: "memory", "cc");
#endif
    return 1;
}

int misaligned_load() {
    alignas(8) static volatile char bytes[16] = {};
    int loaded = 0;
#if defined(__x86_64__)
    // 0x40000 is the alignment-check flag, and bytes + 1 is an odd address for a four-byte load.
    // The flag is cleared right after the load, since ordinary compiled code may also make
    // unaligned accesses.
    __asm__ volatile(
        "sub $128, %%rsp\n pushfq\n orq $0x40000, (%%rsp)\n popfq\n movl (%1), %0\n"
        "pushfq\n andq $~0x40000, (%%rsp)\n popfq\n add $128, %%rsp"
        : "=r"(loaded)
        : "r"(bytes + 1)
        : "memory", "cc");
#else
    __asm__ volatile(
        "pushfl\n orl $0x40000, (%%esp)\n popfl\n movl (%1), %0\n"
        "pushfl\n andl $~0x40000, (%%esp)\n popfl"
        : "=r"(loaded)
        : "r"(bytes + 1)
        : "memory", "cc");
#endif
    return loaded + 1;
}

namespace {
// Depths count up from 0 and do not match -1, but a volatile value keeps the compiler from
// concluding that the recursion has no end.
volatile int never = -1;

int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == never)
        return 0;
    // Adding frame[0] after the call keeps this frame in use, so the call cannot become a loop.
    // Each level takes at least 1 KiB of stack.
    return recurse(depth + 1) + frame[0];
}
}  // namespace

int overflow_stack() {
    return recurse(0);
}

#if defined(_WIN32)
int read_past_end_of_mapped_file() {
    return 1;  // never run: lacking(machine_need::pages_past_end_of_file)
}
#else
int read_past_end_of_mapped_file() {
    // One page of a mapping of an empty file: every read of it faults.
    static const volatile char* const page = [] {
        std::FILE* file = std::tmpfile();
        if (file == nullptr)
            return static_cast<const volatile char*>(nullptr);
        void* mapping = mmap(nullptr, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_READ,
                             MAP_SHARED, fileno(file), 0);
        // The mapping stays valid after its file is closed, so no descriptor is held for the rest
        // of the run.
        std::fclose(file);
        return mapping == MAP_FAILED ? nullptr : static_cast<const volatile char*>(mapping);
    }();
    // If the file or the mapping could not be made, returns 1 as for a fault that did not happen.
    return page == nullptr ? 1 : page[0] + 1;
}
#endif

#if defined(_WIN32)
// Needs without a case of their own, trap_records among them, count as met and give null.
char const* lacking(machine_need need) {
    switch (need) {
        case machine_need::float_traps:
            return tests::float_traps_raised() ? nullptr : "floating-point traps";
#if !defined(__x86_64__)
        case machine_need::trap_numbers:
            return tests::overflow_and_bound_told_apart()
                       ? nullptr
                       : "the processor's trap numbers of into and bound";
#endif
        case machine_need::pages_past_end_of_file:
            return "a mapping of pages past the end of a file (Windows maps none)";
        default:
            return nullptr;
    }
}
#else
namespace {

// The signal of a single step says so, rather than passing for a breakpoint.
bool single_steps_told_apart() {
    // Probed once and remembered. The handler turns a trace trap into death by SIGUSR1 and any
    // other SIGTRAP into exit status 1, so the signal that ends the process carries the answer.
    static const bool told = tests::killed_by(SIGUSR1, [] {
        struct sigaction action = {};
        action.sa_flags = SA_SIGINFO;
        action.sa_sigaction = [](int, siginfo_t* info, void*) {
            if (info->si_code == TRAP_TRACE)
                raise(SIGUSR1);
            _exit(1);
        };
        sigaction(SIGTRAP, &action, nullptr);
        single_step();
    });
    return told;
}

}  // namespace

char const* lacking(machine_need need) {
    switch (need) {
        case machine_need::float_traps:
            return tests::float_traps_raised() ? nullptr : "floating-point traps";
        case machine_need::trap_records:
        case machine_need::trap_numbers:
            // Both needs get the same answer, and the single-step probe runs only if trap records
            // are saved. Pages past the end of a file fall to the default, as mmap provides them.
            return tests::trap_records_saved() && single_steps_told_apart()
                       ? nullptr
                       : "the processor's record of a trap with its signal";
        default:
            return nullptr;
    }
}
#endif

namespace {

using enum execution_exception::error_code;

// Columns follow the member order of fault_case. Rows that run one function under several settings
// expect the same code and message from each. Memory, illegal and privileged instruction faults
// expect the fatal code; arithmetic faults, the breakpoint and the single step expect the plain
// one.
const fault_case fault_table[] = {
    {"write 0x10", write_address_0x10, machine_need::trap_records, true, 0, fatal_system_trap_error,
     write_address_0x10_message},
    {"read 0", read_address_0, machine_need::nothing, true, 0, fatal_system_trap_error,
     "memory access violation"},
    {"integer division", divide_integer_by_zero, machine_need::nothing, true, 0, system_trap_error,
     "integer divide by zero"},
    {"INT_MIN / -1 in a register", divide_int_min_by_register, machine_need::nothing, true, 0,
     system_trap_error, "integer overflow"},
    {"INT_MIN / -1 from memory", divide_int_min_by_memory, machine_need::nothing, true, 0,
     system_trap_error, "integer overflow"},
    {"-128 / -1 in 8 bits", divide_byte_min_by_register, machine_need::nothing, true, 0,
     system_trap_error, "integer overflow"},
#if defined(__x86_64__)
    {"LLONG_MIN / -1 in r9", divide_long_min_by_r9, machine_need::nothing, true, 0,
     system_trap_error, "integer overflow"},
#else
    {"into", overflow_into, machine_need::trap_numbers, true, 0, system_trap_error,
     "integer overflow"},
    {"bound", exceed_bound, machine_need::trap_numbers, true, 0, system_trap_error,
     "array bounds exceeded"},
#endif
    {"float division", divide_float_by_zero, machine_need::float_traps, false, fpe::divide_by_zero,
     system_trap_error, "floating point divide by zero"},
    {"float division, all traps", divide_float_by_zero, machine_need::float_traps, false, fpe::all,
     system_trap_error, "floating point divide by zero"},
    {"float overflow", overflow_float, machine_need::float_traps, false, fpe::overflow,
     system_trap_error,
     "exponent of a floating-point operation is greater than the magnitude allowed by the "
     "corresponding type"},
    {"float overflow, system errors caught", overflow_float, machine_need::float_traps, true,
     fpe::overflow, system_trap_error,
     "exponent of a floating-point operation is greater than the magnitude allowed by the "
     "corresponding type"},
    {"float underflow", underflow_float, machine_need::float_traps, false, fpe::underflow,
     system_trap_error,
     "exponent of a floating-point operation is less than the magnitude allowed by the "
     "corresponding type"},
    {"inexact", inexact_float, machine_need::float_traps, false, fpe::inexact, system_trap_error,
     "result of a floating-point operation cannot be represented exactly"},
    {"inexact, system errors caught", inexact_float, machine_need::float_traps, true, fpe::inexact,
     system_trap_error, "result of a floating-point operation cannot be represented exactly"},
    {"invalid", invalid_float, machine_need::float_traps, false, fpe::invalid, system_trap_error,
     "floating point error"},
    {"invalid, all traps", invalid_float, machine_need::float_traps, false, fpe::all,
     system_trap_error, "floating point error"},
    {"denormal", denormal_float, machine_need::float_traps, false, fpe::denormal, system_trap_error,
     "operand of floating point operation is denormal"},
    {"denormal, system errors caught", denormal_float, machine_need::float_traps, true,
     fpe::denormal, system_trap_error, "operand of floating point operation is denormal"},
    {"x87 stack", overflow_x87_stack, machine_need::float_traps, true, fpe::invalid,
     system_trap_error,
     "stack overflowed or underflowed as the result of a floating-point operation"},
    {"illegal instruction", illegal_instruction, machine_need::nothing, true, 0,
     fatal_system_trap_error, "illegal instruction"},
    {"privileged instruction", privileged_instruction, machine_need::nothing, true, 0,
     fatal_system_trap_error,
     "tried to execute an instruction whose operation is not allowed in the current machine "
     "mode"},
    {"breakpoint", breakpoint, machine_need::nothing, true, 0, system_trap_error,
     "breakpoint encountered"},
    {"single step, an unrecognised code", single_step, machine_need::trap_records, true, 0,
     system_trap_error, "unrecognized exception. Id: 0x80000004"},
    {"page past the end of a file", read_past_end_of_mapped_file,
     machine_need::pages_past_end_of_file, true, 0, fatal_system_trap_error,
     "access to a memory page that is not present"},
};

}  // namespace

// The span takes its length from the array, so rows that depend on the architecture need no
// separate count.
const std::span<const fault_case> fault_cases = fault_table;

}  // namespace veltra::test
