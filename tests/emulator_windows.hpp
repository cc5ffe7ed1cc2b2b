// What the machine that runs a Windows test program can do, for the few tests that need more
// than any machine offers: the Windows counterpart of emulator.hpp. 32-bit Wine runs under the
// i386 user-mode emulator on a kernel without the 32-bit system-call interface (scripts/setup
// prepares it there); the emulator raises no floating-point traps, reports a page fault without
// its execute bit and into and bound as general protection faults, keeps no floating-point
// controls a handler sets in the context it resumes, and reserves the whole 32-bit address space,
// so that the system reads addresses above the program's as zeros. 32-bit Wine itself begins a
// stack walk a frame above its caller. Each capability is found out by trying it once, so that
// every machine that has it, emulated or not, runs the tests that need it.
#ifndef VELTRA_TESTS_EMULATOR_WINDOWS_HPP
#define VELTRA_TESTS_EMULATOR_WINDOWS_HPP

#include <windows.h>
// excpt.h's name for a function of Microsoft's compiler, a member's name here.
#undef exception_code

#include <cstdint>
#include <cstring>

#include "platform/platform.hpp"

namespace veltra::tests {

// The record of the exception `body` raises in a region that takes every exception; code 0
// when it raises none. The floating-point controls are put back afterwards.
inline platform::exception_record record_raised_by(void (*body)(void*)) {
    platform::exception_record seen = {};
    unsigned mxcsr;
    unsigned short control;
    __asm__ volatile("stmxcsr %0\n fnstcw %1" : "=m"(mxcsr), "=m"(control));
    platform::run_guarded(
        body, nullptr,
        [](void* context, const platform::exception_record& record) noexcept {
            *static_cast<platform::exception_record*>(context) = record;
            return platform::exception_execute_handler;
        },
        &seen);
    __asm__ volatile("fnclex\n fldcw %1\n ldmxcsr %0" ::"m"(mxcsr), "m"(control));
    return seen;
}

// An unmasked floating-point division by zero traps.
inline bool float_traps_raised() {
    static const bool raised = record_raised_by([](void*) {
                                   const unsigned divide_by_zero_unmasked = 0x1F80 & ~0x200u;
                                   __asm__ volatile("ldmxcsr %0" ::"m"(divide_by_zero_unmasked));
                                   volatile double zero = 0.0;
                                   volatile double quotient = 1.0 / zero;
                                   (void)quotient;
                               }).exception_code == platform::exception_flt_divide_by_zero;
    return raised;
}

// A page fault on executing a page of data reports the execute access (8).
inline bool execute_access_reported() {
    static const bool reported = [] {
        static void* data = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        const platform::exception_record record =
            record_raised_by([](void*) { reinterpret_cast<void (*)()>(data)(); });
        VirtualFree(data, 0, MEM_RELEASE);
        return record.exception_code == platform::exception_access_violation &&
               record.exception_information[0] == 8;
    }();
    return reported;
}

#if !defined(__x86_64__)
// into after an overflow and bound past its bounds raise their own exceptions, not a general
// protection fault's access violation.
inline bool overflow_and_bound_told_apart() {
    static const bool told =
        record_raised_by([](void*) {
            __asm__ volatile("movl $0x7fffffff, %%eax\n addl $1, %%eax\n into" ::: "eax", "cc");
        }).exception_code == platform::exception_int_overflow &&
        record_raised_by([](void*) {
            static const int bounds[2] = {0, 9};
            __asm__ volatile("bound %0, %1" ::"r"(10), "m"(bounds));
        }).exception_code == platform::exception_array_bounds_exceeded;
    return told;
}
#endif

namespace detail {

inline constexpr unsigned mxcsr_changed = 0x1F80 & ~0x200u;  // divide by zero unmasked

// Resumes a ud2 past it, with the changed controls.
inline LONG WINAPI resume_with_changed_controls(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ILLEGAL_INSTRUCTION)
        return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT& context = *pointers->ContextRecord;
#if defined(__x86_64__)
    context.Rip += 2;
    context.MxCsr = mxcsr_changed;
    context.FltSave.MxCsr = mxcsr_changed;
#else
    constexpr std::size_t fxsave_mxcsr = 24;
    context.Eip += 2;
    std::memcpy(context.ExtendedRegisters + fxsave_mxcsr, &mxcsr_changed, sizeof mxcsr_changed);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace detail

// A handler that changes the floating-point controls in the context it resumes changes the
// thread's.
inline bool resumed_float_controls_kept() {
    static const bool kept = [] {
        PVOID handler = AddVectoredExceptionHandler(1, detail::resume_with_changed_controls);
        unsigned before, after;
        __asm__ volatile("stmxcsr %0\n ud2\n stmxcsr %1" : "=m"(before), "=m"(after));
        __asm__ volatile("ldmxcsr %0" ::"m"(before));
        RemoveVectoredExceptionHandler(handler);
        return after == detail::mxcsr_changed;
    }();
    return kept;
}

// The system's read of an address above the process's address space fails (the emulator
// reserves the whole 32-bit space for its program, and Wine's server reads that as zeros).
inline bool reads_beyond_user_space_fail() {
    static const bool fail = [] {
        const auto top = static_cast<std::uintptr_t>(-128);
        int word;
        SIZE_T read = 0;
        return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(top), &word,
                                 sizeof word, &read) == FALSE;
    }();
    return fail;
}

namespace detail {

[[gnu::noinline]] inline bool walk_starts_at_the_caller() {
    void* frames[2] = {};
    const USHORT count = RtlCaptureStackBackTrace(0, 2, frames, nullptr);
    asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
    return count == 2 && frames[1] == __builtin_return_address(0);
}

}  // namespace detail

// The system's stack walk reports first the return address into its caller (32-bit Wine's
// starts a frame higher: its RtlCaptureContext gives the context of its caller's caller).
inline bool stack_walk_starts_at_the_caller() {
    static const bool starts = detail::walk_starts_at_the_caller();
    return starts;
}

}  // namespace veltra::tests

#endif  // VELTRA_TESTS_EMULATOR_WINDOWS_HPP
