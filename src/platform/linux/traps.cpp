// Structured exceptions on Linux: the signals of hardware and system faults become exception
// records, the filters of the thread's guarded regions decide, and the handler either leaves by
// siglongjmp for the deciding region, resumes the faulting thread, or hands the fault to what
// the process had before.
//
// A structured exception is the signal of a fault in the calling thread:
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
// The filters run in the signal handler, on an alternate signal stack (so that a stack overflow
// is reported too), with the five signals blocked. exception_execute_handler leaves by
// siglongjmp; exception_continue_execution returns from the handler; a fault no region takes
// goes to the disposition the process had before the first region opened: its handler is
// called, or the default action (ending the process by the signal) or ignoring takes place.
//
// While any thread has a region open, the layer's handler is installed for the five signals;
// when the last region in the process closes, the previous dispositions are put back. The first
// region of a thread unblocks the five signals and installs the thread's alternate stack
// (allocated once per thread, released when the thread ends); closing it restores the thread's
// signal mask and its previous alternate stack.
//
// Opening a thread's first region (none of its regions open) is not signal-safe: it allocates
// (the alternate stack, and the thread's record that releases it) and reads the bounds of the
// thread's stack from the system. Opening and closing a region inside another one of the same
// thread is signal-safe. So a signal handler may open a region only on a thread that has one
// open: in a filter, or in a handler that interrupted a body. A first region that a handler
// running on an alternate signal stack tries to open fails with EINVAL; elsewhere the layer
// cannot tell a handler, and the rule is the caller's to keep.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/detail/exception_globals.hpp"
#include "platform/detail/floating_point_units.hpp"
#include "platform/platform.hpp"
#include "platform/signed_division.hpp"
#include "platform/spin_lock.hpp"

namespace veltra::platform {
namespace {

constexpr int handled_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr int handled_signal_count = sizeof handled_signals / sizeof handled_signals[0];

// The alternate stack: room for the filters (which may start a debugger) above a guard page.
constexpr std::size_t alternate_stack_minimum = 128 * 1024;
// Faults this far below the lowest address of a thread's stack count as a stack overflow: a
// function's first access to its frame can land well below the guard page.
constexpr std::uintptr_t stack_guard_span = 1024 * 1024;

// Access kinds of an access violation's first parameter.
constexpr std::uintptr_t access_read = 0;
constexpr std::uintptr_t access_write = 1;
constexpr std::uintptr_t access_execute = 8;

// Page-fault error code bits (x86).
constexpr unsigned long page_fault_write = 0x2;
constexpr unsigned long page_fault_instruction_fetch = 0x10;

// Trap numbers (x86) of faults that Linux sends, like a general-protection fault, as a SIGSEGV
// without an address.
constexpr greg_t trap_overflow = 4;     // into
constexpr greg_t trap_bound_range = 5;  // bound

// EFLAGS alignment-check flag.
constexpr unsigned long alignment_check_flag = 0x40000;

struct guard_frame {
    sigjmp_buf resume;
    exception_filter filter;
    void* filter_context;
    guard_frame* outer;
};

// Per thread, read by the signal handler: plain data, constant-initialised, with the
// initial-exec model so that reading it never allocates.
struct thread_guard_state {
    guard_frame* volatile innermost;
    // Faults at [overflow_begin, overflow_end) are a stack overflow: the guard zone below the
    // thread's stack and its lowest page. Empty while the stack is unknown.
    std::uintptr_t overflow_begin;
    std::uintptr_t overflow_end;
    stack_t previous_stack;
    sigset_t previous_mask;
};
constinit thread_local thread_guard_state this_thread
    __attribute__((tls_model("initial-exec"))) = {};

// The thread's alternate stack, guard page first: mapped at the thread's first region, released
// when the thread ends.
struct alternate_stack {
    char* mapping = nullptr;
    std::size_t size = 0;
    ~alternate_stack() {
        if (mapping != nullptr)
            munmap(mapping, size);
    }
};
thread_local alternate_stack this_thread_stack;

// Process-wide: the dispositions in force before the first region opened. Written under the
// lock before the handler is installed; read by the handler only while it is installed.
struct process_guard_state {
    unsigned char lock = 0;  // the suite's spin lock: 0 free, 1 held
    unsigned open_threads = 0;
    struct sigaction previous[handled_signal_count] = {};
};
constinit process_guard_state process_state;

// Holds the process-wide lock with every signal blocked in this thread, so that no handler runs
// on a thread that holds it; other threads wait only for a few sigaction calls. Only the opening
// of a thread's first region and the closing of its last take it, which no handler does.
class process_lock_guard {
  public:
    process_lock_guard() noexcept {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &saved_mask_);
        spin_acquire<spin_only>(process_state.lock);
    }
    ~process_lock_guard() {
        spin_release(process_state.lock);
        pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    }
    process_lock_guard(const process_lock_guard&) = delete;
    process_lock_guard& operator=(const process_lock_guard&) = delete;

  private:
    sigset_t saved_mask_;
};

std::size_t page_size() noexcept {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// ---- the signal handler: everything in this section is signal-safe -----------------------------

void clear_alignment_check() noexcept {
#if defined(__x86_64__)
    __builtin_ia32_writeeflags_u64(__builtin_ia32_readeflags_u64() & ~alignment_check_flag);
#else
    __builtin_ia32_writeeflags_u32(__builtin_ia32_readeflags_u32() & ~alignment_check_flag);
#endif
}

int signal_index(int signal) noexcept {
    return static_cast<int>(
        std::find(handled_signals, handled_signals + handled_signal_count, signal) -
        handled_signals);
}

const unsigned char* instruction_pointer(const ucontext_t& context) noexcept {
#if defined(__x86_64__)
    return reinterpret_cast<const unsigned char*>(context.uc_mcontext.gregs[REG_RIP]);
#else
    return reinterpret_cast<const unsigned char*>(context.uc_mcontext.gregs[REG_EIP]);
#endif
}

void general_registers_of(const ucontext_t& context,
                          detail::general_registers& registers) noexcept {
    const greg_t* saved = context.uc_mcontext.gregs;
#if defined(__x86_64__)
    constexpr int order[] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                             REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                             REG_R12, REG_R13, REG_R14, REG_R15};
#else
    constexpr int order[] = {REG_EAX, REG_ECX, REG_EDX, REG_EBX,
                             REG_ESP, REG_EBP, REG_ESI, REG_EDI};
#endif
    for (int i = 0; i < detail::general_register_count; ++i)
        registers[i] = static_cast<std::uintptr_t>(saved[order[i]]);
}

unsigned long page_fault_error(const ucontext_t& context) noexcept {
    return static_cast<unsigned long>(context.uc_mcontext.gregs[REG_ERR]);
}

// True for the instructions that raise a general-protection fault in user mode because only
// the kernel may execute them.
bool is_privileged_instruction(const unsigned char* code) noexcept {
    constexpr int longest_instruction = 15;
    for (int i = 0; i < longest_instruction; ++i, ++code) {
        const unsigned char byte = *code;
        const bool prefix = byte == 0x66 || byte == 0x67 || byte == 0xF0 || byte == 0xF2 ||
                            byte == 0xF3 || byte == 0x2E || byte == 0x36 || byte == 0x3E ||
                            byte == 0x26 || byte == 0x64 || byte == 0x65;
#if defined(__x86_64__)
        if (prefix || (byte & 0xF0) == 0x40)  // REX
            continue;
#else
        if (prefix)
            continue;
#endif
        switch (byte) {
            case 0xF4:  // hlt
            case 0xFA:  // cli
            case 0xFB:  // sti
            case 0xE4:
            case 0xE5:
            case 0xE6:
            case 0xE7:  // in, out with an immediate port
            case 0xEC:
            case 0xED:
            case 0xEE:
            case 0xEF:  // in, out through dx
            case 0x6C:
            case 0x6D:
            case 0x6E:
            case 0x6F:  // ins, outs
                return true;
            case 0x0F:
                switch (code[1]) {
                    case 0x06:  // clts
                    case 0x08:  // invd
                    case 0x09:  // wbinvd
                    case 0x20:
                    case 0x21:
                    case 0x22:
                    case 0x23:  // mov to or from cr, dr
                    case 0x30:  // wrmsr
                    case 0x32:  // rdmsr
                        return true;
                    default:
                        return false;
                }
            default:
                return false;
        }
    }
    return false;
}

// The floating-point exceptions raised and not masked, in x87 bit order (IE DE ZE OE UE PE),
// from the state saved when the signal was delivered.
unsigned pending_float_exceptions(const ucontext_t& context, bool& x87_stack_fault) noexcept {
    x87_stack_fault = false;
    if (context.uc_mcontext.fpregs == nullptr)
        return 0;
#if defined(__x86_64__)
    const auto& state = *context.uc_mcontext.fpregs;
    const unsigned control = state.cwd, status = state.swd, mxcsr = state.mxcsr;
    const unsigned sse_pending = mxcsr & ~(mxcsr >> 7) & 0x3F;
#else
    const auto& state = *context.uc_mcontext.fpregs;
    const unsigned control = static_cast<unsigned>(state.cw);
    const unsigned status = static_cast<unsigned>(state.sw);
    // The kernel's 32-bit record goes on past glibc's declaration of it: after the x87 registers,
    // a magic half-word of 0 says that the SSE state follows, its MXCSR 136 bytes in. Arithmetic
    // is SSE2 in this build too, so its exceptions are read from there.
    constexpr std::size_t magic_offset = 110, mxcsr_offset = 136;
    const auto* record = reinterpret_cast<const unsigned char*>(&state);
    std::uint16_t magic;
    std::memcpy(&magic, record + magic_offset, sizeof magic);
    std::uint32_t mxcsr = 0;
    if (magic == 0)
        std::memcpy(&mxcsr, record + mxcsr_offset, sizeof mxcsr);
    const unsigned sse_pending = mxcsr & ~(mxcsr >> 7) & 0x3F;
#endif
    const unsigned x87_pending = status & ~control & 0x3F;
    x87_stack_fault = (status & 0x40) != 0 && (x87_pending & 0x01) != 0;
    return x87_pending | sse_pending;
}

std::uint32_t float_exception_code(int code, const ucontext_t& context) noexcept {
    bool x87_stack_fault = false;
    const unsigned pending = pending_float_exceptions(context, x87_stack_fault);
    switch (code) {
        case FPE_INTDIV: {
            // The same divide error for a zero divisor and for a quotient that does not fit:
            // with any other divisor, the quotient did not fit. A division that cannot be
            // decoded keeps the zero divisor's report.
            detail::general_registers registers;
            general_registers_of(context, registers);
            const std::optional<std::uint64_t> divisor =
                detail::faulting_divisor(instruction_pointer(context), registers);
            return divisor.value_or(0) != 0 ? exception_int_overflow : exception_int_divide_by_zero;
        }
        case FPE_INTOVF:
            return exception_int_overflow;
        case FPE_FLTDIV:
            return exception_flt_divide_by_zero;
        case FPE_FLTOVF:
            return exception_flt_overflow;
        case FPE_FLTUND:
            // The kernel reports a denormal operand as an underflow.
            return (pending & 0x02) != 0 && (pending & 0x10) == 0 ? exception_flt_denormal_operand
                                                                  : exception_flt_underflow;
        case FPE_FLTRES:
            return exception_flt_inexact_result;
        case FPE_FLTINV:
            return x87_stack_fault ? exception_flt_stack_check : exception_flt_invalid_operation;
        case FPE_FLTSUB:
            return exception_array_bounds_exceeded;
        default:
            return status_float_multiple_traps;
    }
}

bool in_stack_guard(std::uintptr_t address) noexcept {
    return address >= this_thread.overflow_begin && address < this_thread.overflow_end;
}

exception_record record_of(int signal, const siginfo_t& info, const ucontext_t& context) noexcept {
    exception_record record = {};
    const auto address = reinterpret_cast<std::uintptr_t>(info.si_addr);
    const unsigned long error = page_fault_error(context);
    const std::uintptr_t access = (error & page_fault_instruction_fetch) != 0 ? access_execute
                                  : (error & page_fault_write) != 0           ? access_write
                                                                              : access_read;
    switch (signal) {
        case SIGSEGV:
            if (info.si_code == SI_KERNEL) {  // a trap without an address
                const greg_t trap = context.uc_mcontext.gregs[REG_TRAPNO];
                record.exception_code = trap == trap_overflow      ? exception_int_overflow
                                        : trap == trap_bound_range ? exception_array_bounds_exceeded
                                        : is_privileged_instruction(instruction_pointer(context))
                                            ? exception_priv_instruction
                                            : exception_access_violation;
                return record;
            }
            record.exception_code =
                in_stack_guard(address) ? exception_stack_overflow : exception_access_violation;
            record.number_parameters = 2;
            record.exception_information[0] = access;
            record.exception_information[1] = address;
            return record;
        case SIGBUS:
            if (info.si_code == BUS_ADRALN) {
                record.exception_code = exception_datatype_misalignment;
                return record;
            }
            record.exception_code = exception_in_page_error;
            record.number_parameters = 2;
            record.exception_information[0] = access;
            record.exception_information[1] = address;
            return record;
        case SIGILL:
            record.exception_code = info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG
                                        ? exception_priv_instruction
                                        : exception_illegal_instruction;
            return record;
        case SIGFPE:
            record.exception_code = float_exception_code(info.si_code, context);
            return record;
        default:  // SIGTRAP
            record.exception_code = info.si_code == TRAP_TRACE || info.si_code == TRAP_HWBKPT
                                        ? exception_single_step
                                        : exception_breakpoint;
            return record;
    }
}

// Hands a fault no region took to the disposition the process had before the first region.
void pass_to_previous(int signal, siginfo_t* info, void* context) noexcept {
    const struct sigaction& previous = process_state.previous[signal_index(signal)];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // A faulting instruction repeats when the handler returns; a breakpoint or a sent signal
    // does not, so it is raised again, to be delivered once this handler has returned.
    const bool repeats = info->si_code > 0 && signal != SIGTRAP;
    if (previous.sa_handler == SIG_IGN && !repeats)
        return;
    // The default action; the kernel does not let a repeated fault be ignored either.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigaction(signal, &default_action, nullptr);
    if (!repeats)
        raise(signal);
}

// The handler realigns its stack: code built for SSE2 keeps 16-byte aligned values there, and not
// every deliverer of signals (a user-mode emulator, for one) enters a 32-bit handler aligned.
[[gnu::force_align_arg_pointer]] void on_fault(int signal, siginfo_t* info,
                                               void* context) noexcept {
    // A fault with alignment checking on leaves it on here; the handler and whatever runs after
    // a siglongjmp must not trip over it.
    clear_alignment_check();
    const int saved_errno = errno;
    if (info->si_code > 0) {  // raised by the kernel for this thread, not sent by a process
        const exception_record record =
            record_of(signal, *info, *static_cast<const ucontext_t*>(context));
        for (guard_frame* frame = this_thread.innermost; frame != nullptr; frame = frame->outer) {
            const int decision = frame->filter(frame->filter_context, record);
            if (decision == exception_execute_handler) {
                this_thread.innermost = frame;
                siglongjmp(frame->resume, 1);
            }
            if (decision == exception_continue_execution) {
                errno = saved_errno;
                return;
            }
        }
    }
    pass_to_previous(signal, info, context);
    errno = saved_errno;
}

// ---- opening and closing the regions of a thread ----------------------------------------------

bool allocate_alternate_stack(alternate_stack& stack) noexcept {
    const std::size_t page = page_size();
    const std::size_t usable = std::max<std::size_t>(
        alternate_stack_minimum, static_cast<std::size_t>(sysconf(_SC_SIGSTKSZ)));
    const std::size_t size = (usable + page - 1) / page * page + page;
    void* mapping =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return false;
    mprotect(mapping, page, PROT_NONE);  // guard page; without it the stack still works
    stack.mapping = static_cast<char*>(mapping);
    stack.size = size;
    return true;
}

void find_stack_guard(thread_guard_state& state) noexcept {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* address = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
        const auto low = reinterpret_cast<std::uintptr_t>(address);
        state.overflow_begin = low > stack_guard_span ? low - stack_guard_span : 0;
        state.overflow_end = low + page_size();
    }
    pthread_attr_destroy(&attributes);
}

void install_handlers() {
    const process_lock_guard hold;
    if (process_state.open_threads++ != 0)
        return;
    struct sigaction action = {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : handled_signals)
        sigaddset(&action.sa_mask, signal);
    for (int i = 0; i < handled_signal_count; ++i)
        sigaction(handled_signals[i], &action, &process_state.previous[i]);
}

void restore_handlers() {
    const process_lock_guard hold;
    if (--process_state.open_threads != 0)
        return;
    for (int i = 0; i < handled_signal_count; ++i)
        sigaction(handled_signals[i], &process_state.previous[i], nullptr);
}

// Not signal-safe (see traps.hpp): it allocates and reads the stack's bounds. Fails with EINVAL
// where it can tell that a signal handler called it, running on an alternate stack, and with
// ENOMEM when the alternate stack cannot be allocated.
bool open_first_region(thread_guard_state& state) {
    stack_t current = {};
    sigaltstack(nullptr, &current);
    if ((current.ss_flags & SS_ONSTACK) != 0) {
        errno = EINVAL;
        return false;
    }
    alternate_stack& stack = this_thread_stack;
    if (stack.mapping == nullptr && !allocate_alternate_stack(stack)) {
        errno = ENOMEM;
        return false;
    }
    if (state.overflow_end == 0)
        find_stack_guard(state);
    const std::size_t page = page_size();
    stack_t ours = {};
    ours.ss_sp = stack.mapping + page;
    ours.ss_size = stack.size - page;
    sigaltstack(&ours, &state.previous_stack);
    sigset_t faults;
    sigemptyset(&faults);
    for (int signal : handled_signals)
        sigaddset(&faults, signal);
    pthread_sigmask(SIG_UNBLOCK, &faults, &state.previous_mask);
    install_handlers();
    return true;
}

void close_last_region(thread_guard_state& state) {
    restore_handlers();
    sigaltstack(&state.previous_stack, nullptr);
    pthread_sigmask(SIG_SETMASK, &state.previous_mask, nullptr);
}

// Links a frame as the thread's innermost region and unlinks it on every way out.
class region_scope {
  public:
    region_scope(thread_guard_state& state, guard_frame& frame) noexcept
        : state_(state), frame_(frame) {
        state_.innermost = &frame_;
    }
    ~region_scope() {
        state_.innermost = frame_.outer;
        if (frame_.outer == nullptr)
            close_last_region(state_);
    }
    region_scope(const region_scope&) = delete;
    region_scope& operator=(const region_scope&) = delete;

  private:
    thread_guard_state& state_;
    guard_frame& frame_;
};

}  // namespace

guarded_result run_guarded(void (*body)(void*), void* body_context, exception_filter filter,
                           void* filter_context) {
    if (detail::injected_with_errno(operation::run_guarded))
        return guarded_result::failed;
    thread_guard_state& state = this_thread;
    if (state.innermost == nullptr && !open_first_region(state))
        return guarded_result::failed;
    guard_frame frame;
    frame.filter = filter;
    frame.filter_context = filter_context;
    frame.outer = state.innermost;
    const detail::unit_state units = detail::save_units();
    const detail::cxa_eh_globals exceptions = detail::exception_globals();
    region_scope scope(state, frame);
    if (sigsetjmp(frame.resume, 1) != 0) {
        // Back from the handler, which ran with the kernel's fresh floating-point state and
        // abandoned whatever the C++ run-time was doing in between.
        detail::restore_units(units);
        detail::exception_globals() = exceptions;
        return guarded_result::handled;
    }
    body(body_context);
    return guarded_result::returned;
}

int unhandled_exception_filter(const exception_record& /*record*/) noexcept {
    return is_debugger_present() ? exception_continue_search : exception_execute_handler;
}

}  // namespace veltra::platform
