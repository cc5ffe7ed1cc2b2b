// Structured exceptions: the processor's and the system's exceptions of the calling thread, each
// with its exception code and record, offered to the exception filters of the thread's guarded
// regions (RaiseException is not offered). Only the codes declared below reach a filter; every
// other exception (a thrown C++ exception, debug output, thread naming, ...) passes the regions
// untouched. The system delivers them itself on Windows; linux/traps.cpp says how signals become
// these records on Linux.
//
// run_guarded opens a region on the calling thread and runs `body` in it. An exception raised on
// a thread with open regions is offered to their filters, innermost first; the filter's decision:
//   exception_execute_handler: control returns to that region's run_guarded, which returns
//     guarded_result::handled; the frames in between are abandoned without running their
//     destructors, and the regions opened inside it are closed;
//   exception_continue_execution: the thread resumes at the faulting instruction, which repeats
//     (a breakpoint's does not);
//   exception_continue_search: the next outer region is asked; when none is left, the exception
//     goes to what the process had without the regions (its own handlers, or the system's
//     handling, which ends the process).
// An exception on a thread without open regions, or raised inside a filter outside the filter's
// own regions, goes to that handling directly. A stack overflow is reported too, the second one
// in the same thread as well.
//
// On the handled path the floating-point environment and the C++ run-time's record of caught and
// uncaught exceptions are put back as they were when the region opened (exceptions abandoned in
// between are leaked, never destroyed). Leaving a region other than by returning, throwing or the
// handled path (a longjmp out of `body`) is not supported.
//
// Where a region may be opened: inside another region of the same thread and in a filter,
// always. Opening a thread's first region may allocate (Linux); see linux/traps.cpp for the
// rule of signal handlers there.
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
// The code of a C++ exception thrown by code of Microsoft's compiler; never offered to a filter.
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

// A filter runs inside the system's exception dispatch on the faulting thread (on Linux in a
// signal handler): it must be signal-safe. `context` is the one given to run_guarded.
using exception_filter = int (*)(void* context, const exception_record& record) noexcept;

enum class guarded_result { returned, handled, failed };

// run_guarded: runs body(body_context) in a region filtered by filter(filter_context, ...).
// Returns returned when `body` returned, handled when a filter of this region chose to run
// the handler, failed (errno set; on Linux ENOMEM when the alternate stack cannot be
// allocated, EINVAL for a first region opened by a handler on an alternate stack; on Windows
// ENOMEM when the per-thread slot cannot be had) when the region could not be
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
