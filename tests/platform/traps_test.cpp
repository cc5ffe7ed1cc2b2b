// Guarded regions: the records of processor traps, and exceptions passing through.
#if defined(_WIN32)
#include <windows.h>
// <excpt.h> names a macro exception_code (GetExceptionCode's other name), which would rename the
// record's member of that name.
#undef exception_code
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#if defined(_WIN32)
#include "emulator_windows.hpp"
#include "platform/detail/float_exception_code.hpp"
#else
#include "emulator.hpp"
#endif
#include "sanitizers.hpp"

namespace veltra::platform {
namespace {

// The record a filter receives, and the order in which the regions are asked.
struct seen_record {
    exception_record record = {};
    int asked = 0;
};

int record_and_decline(void* seen, const exception_record& record) noexcept {
    static_cast<seen_record*>(seen)->record = record;
    static_cast<seen_record*>(seen)->asked = 1;
    return exception_continue_search;
}

int take(void* seen, const exception_record&) noexcept {
    static_cast<seen_record*>(seen)->asked = 2;
    return exception_execute_handler;
}

volatile std::uintptr_t address_0x20 = 0x20;
volatile std::uintptr_t address_0x30 = 0x30;

TEST(PlatformTraps, RecordsOfAccessViolations) {
    VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
#if defined(_WIN32)
    static void* data_page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
#else
    VELTRA_SKIP_UNLESS(tests::trap_records_saved(), "the page fault's error code with its signal");
    const long page = sysconf(_SC_PAGESIZE);
    static void* data_page = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
    const struct {
        const char* name;
        void (*fault)(void*);
        std::uintptr_t access;
        std::uintptr_t address;
    } cases[] = {
        {"read", [](void*) { (void)*reinterpret_cast<volatile int*>(address_0x20); }, 0, 0x20},
        {"write", [](void*) { *reinterpret_cast<volatile int*>(address_0x30) = 0; }, 1, 0x30},
        {"execute", [](void*) { reinterpret_cast<void (*)()>(data_page)(); }, 8,
         reinterpret_cast<std::uintptr_t>(data_page)},
    };
    for (const auto& c : cases) {
#if defined(_WIN32)
        if (c.access == 8 && !tests::execute_access_reported()) {
            std::printf("not run: %s (this machine lacks the execute access of a page fault)\n",
                        c.name);
            continue;
        }
#endif
        SCOPED_TRACE(c.name);
        seen_record inner, outer;
        struct region {
            void (*fault)(void*);
            seen_record* inner;
        } nested = {c.fault, &inner};
        const auto run_inner = [](void* context) {
            region& r = *static_cast<region*>(context);
            run_guarded(r.fault, nullptr, &record_and_decline, r.inner);
        };
        EXPECT_EQ(run_guarded(run_inner, &nested, &take, &outer), guarded_result::handled);
        EXPECT_EQ(inner.asked, 1);
        EXPECT_EQ(outer.asked, 2);
        EXPECT_EQ(inner.record.exception_code, exception_access_violation);
        EXPECT_EQ(inner.record.number_parameters, 2u);
        EXPECT_EQ(inner.record.exception_information[0], c.access);
        EXPECT_EQ(inner.record.exception_information[1], c.address);
    }
#if defined(_WIN32)
    VirtualFree(data_page, 0, MEM_RELEASE);
#else
    munmap(data_page, static_cast<std::size_t>(page));
#endif
}

std::uint32_t read_mxcsr() {
    std::uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}
void write_mxcsr(std::uint32_t value) {
    __asm__ volatile("ldmxcsr %0" : : "m"(value));
}
std::uint16_t read_x87_control() {
    std::uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}
void write_x87_control(std::uint16_t control) {
    __asm__ volatile("fldcw %0" : : "m"(control));
}

// The handled path puts back both units' controls as the program had set them, though the
// handler ran with fresh ones: rounding up, flush-to-zero and denormals-are-zero in MXCSR, with a
// flag raised, and rounding up in the x87 control word.
TEST(PlatformTraps, TheHandledPathRestoresBothFloatingPointUnits) {
    VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
    constexpr std::uint32_t round_up = 0x4000, flush_to_zero = 0x8000, denormals_are_zero = 0x40,
                            inexact_flag = 0x20;
    constexpr std::uint16_t x87_rounding = 0x0C00, x87_round_up = 0x0800;
    const std::uint32_t mxcsr = read_mxcsr();
    const std::uint16_t x87_control = read_x87_control();
    const std::uint32_t chosen_mxcsr =
        (mxcsr & ~0x603Fu) | round_up | flush_to_zero | denormals_are_zero | inexact_flag;
    const std::uint16_t chosen_x87_control =
        static_cast<std::uint16_t>((x87_control & ~x87_rounding) | x87_round_up);
    seen_record seen;
    write_mxcsr(chosen_mxcsr);
    write_x87_control(chosen_x87_control);
    const guarded_result result = run_guarded(
        [](void*) { *reinterpret_cast<volatile int*>(address_0x30) = 0; }, nullptr, &take, &seen);
    const std::uint32_t mxcsr_after = read_mxcsr();
    const std::uint16_t x87_control_after = read_x87_control();
    write_mxcsr(mxcsr);
    write_x87_control(x87_control);
    EXPECT_EQ(result, guarded_result::handled);
    EXPECT_EQ(mxcsr_after, chosen_mxcsr);
    EXPECT_EQ(x87_control_after, chosen_x87_control);
}

TEST(PlatformTraps, ExceptionsPassThroughAndTheRegionCloses) {
#if !defined(_WIN32)
    struct sigaction before = {};
    sigaction(SIGSEGV, nullptr, &before);
#endif
    seen_record seen;
    EXPECT_THROW(run_guarded([](void*) { throw 5; }, nullptr, &take, &seen), int);
#if !defined(_WIN32)
    struct sigaction after = {};
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
#endif
    EXPECT_EQ(run_guarded([](void*) {}, nullptr, &take, &seen), guarded_result::returned);
    EXPECT_EQ(seen.asked, 0);
}

int resume(void* seen, const exception_record& record) noexcept {
    static_cast<seen_record*>(seen)->record = record;
    ++static_cast<seen_record*>(seen)->asked;
    return exception_continue_execution;
}

// Continuing after a breakpoint goes on past it, as after any trap that does not repeat.
TEST(PlatformTraps, ContinuingAfterABreakpointGoesOn) {
    VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
    static bool went_on;
    went_on = false;
    seen_record seen;
    EXPECT_EQ(run_guarded(
                  [](void*) {
                      __asm__ volatile("int3");
                      went_on = true;
                  },
                  nullptr, &resume, &seen),
              guarded_result::returned);
    EXPECT_TRUE(went_on);
    EXPECT_EQ(seen.asked, 1);
    EXPECT_EQ(seen.record.exception_code, exception_breakpoint);
}

#if defined(_WIN32)
// What a region sees besides the processor's traps goes on to its own handlers: a C++
// throw to its catch, the debug output of the system to the system. No filter is asked.
TEST(PlatformTraps, ThrowsAndNotificationsPassTheRegions) {
    seen_record seen;
    static int caught;
    caught = 0;
    EXPECT_EQ(run_guarded(
                  [](void*) {
                      try {
                          throw 5;
                      } catch (int thrown) {
                          caught = thrown;
                      }
                      OutputDebugStringA("veltra: debug output inside a region\n");
                  },
                  nullptr, &take, &seen),
              guarded_result::returned);
    EXPECT_EQ(caught, 5);
    EXPECT_EQ(seen.asked, 0);
}

// A fault in a filter is not offered to the regions the filter runs in: it goes to the process's
// own handling, here an unhandled-exception filter, asked after every region, that skips the
// faulting load.
LONG CALLBACK skip_faulting_load(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
        // The load of fault_and_take: mov (%rax), %eax (x86: (%eax)), two bytes.
#if defined(__x86_64__)
    pointers->ContextRecord->Rip += 2;
#else
    pointers->ContextRecord->Eip += 2;
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

int fault_and_take(void* seen, const exception_record& record) noexcept {
    static_cast<seen_record*>(seen)->record = record;
    ++static_cast<seen_record*>(seen)->asked;
    std::uintptr_t address = 0x40;
    __asm__ volatile(".byte 0x8b, 0x00" : "+a"(address) : : "memory");
    return exception_execute_handler;
}

TEST(PlatformTraps, AFaultInAFilterGoesToTheProcess) {
    seen_record seen;
    const LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(skip_faulting_load);
    EXPECT_EQ(run_guarded([](void*) { __asm__ volatile("int3"); }, nullptr, &fault_and_take, &seen),
              guarded_result::handled);
    SetUnhandledExceptionFilter(before);
    EXPECT_EQ(seen.asked, 1);
    EXPECT_EQ(seen.record.exception_code, exception_breakpoint);
}

// The single cause of a floating-point exception from the state at the fault, whatever code the
// system raised for it (32-bit SSE code raises STATUS_FLOAT_MULTIPLE_TRAPS).
TEST(PlatformTraps, TheSingleCauseOfAFloatingPointException) {
    constexpr std::uint32_t x87_all_masked = 0x3F, mxcsr_all_masked = 0x1F80;
    const struct {
        const char* name;
        std::uint32_t code;
        detail::float_state state;
        std::uint32_t single;
    } cases[] = {
        {"SSE divide by zero",
         status_float_multiple_traps,
         {x87_all_masked, 0, (mxcsr_all_masked & ~0x200u) | 0x04},
         exception_flt_divide_by_zero},
        {"SSE overflow and inexact, inexact masked",
         status_float_multiple_traps,
         {x87_all_masked, 0, (mxcsr_all_masked & ~0x400u) | 0x28},
         exception_flt_overflow},
        {"SSE underflow and inexact, both trapping",
         status_float_multiple_traps,
         {x87_all_masked, 0, (mxcsr_all_masked & ~0x1800u) | 0x30},
         exception_flt_underflow},
        {"SSE invalid before divide by zero",
         status_float_multiple_faults,
         {x87_all_masked, 0, (mxcsr_all_masked & ~0x280u) | 0x05},
         exception_flt_invalid_operation},
        {"SSE denormal operand",
         status_float_multiple_traps,
         {x87_all_masked, 0, (mxcsr_all_masked & ~0x100u) | 0x02},
         exception_flt_denormal_operand},
        {"SSE inexact",
         status_float_multiple_traps,
         {x87_all_masked, 0, (mxcsr_all_masked & ~0x1000u) | 0x20},
         exception_flt_inexact_result},
        {"a flag raised while masked is no cause",
         status_float_multiple_traps,
         {x87_all_masked, 0, mxcsr_all_masked | 0x04},
         status_float_multiple_traps},
        {"x87 stack fault",
         exception_flt_invalid_operation,
         {x87_all_masked & ~0x01u, 0x41, mxcsr_all_masked},
         exception_flt_stack_check},
        {"x87 invalid operation",
         exception_flt_stack_check,
         {x87_all_masked & ~0x01u, 0x01, mxcsr_all_masked},
         exception_flt_invalid_operation},
        {"x87 overflow",
         exception_flt_inexact_result,
         {x87_all_masked & ~0x08u, 0x28, mxcsr_all_masked},
         exception_flt_overflow},
        {"nothing pending keeps the code",
         exception_flt_divide_by_zero,
         {x87_all_masked, 0, mxcsr_all_masked},
         exception_flt_divide_by_zero},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::float_exception_code(c.code, c.state), c.single);
    }
}
#else
// Linux-only: signal handlers that open regions.

// A signal handler that opens a region around `body` (given the record as its context) and
// keeps what run_guarded did.
struct handler_opening {
    void (*body)(void*);
    guarded_result result = guarded_result::returned;
    int error = 0;
    bool body_ran = false;
    seen_record seen;
};
handler_opening* opening_in_handler = nullptr;

// Realigned as the layer's own handler is: the user-mode emulator enters a 32-bit handler with
// its stack unaligned for SSE2 code.
[[gnu::force_align_arg_pointer]] void open_region_in_handler(int) {
    handler_opening& opening = *opening_in_handler;
    errno = 0;
    opening.result = run_guarded(opening.body, &opening, &take, &opening.seen);
    opening.error = errno;
}

// Runs open_region_in_handler for a SIGUSR1 raised in this thread, on the thread's alternate
// stack when there is one.
void raise_handled_usr1(handler_opening& opening) {
    opening_in_handler = &opening;
    struct sigaction action = {}, before = {};
    action.sa_handler = open_region_in_handler;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &before);
    raise(SIGUSR1);
    sigaction(SIGUSR1, &before, nullptr);
}

// The two tests below run in a process of their own: under the user-mode emulator a process
// that has had a second thread and then handled a signal it raised ends when it starts another.

// Opening a thread's first region allocates and reads the stack's bounds, which a handler must
// not do; one on an alternate stack is refused before anything happens, and the thread opens
// its first region normally afterwards.
TEST(PlatformTraps, AHandlerCannotOpenTheFirstRegionOfAThread) {
    VELTRA_SKIP_UNDER_SANITIZERS("signal handlers on an alternate stack of the test's own");
    EXPECT_EXIT(
        {
            handler_opening opening;
            opening.body = [](void* o) { static_cast<handler_opening*>(o)->body_ran = true; };
            guarded_result afterwards = guarded_result::failed;
            std::thread([&] {
                std::vector<char> memory(256 * 1024);
                stack_t own = {}, previous = {};
                own.ss_sp = memory.data();
                own.ss_size = memory.size();
                sigaltstack(&own, &previous);
                raise_handled_usr1(opening);
                sigaltstack(&previous, nullptr);
                seen_record seen;
                afterwards = run_guarded([](void*) {}, nullptr, &take, &seen);
            }).join();
            const bool refused = opening.result == guarded_result::failed &&
                                 opening.error == EINVAL && !opening.body_ran;
            std::_Exit(refused && afterwards == guarded_result::returned ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Inside an open region a handler may open one: a fault there is its region's, and the region
// it interrupted goes on.
TEST(PlatformTraps, AHandlerOpensARegionInsideTheOneItInterrupted) {
    VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
    EXPECT_EXIT(
        {
            handler_opening opening;
            opening.body = [](void*) { __builtin_trap(); };
            seen_record outer;
            const guarded_result result =
                run_guarded([](void* o) { raise_handled_usr1(*static_cast<handler_opening*>(o)); },
                            &opening, &take, &outer);
            const bool nested = opening.result == guarded_result::handled &&
                                opening.seen.asked == 2 && outer.asked == 0;
            std::_Exit(result == guarded_result::returned && nested ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
}  // namespace veltra::platform
