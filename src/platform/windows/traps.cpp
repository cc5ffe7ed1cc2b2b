// Structured exceptions on Windows: each region is a frame-based handler of run_guarded's own
// frame (region_frame.hpp), which offers the exceptions reaching it to the region's filter and,
// for the handled path, rewrites the record's context so that the thread leaves the system's
// dispatch into a landing function, which jumps back to run_guarded without unwinding the frames
// in between.
#include <malloc.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/detail/exception_globals.hpp"
#include "platform/detail/float_exception_code.hpp"
#include "platform/detail/floating_point_units.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/platform.hpp"
#include "platform/signed_division.hpp"
#include "platform/windows/region_frame.hpp"

namespace veltra::platform {
namespace {

// The codes a filter is offered: the processor's faults and traps. Everything else reaching a
// region's frame (C++ throws, debug output, thread naming, the system's own notifications)
// passes.
constexpr std::uint32_t offered_codes[] = {
    exception_access_violation,      exception_in_page_error,
    exception_illegal_instruction,   exception_noncontinuable_exception,
    exception_array_bounds_exceeded, exception_flt_denormal_operand,
    exception_flt_divide_by_zero,    exception_flt_inexact_result,
    exception_flt_invalid_operation, exception_flt_overflow,
    exception_flt_stack_check,       exception_flt_underflow,
    exception_int_divide_by_zero,    exception_int_overflow,
    exception_priv_instruction,      exception_stack_overflow,
    status_float_multiple_faults,    status_float_multiple_traps,
    exception_datatype_misalignment, exception_breakpoint,
    exception_single_step,
};

// Room for the filters (which may start a debugger) after a stack overflow.
constexpr ULONG stack_guarantee = 64 * 1024;
// The landing function's stack starts this far below run_guarded's stack pointer.
constexpr std::uintptr_t landing_gap = 256;

// EFLAGS: the trap (single-step) and alignment-check flags, which the landing must not inherit.
constexpr DWORD trap_flag = 0x100;
constexpr DWORD alignment_check_flag = 0x40000;

// x87 status word bits: the six exceptions, stack fault, error summary, busy.
constexpr unsigned x87_exceptions = 0x3F;
constexpr unsigned x87_status_cleared = 0x80FF;
// MXCSR with all six masks and nothing pending (its value at thread start).
constexpr unsigned mxcsr_all_masked = 0x1F80;
#if !defined(__x86_64__)
// The x87 tag word of an empty stack, in the full format of the 32-bit context's save area, and
// where the processor's own (fxsave) image in the extended registers keeps its words and MXCSR.
constexpr DWORD x87_tags_empty = 0xFFFF;
constexpr std::size_t fxsave_control = 0, fxsave_status = 2, fxsave_tags = 4, fxsave_mxcsr = 24;
#endif

using detail::guard_frame;

// Process-wide, set once at the first region: the slot of each thread's innermost region. Freed
// when the DLL unloads, so that a module loaded and unloaded again leaks nothing (at the
// process's exit, regions still open decline from then on).
struct process_guard_state {
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    DWORD slot = TLS_OUT_OF_INDEXES;
    ~process_guard_state() {
        if (slot != TLS_OUT_OF_INDEXES)
            ::TlsFree(slot);
    }
};
process_guard_state process_state;

guard_frame* innermost_region() noexcept {
    return static_cast<guard_frame*>(::TlsGetValue(process_state.slot));
}
void set_innermost_region(guard_frame* frame) noexcept {
    ::TlsSetValue(process_state.slot, frame);
}

// ---- the exception handler: everything in this section is safe inside the dispatch -----------

bool is_offered(std::uint32_t code) noexcept {
    for (const std::uint32_t offered : offered_codes)
        if (code == offered)
            return true;
    return false;
}

// Whether `frame` is one of the thread's open regions: those linked from the innermost. The
// regions a filter opens are a chain of their own, so a frame reached by an exception raised in
// a filter, outside the filter's own regions, is not.
bool is_open(const guard_frame& frame, const guard_frame* innermost) noexcept {
    for (const guard_frame* open = innermost; open != nullptr; open = open->outer)
        if (open == &frame)
            return true;
    return false;
}

void general_registers_of(const CONTEXT& context, detail::general_registers& registers) noexcept {
#if defined(__x86_64__)
    const DWORD64 saved[] = {context.Rax, context.Rcx, context.Rdx, context.Rbx,
                             context.Rsp, context.Rbp, context.Rsi, context.Rdi,
                             context.R8,  context.R9,  context.R10, context.R11,
                             context.R12, context.R13, context.R14, context.R15};
#else
    const DWORD saved[] = {context.Eax, context.Ecx, context.Edx, context.Ebx,
                           context.Esp, context.Ebp, context.Esi, context.Edi};
#endif
    for (int i = 0; i < detail::general_register_count; ++i)
        registers[i] = static_cast<std::uintptr_t>(saved[i]);
}

// The floating-point state of the context.
detail::float_state float_state_of(const CONTEXT& context) noexcept {
    detail::float_state state = {};
#if defined(__x86_64__)
    state.x87_control = context.FltSave.ControlWord;
    state.x87_status = context.FltSave.StatusWord;
    state.mxcsr = context.MxCsr;
#else
    state.x87_control = context.FloatSave.ControlWord & 0xFFFF;
    state.x87_status = context.FloatSave.StatusWord & 0xFFFF;
    if ((context.ContextFlags & CONTEXT_EXTENDED_REGISTERS) == CONTEXT_EXTENDED_REGISTERS)
        std::memcpy(&state.mxcsr, context.ExtendedRegisters + fxsave_mxcsr, sizeof state.mxcsr);
#endif
    return state;
}

bool is_float_code(std::uint32_t code) noexcept {
    return (code >= exception_flt_denormal_operand && code <= exception_flt_underflow) ||
           code == status_float_multiple_faults || code == status_float_multiple_traps;
}

exception_record record_of(const EXCEPTION_RECORD& system, const CONTEXT& context) noexcept {
    exception_record record = {};
    record.exception_code = system.ExceptionCode;
    record.number_parameters = system.NumberParameters < 2 ? system.NumberParameters : 2;
    for (std::uint32_t i = 0; i < record.number_parameters; ++i)
        record.exception_information[i] = system.ExceptionInformation[i];
    if (record.exception_code == exception_int_divide_by_zero) {
        // The same divide error for a zero divisor and for a quotient that does not fit; Wine
        // reports both as a division by zero. A division that cannot be decoded keeps that.
        detail::general_registers registers;
        general_registers_of(context, registers);
        const std::optional<std::uint64_t> divisor = detail::faulting_divisor(
            static_cast<const unsigned char*>(system.ExceptionAddress), registers);
        if (divisor.value_or(0) != 0)
            record.exception_code = exception_int_overflow;
    } else if (is_float_code(record.exception_code)) {
        record.exception_code =
            detail::float_exception_code(record.exception_code, float_state_of(context));
    }
    return record;
}

// The landing of the handled path. It runs on the deciding region's stack, below run_guarded's
// frame, and jumps to that run_guarded; realigned, since the context sets its stack directly.
[[noreturn, gnu::noinline, gnu::force_align_arg_pointer]] void land_in_region() {
    guard_frame& frame = *innermost_region();
    detail::restore_handler_list(frame);
    __builtin_longjmp(frame.resume, 1);
}

// Makes the context resume in land_in_region, with the floating-point exceptions masked and
// cleared, so that nothing pending traps again before run_guarded puts its environment back.
void resume_in_landing(CONTEXT& context, const guard_frame& frame) noexcept {
#if defined(__x86_64__)
    context.Rip = reinterpret_cast<DWORD64>(&land_in_region);
    context.Rsp = frame.landing_stack;
    context.MxCsr = mxcsr_all_masked;
    context.FltSave.MxCsr = mxcsr_all_masked;
    context.FltSave.ControlWord |= x87_exceptions;
    context.FltSave.StatusWord &= static_cast<WORD>(~x87_status_cleared);
    context.FltSave.TagWord = 0;  // the abridged format: every register empty
#else
    context.Eip = reinterpret_cast<DWORD>(&land_in_region);
    context.Esp = frame.landing_stack;
    context.FloatSave.ControlWord |= x87_exceptions;
    context.FloatSave.StatusWord &= ~x87_status_cleared;
    context.FloatSave.TagWord = x87_tags_empty;
    if ((context.ContextFlags & CONTEXT_EXTENDED_REGISTERS) == CONTEXT_EXTENDED_REGISTERS) {
        unsigned char* image = context.ExtendedRegisters;
        std::uint16_t control, status;
        std::memcpy(&control, image + fxsave_control, sizeof control);
        std::memcpy(&status, image + fxsave_status, sizeof status);
        control = static_cast<std::uint16_t>(control | x87_exceptions);
        status = static_cast<std::uint16_t>(status & ~x87_status_cleared);
        std::memcpy(image + fxsave_control, &control, sizeof control);
        std::memcpy(image + fxsave_status, &status, sizeof status);
        image[fxsave_tags] = 0;
        const std::uint32_t mxcsr = mxcsr_all_masked;
        std::memcpy(image + fxsave_mxcsr, &mxcsr, sizeof mxcsr);
    }
#endif
    context.EFlags &= ~(trap_flag | alignment_check_flag);
}

// The system resumes a breakpoint at its int3; continuing goes past it, as on Linux.
void step_over_breakpoint(const EXCEPTION_RECORD& system, CONTEXT& context) noexcept {
    constexpr unsigned char int3 = 0xCC;
    if (system.ExceptionCode != exception_breakpoint)
        return;
#if defined(__x86_64__)
    DWORD64& instruction = context.Rip;
#else
    DWORD& instruction = context.Eip;
#endif
    if (*reinterpret_cast<const unsigned char*>(instruction) == int3)
        ++instruction;
}

// What the region of `frame` makes of an exception reaching its frame.
EXCEPTION_DISPOSITION decision_of(EXCEPTION_RECORD& system, CONTEXT& context,
                                  guard_frame& frame) noexcept {
    guard_frame* const innermost = innermost_region();
    if (!is_open(frame, innermost))
        return ExceptionContinueSearch;
    if ((system.ExceptionFlags & EXCEPTION_UNWIND) != 0) {
        // A handler further out unwinds the frame: the region closes with it.
        set_innermost_region(frame.outer);
        return ExceptionContinueSearch;
    }
    if (!is_offered(system.ExceptionCode))
        return ExceptionContinueSearch;
    const exception_record record = record_of(system, context);
    // An exception in the filter, outside the filter's own regions, goes past every region.
    set_innermost_region(nullptr);
    const int chosen = frame.filter(frame.filter_context, record);
    if (chosen == exception_execute_handler) {
        // The landing reads the deciding region from the slot; the regions inside it are closed.
        set_innermost_region(&frame);
        frame.handled_code = record.exception_code;
        resume_in_landing(context, frame);
        // The landing is not the faulting code going on: a noncontinuable exception lands too.
        system.ExceptionFlags &= ~static_cast<DWORD>(EXCEPTION_NONCONTINUABLE);
        return ExceptionContinueExecution;
    }
    set_innermost_region(innermost);
    if (chosen == exception_continue_execution) {
        step_over_breakpoint(system, context);
        return ExceptionContinueExecution;
    }
    return ExceptionContinueSearch;
}

}  // namespace

namespace detail {

EXCEPTION_DISPOSITION offer_to_region(EXCEPTION_RECORD& system, CONTEXT& context,
                                      guard_frame& frame) noexcept {
    // Every exception passing the frame comes here; the slot's functions set the last error.
    const DWORD saved_error = ::GetLastError();
    const EXCEPTION_DISPOSITION disposition = decision_of(system, context, frame);
    ::SetLastError(saved_error);
    return disposition;
}

}  // namespace detail

namespace {

// ---- opening the regions of a thread -----------------------------------------------------------

BOOL CALLBACK allocate_slot(INIT_ONCE*, void*, void**) {
    process_state.slot = ::TlsAlloc();
    return process_state.slot != TLS_OUT_OF_INDEXES;
}

// Links a frame as the thread's innermost region and unlinks it on every way out.
class region_scope {
  public:
    explicit region_scope(guard_frame& frame) noexcept : frame_(frame) {
        set_innermost_region(&frame_);
    }
    ~region_scope() { set_innermost_region(frame_.outer); }
    region_scope(const region_scope&) = delete;
    region_scope& operator=(const region_scope&) = delete;

  private:
    guard_frame& frame_;
};

std::uintptr_t stack_pointer() noexcept {
    std::uintptr_t pointer;
#if defined(__x86_64__)
    __asm__ volatile("mov %%rsp, %0" : "=r"(pointer));
#else
    __asm__ volatile("mov %%esp, %0" : "=r"(pointer));
#endif
    return pointer;
}

// Room for the filters after a stack overflow; without it they run in what is left. Wine commits
// a thread's whole stack with one guard page at its bottom, where it raises the overflow with
// that page's room alone, whatever the guarantee: _resetstkoflw puts a guard page below the
// stack pointer, so that the stack grows into it page by page and overflows with the
// guarantee's room (Windows grows its stacks so already). Not near the bottom, where that guard
// page would be inside the guarantee, as in a filter running after an overflow.
void guarantee_stack_room() noexcept {
    ULONG guarantee = stack_guarantee;
    ::SetThreadStackGuarantee(&guarantee);
    MEMORY_BASIC_INFORMATION stack = {};
    if (::VirtualQuery(&stack, &stack, sizeof stack) != 0 &&
        stack_pointer() - reinterpret_cast<std::uintptr_t>(stack.AllocationBase) >
            2 * stack_guarantee)
        ::_resetstkoflw();
}

}  // namespace

guarded_result run_guarded(void (*body)(void*), void* body_context, exception_filter filter,
                           void* filter_context) {
    if (detail::injected_with_errno(operation::run_guarded))
        return guarded_result::failed;
    if (!::InitOnceExecuteOnce(&process_state.once, &allocate_slot, nullptr, nullptr)) {
        errno = ENOMEM;
        return guarded_result::failed;
    }
    guard_frame frame = {};
    frame.filter = filter;
    frame.filter_context = filter_context;
    frame.outer = innermost_region();
    if (frame.outer == nullptr)
        guarantee_stack_room();
    // As if land_in_region had been called: the return address's slot below an aligned stack.
    frame.landing_stack = ((stack_pointer() - landing_gap) & ~std::uintptr_t{15}) - sizeof(void*);
    const detail::unit_state units = detail::save_units();
    const detail::cxa_eh_globals exceptions = detail::exception_globals();
    region_scope scope(frame);
    if (__builtin_setjmp(frame.resume) != 0) {
        // Back from the landing, with the floating-point exceptions masked and whatever the C++
        // run-time was doing in between abandoned.
        if (frame.handled_code == exception_stack_overflow)
            ::_resetstkoflw();
        detail::restore_units(units);
        detail::exception_globals() = exceptions;
        return guarded_result::handled;
    }
    detail::run_in_region_frame(body, body_context, frame);
    return guarded_result::returned;
}

int unhandled_exception_filter(const exception_record&) noexcept {
    return ::IsDebuggerPresent() ? exception_continue_search : exception_execute_handler;
}

}  // namespace veltra::platform
