// The monitor trapping 10,000 real faults of every kind in one process: most on the main thread,
// each reported with its own code and message, the rest on short-lived threads of their own
// trapping four at a time (a stack overflow among them), each reported with its own code.
// Afterwards nothing may have leaked: heap memory, descriptors, mappings (each thread's alternate
// stack is released when it ends), the signal dispositions, the signal mask, the alternate stack
// and the floating-point traps of the main thread; on Windows the handles and the traps. (A
// thousand faults on one thread are traps_test.cpp's.)
//
// Longer runs on demand: VELTRA_STRESS_SCALE=<factor> in the environment of
// veltra_prg_exec_monitor_stress_tests multiplies the faults.
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "prg_exec_monitor/faults.hpp"
#include "prg_exec_monitor/monitor_outcome.hpp"
#include "sanitizers.hpp"
#include "stress.hpp"
#include "veltra/prg_exec_monitor/execution_exception.hpp"
#include "veltra/prg_exec_monitor/execution_monitor.hpp"
#include "veltra/prg_exec_monitor/fpe.hpp"

namespace veltra::test {
namespace {

using enum execution_exception::error_code;

constexpr unsigned main_thread_faults = 9000;
constexpr unsigned thread_rounds = 10;
constexpr unsigned threads_per_round = 4;
constexpr unsigned faults_per_thread = 25;  // the first of them a stack overflow
static_assert(main_thread_faults + thread_rounds * threads_per_round * faults_per_thread == 10000);

const fault_case stack_overflow = {
    "stack overflow",        overflow_stack,  machine_need::nothing, true, 0,
    fatal_system_trap_error, "stack overflow"};

// The faults this machine raises as a processor would.
const std::vector<fault_case>& runnable_faults() {
    static const std::vector<fault_case> runnable = [] {
        std::vector<fault_case> cases;
        for (const fault_case& c : fault_cases)
            if (lacking(c.need) == nullptr)
                cases.push_back(c);
        return cases;
    }();
    return runnable;
}

// Runs one fault under `monitor`; true when it was reported with its code, and its message
// when `with_message` (reports share one message buffer, so that only a thread that reports
// alone can count on its message).
bool reported(execution_monitor& monitor, const fault_case& kind, bool with_message) {
    monitor.catch_system_errors = kind.catch_system_errors;
    monitor.detect_fp_exceptions = kind.detect_fp_exceptions;
    const monitor_outcome outcome = outcome_of(monitor, kind.fault);
    return !outcome.returned && outcome.code == kind.code &&
           (!with_message || outcome.message == kind.message);
}

#if defined(_WIN32)
// On Windows: the process's handles, and the floating-point traps of the main thread.
struct process_state {
    DWORD handles;
    unsigned traps;

    static process_state now() {
        process_state state{};
        GetProcessHandleCount(GetCurrentProcess(), &state.handles);
        state.traps = fpe::enable(fpe::off);
        return state;
    }
};
#else
std::size_t entries_in(const char* directory) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory))
        ++count;
    return count;
}

std::size_t mapping_count() {
    std::ifstream maps("/proc/self/maps");
    std::size_t count = 0;
    for (std::string line; std::getline(maps, line);)
        ++count;
    return count;
}

constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

// Everything a leak would change; plain values, so that holding it takes no heap memory.
struct process_state {
    std::size_t heap_bytes;
    std::size_t descriptors;
    std::size_t mappings;
    std::uintptr_t handlers[std::size(fault_signals)];
    int flags[std::size(fault_signals)];
    std::uint64_t mask;  // bit n - 1 for signal n
    const void* alternate_stack;
    int alternate_stack_flags;
    unsigned traps;

    static process_state now() {
        process_state state{};
        state.heap_bytes = mallinfo2().uordblks;
        state.descriptors = entries_in("/proc/self/fd");
        state.mappings = mapping_count();
        for (std::size_t i = 0; i < std::size(fault_signals); ++i) {
            struct sigaction action = {};
            sigaction(fault_signals[i], nullptr, &action);
            state.handlers[i] = reinterpret_cast<std::uintptr_t>(action.sa_sigaction);
            state.flags[i] = action.sa_flags;
        }
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        for (int signal = 1; signal <= 64; ++signal)
            if (sigismember(&blocked, signal) == 1)
                state.mask |= std::uint64_t{1} << (signal - 1);
        stack_t stack = {};
        sigaltstack(nullptr, &stack);
        state.alternate_stack = stack.ss_sp;
        state.alternate_stack_flags = stack.ss_flags;
        state.traps = fpe::enable(fpe::off);
        return state;
    }
};

#endif

// A thread of its own with a small stack (so that its overflow is quick), trapping a stack
// overflow and then faults of every kind; counts the faults not reported as they should be.
void* trap_on_own_thread(void* argument) {
    auto& wrong = *static_cast<std::atomic<unsigned>*>(argument);
    execution_monitor monitor;
    const std::vector<fault_case>& faults = runnable_faults();
    unsigned mistakes = reported(monitor, stack_overflow, false) ? 0 : 1;
    for (unsigned i = 1; i < faults_per_thread; ++i)
        mistakes += reported(monitor, faults[i % faults.size()], false) ? 0 : 1;
    wrong += mistakes;
    return nullptr;
}

void run_thread_round(std::atomic<unsigned>& wrong) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t threads[threads_per_round];
    unsigned started = 0;
    for (pthread_t& thread : threads)
        started += pthread_create(&thread, &attributes, trap_on_own_thread, &wrong) == 0 ? 1 : 0;
    for (unsigned i = 0; i < started; ++i)
        pthread_join(threads[i], nullptr);
    pthread_attr_destroy(&attributes);
    wrong += threads_per_round - started;
}

TEST(PrgExecMonitorStress, TenThousandFaultsOfEveryKindLeakNothing) {
    VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
#if !defined(_WIN32)
    // Every thread allocates from the main arena: arenas that the C library makes as threads
    // come and go would otherwise pass for leaked memory and mappings.
    ASSERT_EQ(mallopt(M_ARENA_MAX, 1), 1);
#endif

    // Once of each first: what is made once per process or per thread (this thread's alternate
    // stack, the thread library's cached stacks and arenas, the mapping that a read past the end
    // of a file faults on) is then in place before the count.
    std::atomic<unsigned> wrong{0};
    execution_monitor monitor;
    const std::vector<fault_case>& faults = runnable_faults();
    for (const fault_case& kind : fault_cases)
        if (char const* missing = lacking(kind.need))
            std::printf("not run: %s (this machine lacks %s)\n", kind.name, missing);
    for (const fault_case& kind : faults)
        EXPECT_TRUE(reported(monitor, kind, true)) << kind.name;
    run_thread_round(wrong);
    ASSERT_EQ(wrong.load(), 0u);
    process_state::now();  // what reading the state sets up on first use

    const process_state before = process_state::now();
    const unsigned long scale = stress_scale();
    unsigned wrong_here = 0;
    for (unsigned long i = 0; i < main_thread_faults * scale; ++i)
        wrong_here += reported(monitor, faults[i % faults.size()], true) ? 0 : 1;
    for (unsigned long round = 0; round < thread_rounds * scale; ++round)
        run_thread_round(wrong);
    const process_state after = process_state::now();

    EXPECT_EQ(wrong_here, 0u);
    EXPECT_EQ(wrong.load(), 0u);
#if defined(_WIN32)
    EXPECT_EQ(after.handles, before.handles);
#else
    EXPECT_EQ(after.heap_bytes, before.heap_bytes);
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.mappings, before.mappings);
    for (std::size_t i = 0; i < std::size(fault_signals); ++i) {
        SCOPED_TRACE(fault_signals[i]);
        EXPECT_EQ(after.handlers[i], before.handlers[i]);
        EXPECT_EQ(after.flags[i], before.flags[i]);
    }
    EXPECT_EQ(after.mask, before.mask);
    EXPECT_EQ(after.alternate_stack, before.alternate_stack);
    EXPECT_EQ(after.alternate_stack_flags, before.alternate_stack_flags);
#endif
    EXPECT_EQ(after.traps, before.traps);
    monitor.catch_system_errors = true;
    monitor.detect_fp_exceptions = fpe::off;
    EXPECT_EQ(monitor.execute([] { return 7; }), 7);
}

}  // namespace
}  // namespace veltra::test
