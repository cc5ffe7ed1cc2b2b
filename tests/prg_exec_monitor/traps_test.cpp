#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstring>

#include "prg_exec_monitor/faults.hpp"
#include "prg_exec_monitor/monitor_outcome.hpp"
#include "sanitizers.hpp"
#include "veltra/prg_exec_monitor/debug.hpp"
#if defined(_WIN32)
#include "emulator_windows.hpp"
#else
#include "emulator.hpp"
#include "support/support.hpp"
#endif
#include "veltra/prg_exec_monitor/execution_monitor.hpp"
#include "veltra/prg_exec_monitor/fpe.hpp"

namespace veltra::test {
namespace {

using enum execution_exception::error_code;

// Calls of the process's own handler, which the monitor must hand what it declines.
std::atomic<int> sentinel_calls{0};

#if defined(_WIN32)
// On Windows the process keeps nothing of a region once it has closed: what a monitored call
// changes is the floating-point traps.
class PrgExecMonitorTraps : public ::testing::Test {
  protected:
    void SetUp() override {
        if (debug::under_debugger())
            GTEST_SKIP() << "a debugger is attached to this test program";
        traps_before_ = fpe::enable(fpe::off);
    }

    // The monitor took the fault, put everything back and can be used again.
    void expect_restored(execution_monitor& monitor) {
        EXPECT_EQ(fpe::enable(fpe::off), traps_before_);
        EXPECT_EQ(monitor.execute([] { return 7; }), 7);
    }

  private:
    unsigned traps_before_ = 0;
};
#else
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

// The process's own handler, in force around every test here: the monitor must put it back
// and hand it what it declines.
void sentinel(int, siginfo_t*, void*) {
    sentinel_calls.fetch_add(1);
}

// What the monitor must leave as it found it.
struct signal_state {
    struct sigaction actions[std::size(fault_signals)];
    sigset_t mask;
    stack_t alternate_stack;
    unsigned traps;

    static signal_state now() {
        signal_state state;
        std::memset(&state, 0, sizeof state);
        for (std::size_t i = 0; i < std::size(fault_signals); ++i)
            sigaction(fault_signals[i], nullptr, &state.actions[i]);
        pthread_sigmask(SIG_BLOCK, nullptr, &state.mask);
        sigaltstack(nullptr, &state.alternate_stack);
        state.traps = fpe::enable(fpe::off);
        return state;
    }

    friend bool operator==(const signal_state& a, const signal_state& b) {
        for (std::size_t i = 0; i < std::size(fault_signals); ++i)
            if (a.actions[i].sa_sigaction != b.actions[i].sa_sigaction ||
                a.actions[i].sa_flags != b.actions[i].sa_flags)
                return false;
        for (int signal = 1; signal < 65; ++signal)
            if (sigismember(&a.mask, signal) != sigismember(&b.mask, signal))
                return false;
        return a.alternate_stack.ss_sp == b.alternate_stack.ss_sp &&
               a.alternate_stack.ss_flags == b.alternate_stack.ss_flags && a.traps == b.traps;
    }
};

class PrgExecMonitorTraps : public ::testing::Test {
  protected:
    void SetUp() override {
        VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
        // The monitor leaves traps to a debugger, as it takes a tracer to be.
        if (tracer_attached())
            GTEST_SKIP() << "a tracer is attached to this test program";
        struct sigaction action = {};
        action.sa_sigaction = sentinel;
        action.sa_flags = SA_SIGINFO;
        for (std::size_t i = 0; i < std::size(fault_signals); ++i)
            sigaction(fault_signals[i], &action, &saved_[i]);
        sentinel_calls = 0;
        before_ = signal_state::now();
    }
    void TearDown() override {
        if (IsSkipped())
            return;
        for (std::size_t i = 0; i < std::size(fault_signals); ++i)
            sigaction(fault_signals[i], &saved_[i], nullptr);
    }

    // The monitor took the fault, put everything back and can be used again.
    void expect_restored(execution_monitor& monitor) {
        EXPECT_TRUE(signal_state::now() == before_);
        EXPECT_EQ(monitor.execute([] { return 7; }), 7);
        EXPECT_EQ(sentinel_calls.load(), 0);
    }

    signal_state before_;

  private:
    struct sigaction saved_[std::size(fault_signals)];
};

#endif

// The rows whose fault this machine cannot raise as a processor would are left out, each named
// in the output with what the machine lacks.
TEST_F(PrgExecMonitorTraps, EachTrapIsReportedAndEverythingPutBack) {
    for (const fault_case& c : fault_cases) {
        if (char const* missing = lacking(c.need)) {
            std::printf("not run: %s (this machine lacks %s)\n", c.name, missing);
            continue;
        }
        SCOPED_TRACE(c.name);
        execution_monitor monitor;
        monitor.catch_system_errors = c.catch_system_errors;
        monitor.detect_fp_exceptions = c.detect_fp_exceptions;
        const monitor_outcome outcome = outcome_of(monitor, c.fault);
        ASSERT_FALSE(outcome.returned);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.file, "unknown location");
        EXPECT_EQ(outcome.line, 0u);
        expect_restored(monitor);
    }
}

#if !defined(_WIN32)
// Linux-only: whether the processor checks alignment is asked of the machine by its signal, and
// Windows leaves alignment checking off.
TEST_F(PrgExecMonitorTraps, MisalignmentWhenAlignmentChecking) {
    // Asked without the monitor, so that a monitor that lets the load return cannot pass for a
    // processor that does not check.
    VELTRA_SKIP_UNLESS(tests::killed_by(SIGBUS, misaligned_load),
                       "alignment checking in user mode");
    execution_monitor monitor;
    const monitor_outcome outcome = outcome_of(monitor, misaligned_load);
    ASSERT_FALSE(outcome.returned);
    EXPECT_EQ(outcome.code, system_trap_error);
    EXPECT_EQ(outcome.message, "data misalignment");
    expect_restored(monitor);
}

#endif

// The monitor goes back to its own frame from the fault: the frames between are abandoned, and
// the destructors of their objects do not run.
TEST_F(PrgExecMonitorTraps, AFaultAbandonsTheFramesBetweenWithoutTheirDestructors) {
    static int destroyed;
    destroyed = 0;
    struct counted {
        ~counted() { ++destroyed; }
    };
    execution_monitor monitor;
    const monitor_outcome outcome = outcome_of(monitor, [] {
        const counted in_the_faulting_frame;
        return read_address_0();
    });
    EXPECT_EQ(outcome.code, fatal_system_trap_error);
    EXPECT_EQ(destroyed, 0);
    expect_restored(monitor);
}

#if !defined(_WIN32)
// Linux-only: thread cancellation and pthread_exit unwind through the frames there; on Windows
// the threads library ends a thread without unwinding.
std::atomic<bool> inside_the_call{false};

void* cancelled_inside(void*) {
    execution_monitor monitor;
    monitor.execute([]() -> int {
        inside_the_call = true;
        for (;;)
            pause();  // a cancellation point
    });
    return nullptr;
}

int thread_result = 0;

void* ended_inside(void*) {
    execution_monitor monitor;
    monitor.execute([]() -> int { pthread_exit(&thread_result); });
    return nullptr;
}

// A thread cancelled or ended inside a monitored call unwinds through the monitor, which puts
// back what it had changed on its way out. No trap is involved, so this runs under the
// sanitizers too, whose own handlers must be back in place afterwards.
TEST(PrgExecMonitorThreads, ACancelledOrEndedThreadUnwindsThroughTheMonitor) {
    if (VELTRA_UNDER_ASAN)
        GTEST_SKIP() << "not run under a sanitizer: AddressSanitizer keeps the poison of the "
                        "stack frames that a thread's cancellation unwinds";
    const struct {
        const char* name;
        void* (*thread)(void*);
        void* result;
    } cases[] = {
        {"cancelled", cancelled_inside, PTHREAD_CANCELED},
        {"ended", ended_inside, &thread_result},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct sigaction before[std::size(fault_signals)];
        for (std::size_t i = 0; i < std::size(fault_signals); ++i)
            sigaction(fault_signals[i], nullptr, &before[i]);
        const unsigned traps = fpe::enable(fpe::off);
        inside_the_call = false;
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, c.thread, nullptr), 0);
        if (c.result == PTHREAD_CANCELED) {
            while (!inside_the_call)
                sched_yield();
            ASSERT_EQ(pthread_cancel(thread), 0);
        }
        void* result = nullptr;
        ASSERT_EQ(pthread_join(thread, &result), 0);
        EXPECT_EQ(result, c.result);
        for (std::size_t i = 0; i < std::size(fault_signals); ++i) {
            struct sigaction after;
            sigaction(fault_signals[i], nullptr, &after);
            EXPECT_EQ(after.sa_sigaction, before[i].sa_sigaction) << fault_signals[i];
            // Less the flag of the kernel's return path, which a sanitizer's own sigaction
            // adds when it puts a disposition back.
            constexpr int restorer = 0x04000000;
            EXPECT_EQ(after.sa_flags & ~restorer, before[i].sa_flags & ~restorer)
                << fault_signals[i];
        }
        EXPECT_EQ(fpe::enable(fpe::off), traps);
        execution_monitor monitor;
        EXPECT_EQ(monitor.execute([] { return 7; }), 7);
    }
}

#endif

void* overflow_in_monitor(void* outcome) {
    execution_monitor monitor;
    *static_cast<monitor_outcome*>(outcome) = outcome_of(monitor, overflow_stack);
    return nullptr;
}

TEST_F(PrgExecMonitorTraps, StackOverflowOnAThreadOfItsOwn) {
    // A small stack keeps the test fast whatever the process's stack limit.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    monitor_outcome outcome;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, overflow_in_monitor, &outcome), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(outcome.code, fatal_system_trap_error);
    EXPECT_EQ(outcome.message, "stack overflow");
    execution_monitor monitor;
    expect_restored(monitor);
}

#if !defined(_WIN32)
// The process's handler is a signal handler on Linux, an unhandled-exception filter on Windows
// (below).
TEST_F(PrgExecMonitorTraps, DeclinedBreakpointGoesToTheProcesssHandler) {
    VELTRA_SKIP_UNLESS(tests::thread_storage_kept_by_handlers(),
                       "a return from a signal handler that keeps the thread's own storage");
    execution_monitor monitor;
    monitor.catch_system_errors = false;
    // The process's handler returns, so the program goes on after the breakpoint.
    EXPECT_EQ(monitor.execute([] { return breakpoint() + 4; }), 5);
    EXPECT_EQ(sentinel_calls.load(), 1);
    sentinel_calls = 0;
    expect_restored(monitor);
}

#endif

TEST_F(PrgExecMonitorTraps, AnInnerMonitorDeclinesAndTheOuterOneReports) {
#if defined(_WIN32)
    // The inner monitor's traps are masked again in the context its fault resumes.
    if (!tests::resumed_float_controls_kept())
        GTEST_SKIP() << "this machine lacks the floating-point controls a handler sets in the "
                        "context it resumes";
#endif
    execution_monitor outer;
    const monitor_outcome outcome = outcome_of(outer, [] {
        execution_monitor inner;
        inner.catch_system_errors = false;
        inner.detect_fp_exceptions = fpe::all;
        return inner.execute(write_address_0x10);
    });
    EXPECT_EQ(outcome.code, fatal_system_trap_error);
    EXPECT_EQ(outcome.message, write_address_0x10_message);
    expect_restored(outer);
}

#if !defined(_WIN32)
// Linux-only: the signal dispositions; on Windows the monitor's handler stays, dormant.
TEST_F(PrgExecMonitorTraps, TheLastRegionOfTheProcessRestoresTheDispositions) {
    // One thread holds a region open while this one traps repeatedly.
    static std::atomic<int> stage{0};
    stage = 0;
    pthread_t holder;
    ASSERT_EQ(pthread_create(
                  &holder, nullptr,
                  [](void*) -> void* {
                      execution_monitor monitor;
                      monitor.execute([] {
                          stage = 1;
                          while (stage != 2)
                              sched_yield();
                          return 0;
                      });
                      return nullptr;
                  },
                  nullptr),
              0);
    while (stage != 1)
        sched_yield();
    execution_monitor monitor;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(outcome_of(monitor, divide_integer_by_zero).code, system_trap_error);
    struct sigaction during;
    sigaction(SIGSEGV, nullptr, &during);
    EXPECT_NE(during.sa_sigaction, sentinel);
    stage = 2;
    pthread_join(holder, nullptr);
    expect_restored(monitor);
}

#endif

TEST_F(PrgExecMonitorTraps, AThousandFaultsLeakNothing) {
    int (*const faults[])() = {write_address_0x10, divide_integer_by_zero, illegal_instruction,
                               breakpoint};
    execution_monitor monitor;
    outcome_of(monitor, write_address_0x10);  // the thread's alternate stack, allocated once
#if defined(_WIN32)
    // The process's handles; its heap keeps no count of bytes in use.
    const auto descriptors = [] {
        DWORD count = 0;
        GetProcessHandleCount(GetCurrentProcess(), &count);
        return count;
    };
    const auto heap = [] { return std::size_t{0}; };
#else
    const auto descriptors = [] { return open_descriptor_count(); };
    const auto heap = [] { return mallinfo2().uordblks; };
#endif
    const auto descriptors_before = descriptors();
    const std::size_t heap_before = heap();
    for (int i = 0; i < 1000; ++i) {
        const monitor_outcome outcome = outcome_of(monitor, faults[i % std::size(faults)]);
        ASSERT_FALSE(outcome.returned);
    }
    EXPECT_EQ(descriptors(), descriptors_before);
    EXPECT_EQ(heap(), heap_before);
    expect_restored(monitor);
}

// A C++ exception thrown and caught inside the call is no trap: on Windows its throw passes the
// monitor's frame-based handler on its way to the handler that catches it.
TEST_F(PrgExecMonitorTraps, AnExceptionCaughtInsideTheCallIsNoTrap) {
    execution_monitor monitor;
    const monitor_outcome outcome = outcome_of(monitor, [] {
        try {
            throw 3;
        } catch (int thrown) {
            return thrown + 4;
        }
    });
    ASSERT_TRUE(outcome.returned);
    EXPECT_EQ(outcome.result, 7);
    expect_restored(monitor);
}

#if defined(_WIN32)
// Each stack overflow takes the guard page below the stack, which the monitor puts back: a second
// overflow on the same thread is reported as the first.
void* overflow_twice_in_monitor(void* outcomes) {
    execution_monitor monitor;
    static_cast<monitor_outcome*>(outcomes)[0] = outcome_of(monitor, overflow_stack);
    static_cast<monitor_outcome*>(outcomes)[1] = outcome_of(monitor, overflow_stack);
    return nullptr;
}

TEST_F(PrgExecMonitorTraps, ASecondStackOverflowOnTheSameThreadIsReported) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    monitor_outcome outcomes[2];
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, overflow_twice_in_monitor, outcomes), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    for (const monitor_outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.code, fatal_system_trap_error);
        EXPECT_EQ(outcome.message, "stack overflow");
    }
    execution_monitor monitor;
    expect_restored(monitor);
}

// The system's notifications (debug output, thread names) raised inside the call pass the
// monitor's handler to the system, which handles them.
TEST_F(PrgExecMonitorTraps, TheSystemsNotificationsPass) {
    execution_monitor monitor;
    const monitor_outcome outcome = outcome_of(monitor, [] {
        OutputDebugStringA("veltra: debug output inside a monitored call\n");
        return 7;
    });
    ASSERT_TRUE(outcome.returned);
    EXPECT_EQ(outcome.result, 7);
    expect_restored(monitor);
}

// A breakpoint the monitor declines goes to the process's own handling, here an
// unhandled-exception filter, asked after the monitor, which steps over it.
LONG CALLBACK step_over_breakpoints(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_BREAKPOINT)
        return EXCEPTION_CONTINUE_SEARCH;
    ++sentinel_calls;
#if defined(__x86_64__)
    ++pointers->ContextRecord->Rip;
#else
    ++pointers->ContextRecord->Eip;
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

TEST_F(PrgExecMonitorTraps, DeclinedBreakpointGoesToTheProcesssHandler) {
    execution_monitor monitor;
    const LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(step_over_breakpoints);
    sentinel_calls = 0;
    monitor.catch_system_errors = false;
    EXPECT_EQ(monitor.execute([] { return breakpoint() + 4; }), 5);
    SetUnhandledExceptionFilter(before);
    EXPECT_EQ(sentinel_calls.load(), 1);
    expect_restored(monitor);
}
#endif

#if !defined(_WIN32)
// Linux-only: a declined fault ends the process by its signal.
// Declined faults end the process by their signal, as the process's default handling would.
void die_declined(int (*fault)(), bool catch_system_errors, unsigned detect_fp_exceptions) {
    disable_core_dumps();
    for (int signal : fault_signals)
        ::signal(signal, SIG_DFL);
    execution_monitor monitor;
    monitor.catch_system_errors = catch_system_errors;
    monitor.detect_fp_exceptions = detect_fp_exceptions;
    monitor.execute(fault);
    std::_Exit(0);
}

TEST(PrgExecMonitorTrapsDeath, DeclinedFaultsKillByTheirSignal) {
    VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
    EXPECT_EXIT(die_declined(write_address_0x10, false, 0), ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(die_declined(divide_integer_by_zero, false, fpe::all),
                ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_EXIT(die_declined(divide_float_by_zero, false, 0), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(die_declined(breakpoint, false, 0), ::testing::KilledBySignal(SIGTRAP), "");
    EXPECT_EXIT(die_declined(illegal_instruction, false, fpe::all),
                ::testing::KilledBySignal(SIGILL), "");
}

#endif

}  // namespace
}  // namespace veltra::test
