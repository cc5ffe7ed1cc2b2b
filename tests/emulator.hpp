// What the machine that runs a test program can do, for the few tests that need more than any
// machine offers. The x86 trees' programs run under a user-mode processor emulator on a kernel
// built without the 32-bit system-call interface (scripts/setup registers one there); it raises
// no floating-point traps, saves no trap records with a fault's signal and reports a program
// killed by a signal itself. Each capability is found out by trying it once in a child process,
// so that every machine that has it, emulated or not, runs the tests that need it, and a test
// that skips names what the machine lacks.
#ifndef VELTRA_TESTS_EMULATOR_HPP
#define VELTRA_TESTS_EMULATOR_HPP

#include <fenv.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/ucontext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace veltra::tests {

// Runs `attempt` in a child process with the default action for `signal`; true when the child
// was killed by that signal.
template <class Attempt>
bool killed_by(int signal, Attempt attempt) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        ::signal(signal, SIG_DFL);
        attempt();
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == signal;
}

// An unmasked floating-point division by zero traps.
inline bool float_traps_raised() {
    static const bool raised = killed_by(SIGFPE, [] {
        volatile double zero = 0.0;
        feenableexcept(FE_DIVBYZERO);
        volatile double quotient = 1.0 / zero;
        (void)quotient;
    });
    return raised;
}

// The signal of a page fault carries the trap number and the page fault's error code, as the
// processor gave them: a write to an unmapped address reads as page fault 14 on a write.
inline bool trap_records_saved() {
    static const bool saved = killed_by(SIGUSR1, [] {
        struct sigaction action = {};
        action.sa_flags = SA_SIGINFO;
        action.sa_sigaction = [](int, siginfo_t*, void* context) {
            constexpr greg_t page_fault = 14, write_access = 2;
            const greg_t* registers = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
            if (registers[REG_TRAPNO] == page_fault && (registers[REG_ERR] & write_access) != 0)
                raise(SIGUSR1);
            _exit(1);
        };
        sigaction(SIGSEGV, &action, nullptr);
        volatile std::uintptr_t unmapped = 0x10;
        *reinterpret_cast<volatile int*>(unmapped) = 1;
    });
    return saved;
}

namespace detail {
[[gnu::noinline]] inline int* thread_slot() {
    static thread_local int slot;
    return &slot;
}
}  // namespace detail

// A signal handler that returns leaves the thread its own thread-local storage, also once
// another thread has come and gone (the emulator's return from a handler reloads the storage
// of the last thread started).
inline bool thread_storage_kept_by_handlers() {
    static const bool kept = killed_by(SIGUSR1, [] {
        int* const before = detail::thread_slot();
        pthread_t other;
        if (pthread_create(
                &other, nullptr, [](void*) -> void* { return detail::thread_slot(); }, nullptr) !=
                0 ||
            pthread_join(other, nullptr) != 0)
            return;
        ::signal(SIGUSR2, [](int) {});
        raise(SIGUSR2);
        if (detail::thread_slot() == before)
            raise(SIGUSR1);
    });
    return kept;
}

// A program killed by a signal ends without a word on its error output (the emulator writes a
// report of its own there).
inline bool killed_programs_silent() {
    static const bool silent = [] {
        int channel[2];
        if (pipe(channel) != 0)
            return false;
        const bool killed = killed_by(SIGSEGV, [&channel] {
            dup2(channel[1], STDERR_FILENO);
            raise(SIGSEGV);
        });
        close(channel[1]);
        char byte;
        const bool wrote = read(channel[0], &byte, 1) == 1;
        close(channel[0]);
        return killed && !wrote;
    }();
    return silent;
}

// Starting a program that cannot run fails at the start (the emulator starts a child process
// that then fails by itself).
inline bool start_failures_reported() {
    static const bool reported = [] {
        char program[] = "/nonexistent/program";
        char* arguments[] = {program, nullptr};
        pid_t child = 0;
        const int error = posix_spawn(&child, program, nullptr, nullptr, arguments, environ);
        if (error == 0)
            waitpid(child, nullptr, 0);
        return error == ENOENT;
    }();
    return reported;
}

}  // namespace veltra::tests

// Skips the current test when the machine lacks what it needs, naming it.
#define VELTRA_SKIP_UNLESS(available, what)                  \
    do {                                                     \
        if (!(available))                                    \
            GTEST_SKIP() << "this machine lacks " << (what); \
    } while (0)

#endif  // VELTRA_TESTS_EMULATOR_HPP
