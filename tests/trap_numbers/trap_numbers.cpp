// Preloaded into 32-bit Wine's loader when it runs under the i386 user-mode emulator
// (cmake/wine_run.sh). The emulator's signal frames carry trap number -1 where the kernel gives
// the processor's (0 divide error, 6 invalid opcode, 14 page fault...), and Wine's i386 signal
// handlers choose the Windows exception by trap number: a divide by zero would arrive as an
// invalid floating-point operation, an access violation as an illegal instruction. This library
// wraps the fault handlers a program installs with sigaction and, before each runs, fills a
// missing trap number from what the signal and its code say; a real trap number is left alone.
#include <dlfcn.h>
#include <signal.h>
#include <sys/ucontext.h>

#include <atomic>
#include <cstdlib>

namespace {

using sigaction_function = int (*)(int, const struct sigaction*, struct sigaction*);
using handler_function = void (*)(int, siginfo_t*, void*);

// The program's handlers of the fault signals, indexed by signal number.
std::atomic<handler_function> handlers[32];

bool is_fault(int signal) {
    return signal == SIGSEGV || signal == SIGFPE || signal == SIGILL || signal == SIGTRAP ||
           signal == SIGBUS;
}

// The processor's trap number for a fault signal, as the kernel would have saved it.
greg_t trap_number(int signal, int code) {
    constexpr greg_t divide_error = 0, debug = 1, breakpoint = 3, overflow = 4, invalid_opcode = 6,
                     general_protection = 13, page_fault = 14, x87_error = 16, alignment_check = 17;
    switch (signal) {
        case SIGFPE:
            return code == FPE_INTDIV ? divide_error : code == FPE_INTOVF ? overflow : x87_error;
        case SIGSEGV:
            return code == SI_KERNEL ? general_protection : page_fault;
        case SIGILL:
            return invalid_opcode;
        case SIGTRAP:  // int3 as the kernel reports it; the rest are debug exceptions
            return code == SI_KERNEL ? breakpoint : debug;
        default:
            return code == BUS_ADRALN ? alignment_check : general_protection;
    }
}

void fill_trap_number(int signal, siginfo_t* info, void* context) {
    greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    if (registers[REG_TRAPNO] == -1)
        registers[REG_TRAPNO] = trap_number(signal, info->si_code);
    handlers[signal].load()(signal, info, context);
}

sigaction_function next_sigaction() {
    static const auto next = reinterpret_cast<sigaction_function>(dlsym(RTLD_NEXT, "sigaction"));
    return next;
}

// The emulator passes this library to each Wine process through the environment; the processes
// a Wine process starts (some of them 64-bit, which cannot load it) get it the same way, not by
// inheriting the variable.
[[gnu::constructor]] void leave_environment() {
    unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" [[gnu::visibility("default")]] int sigaction(int signal, const struct sigaction* action,
                                                        struct sigaction* previous) {
    const bool wrap = is_fault(signal) && action != nullptr && (action->sa_flags & SA_SIGINFO) != 0;
    if (!is_fault(signal))
        return next_sigaction()(signal, action, previous);
    // The program's handler is in the table before the wrapper is installed, so that the wrapper
    // always has one to call.
    const handler_function before = handlers[signal].load();
    struct sigaction wrapped;
    if (wrap) {
        wrapped = *action;
        wrapped.sa_sigaction = fill_trap_number;
        handlers[signal].store(action->sa_sigaction);
    }
    const int result = next_sigaction()(signal, wrap ? &wrapped : action, previous);
    if (result != 0)
        handlers[signal].store(before);
    else if (previous != nullptr && (previous->sa_flags & SA_SIGINFO) != 0 &&
             previous->sa_sigaction == fill_trap_number)
        previous->sa_sigaction = before;
    return result;
}
