// Structured exceptions (the platform's exception filters and handlers; RaiseException is not
// offered). On Linux a structured exception is the signal of a hardware or system fault in the
// calling thread, turned into an exception record by the layer:
//   SIGSEGV  access violation (parameters: 0 read, 1 write, 8 instruction fetch; the address),
//            or stack overflow when the address lies in the guard zone below the thread's stack;
//            a trap without an address is integer overflow (into), array bounds exceeded
//            (bound), or for a general-protection fault a privileged instruction when the
//            faulting instruction is one (hlt, cli, sti, in, out, ins, outs, and the system
//            instructions of the 0F page), otherwise an access violation without parameters
//   SIGBUS   data-type misalignment (BUS_ADRALN), otherwise in-page error (read/write, address)
//   SIGILL   privileged instruction (ILL_PRVOPC, ILL_PRVREG), otherwise illegal instruction
//   SIGFPE   by si_code: integer divide by zero (integer overflow when the faulting div or
//            idiv has a divisor other than 0: x86 raises one divide error for a zero divisor
//            and for a quotient that does not fit), integer overflow, and the floating-point
//            codes; underflow becomes denormal operand when only the denormal flag is
//            pending, invalid operation becomes floating-point stack check when the x87 stack
//            faulted
//   SIGTRAP  single step (TRAP_TRACE, TRAP_HWBKPT), otherwise breakpoint
// Signals sent by a process (kill, raise, sigqueue) are not faults and are never filtered.
//
// run_guarded opens a region on the calling thread and runs `body` in it. When a fault occurs
// on a thread with open regions, the signal handler asks the filters of the thread's regions,
// innermost first, on an alternate signal stack (so a stack overflow is reported too):
//   exception_execute_handler: the handler leaves by siglongjmp for that region's run_guarded,
//     which returns guarded_result::handled; the frames in between are abandoned without
//     destructors and the regions opened inside it are closed;
//   exception_continue_execution: the handler returns; a fault repeats its instruction;
//   exception_continue_search: the next outer region is asked; when none is left, the fault goes
//     to what the process had before the first region opened: its handler is called, or the
//     default action (ending the process by the signal) or ignoring takes place.
// A fault on a thread without open regions goes to that previous disposition directly.
//
// While any thread has a region open, the layer's handler is installed for the five signals;
// when the last region in the process closes, the previous dispositions are put back. The first
// region of a thread unblocks the five signals and installs the thread's alternate stack
// (allocated once per thread, released when the thread ends); closing it restores the thread's
// signal mask and its previous alternate stack.
//
// Where a region may be opened: opening a thread's first region (none of its regions open) is
// not signal-safe: it allocates (the alternate stack, and the thread's record that releases it)
// and reads the bounds of the thread's stack from the system. Opening and closing a region
// inside another one of the same thread is signal-safe. So a signal handler may open a region
// only on a thread that has one open: in a filter, or in a handler that interrupted a body. A
// first region that a handler running on an alternate signal stack tries to open fails with
// EINVAL; elsewhere the layer cannot tell a handler, and the rule is the caller's to keep. On the
// handled path the floating-point environment and the C++ run-time's record of caught and uncaught
// exceptions are put back as they were when the region opened (exceptions abandoned in between are
// leaked, never destroyed). Leaving a region other than by returning, throwing or the handled path
// (a longjmp out of `body`) is not supported.
#ifndef VELTRA_PLATFORM_TRAPS_HPP
#define VELTRA_PLATFORM_TRAPS_HPP

#include <cstdint>

#include "platform/api.hpp"

namespace veltra::platform {

inline constexpr std::uint32_t exception_access_violation = 0xC0000005;
inline constexpr std::uint32_t exception_in_page_error = 0xC0000006;
inline constexpr std::uint32_t exception_illegal_instruction = 0xC000001D;
inline constexpr std::uint32_t exception_noncontinuable_exception = 0xC0000025;
inline constexpr std::uint32_t exception_array_bounds_exceeded = 0xC000008C;
inline constexpr std::uint32_t exception_flt_denormal_operand = 0xC000008D;
inline constexpr std::uint32_t exception_flt_divide_by_zero = 0xC000008E;
inline constexpr std::uint32_t exception_flt_inexact_result = 0xC000008F;
inline constexpr std::uint32_t exception_flt_invalid_operation = 0xC0000090;
inline constexpr std::uint32_t exception_flt_overflow = 0xC0000091;
inline constexpr std::uint32_t exception_flt_stack_check = 0xC0000092;
inline constexpr std::uint32_t exception_flt_underflow = 0xC0000093;
inline constexpr std::uint32_t exception_int_divide_by_zero = 0xC0000094;
inline constexpr std::uint32_t exception_int_overflow = 0xC0000095;
inline constexpr std::uint32_t exception_priv_instruction = 0xC0000096;
inline constexpr std::uint32_t exception_stack_overflow = 0xC00000FD;
inline constexpr std::uint32_t status_float_multiple_faults = 0xC00002B4;
inline constexpr std::uint32_t status_float_multiple_traps = 0xC00002B5;
inline constexpr std::uint32_t exception_datatype_misalignment = 0x80000002;
inline constexpr std::uint32_t exception_breakpoint = 0x80000003;
inline constexpr std::uint32_t exception_single_step = 0x80000004;
// The code of a thrown C++ exception on the original platform; never produced by this layer.
inline constexpr std::uint32_t exception_cpp_exception = 0xE06D7363;

// The part of an exception record the libraries read: the code and the first two parameters.
struct exception_record {
    std::uint32_t exception_code;
    std::uint32_t number_parameters;
    std::uintptr_t exception_information[2];
};

// Filter decisions.
inline constexpr int exception_continue_execution = -1;
inline constexpr int exception_continue_search = 0;
inline constexpr int exception_execute_handler = 1;

// A filter runs inside the signal handler, on the faulting thread, with the five signals
// blocked: it must be signal-safe. `context` is the one given to run_guarded.
using exception_filter = int (*)(void* context, const exception_record& record) noexcept;

enum class guarded_result { returned, handled, failed };

// run_guarded: runs body(body_context) in a region filtered by filter(filter_context, ...).
// Returns returned when `body` returned, handled when a filter of this region chose to run
// the handler, failed (errno set: ENOMEM when the alternate stack cannot be allocated, EINVAL
// for a first region opened by a handler on an alternate stack) when the region could not be
// opened; `body` has not run then. Signal-safe inside another region of the thread only. An
// exception thrown by `body` passes through unchanged after the region is closed.
VELTRA_PLATFORM_API guarded_result run_guarded(void (*body)(void*), void* body_context,
                                               exception_filter filter, void* filter_context);

// unhandled_exception_filter: the system's own decision for an unhandled exception: continue
// the search when a debugger is attached (it gets the exception), otherwise run the handler
// (the exception counts as dealt with). Signal-safe.
VELTRA_PLATFORM_API int unhandled_exception_filter(const exception_record& record) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_TRAPS_HPP
