// The trap-number library, preloaded into this program as into 32-bit Wine's loader: a fault
// handler installed with sigaction sees the trap number the processor gives for the fault, on
// a real kernel and under the i386 emulator alike; the program still sees its own handler as the
// installed one; and the library leaves the environment through which it came.
#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>
#include <cstdlib>

namespace {

sigjmp_buf resume;
greg_t seen_trap_number;

void record(int, siginfo_t*, void* context) {
    seen_trap_number = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_TRAPNO];
    siglongjmp(resume, 1);
}

struct fault {
    const char* name;
    int signal;
    greg_t trap_number;
    void (*cause)();
};

const fault faults[] = {
    {"integer division by zero", SIGFPE, 0,
     [] {
         volatile int zero = 0;
         volatile int quotient = 7 / zero;
         (void)quotient;
     }},
    {"write to an unmapped page", SIGSEGV, 14,
     [] {
         volatile std::uintptr_t unmapped = 0x10;
         *reinterpret_cast<volatile int*>(unmapped) = 1;
     }},
    {"privileged instruction", SIGSEGV, 13, [] { asm volatile("hlt"); }},
    {"invalid opcode", SIGILL, 6, [] { asm volatile("ud2"); }},
    {"breakpoint", SIGTRAP, 3, [] { asm volatile("int3"); }},
    {"single step", SIGTRAP, 1, [] { asm volatile("pushf\n orl $0x100, (%esp)\n popf\n nop"); }},
};

TEST(TrapNumbers, HandlersSeeTheProcessorsTrapNumber) {
    for (const fault& f : faults) {
        struct sigaction action = {};
        action.sa_sigaction = record;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        ASSERT_EQ(sigaction(f.signal, &action, nullptr), 0) << f.name;
        seen_trap_number = -2;
        if (sigsetjmp(resume, 1) == 0)
            f.cause();
        EXPECT_EQ(seen_trap_number, f.trap_number) << f.name;
        signal(f.signal, SIG_DFL);
    }
}

TEST(TrapNumbers, TheProgramSeesItsOwnHandler) {
    struct sigaction action = {};
    action.sa_sigaction = record;
    action.sa_flags = SA_SIGINFO;
    ASSERT_EQ(sigaction(SIGSEGV, &action, nullptr), 0);
    struct sigaction installed = {};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &installed), 0);
    EXPECT_EQ(installed.sa_sigaction, record);
    signal(SIGSEGV, SIG_DFL);
}

TEST(TrapNumbers, TheLibraryLeavesTheEnvironment) {
    EXPECT_EQ(std::getenv("LD_PRELOAD"), nullptr);
}

}  // namespace
