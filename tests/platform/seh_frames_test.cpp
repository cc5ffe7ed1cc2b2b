// Guarded regions among the program's and the system's own frame-based exception handlers: the
// handlers inside a region see its exceptions first, a region sees what they leave, and the
// handled path leaves the thread's handler list as the region found it.
#include <windows.h>
// <excpt.h> names a macro exception_code (GetExceptionCode's other name), which would rename the
// record's member of that name.
#undef exception_code

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "platform/platform.hpp"
#include "support/support.hpp"

// read_or_42(address): reads an int at `address` under a frame-based handler of its own, which
// makes a faulting read give 42, except at declined_address, where it leaves the fault to the
// handlers further out.
extern "C" {
int read_or_42(const volatile int* address) __asm__("veltra_test_read_or_42");
extern const char read_or_42_resume[] __asm__("veltra_test_read_or_42_resume");
[[gnu::used]] EXCEPTION_DISPOSITION recover_42(EXCEPTION_RECORD*, void*, CONTEXT*,
                                               void*) __asm__("veltra_test_recover_42");
}

#if defined(__x86_64__)
__asm__(R"(
    .text
    .def veltra_test_read_or_42; .scl 3; .type 32; .endef
    .seh_proc veltra_test_read_or_42
veltra_test_read_or_42:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movl (%rcx), %eax
veltra_test_read_or_42_resume:
    nop
    addq $40, %rsp
    ret
    .seh_handler veltra_test_recover_42, @except
    .seh_endproc
)");
#else
// The registration record on fs:[0], taken off again before returning.
__asm__(R"(
    .text
veltra_test_read_or_42:
    pushl %ebp
    movl %esp, %ebp
    pushl $veltra_test_recover_42
    pushl %fs:0
    movl %esp, %fs:0
    movl 8(%ebp), %ecx
    movl (%ecx), %eax
veltra_test_read_or_42_resume:
    movl (%esp), %ecx
    movl %ecx, %fs:0
    movl %ebp, %esp
    popl %ebp
    ret
)");
#endif

namespace veltra::platform {
namespace {
namespace frames {

constexpr std::uintptr_t declined_address = 0x20;
constexpr std::uintptr_t bad_address = 0x10;

}  // namespace frames
}  // namespace
}  // namespace veltra::platform

EXCEPTION_DISPOSITION recover_42(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
        (record->ExceptionFlags & EXCEPTION_UNWIND) != 0 ||
        record->ExceptionInformation[1] == veltra::platform::frames::declined_address)
        return ExceptionContinueSearch;
#if defined(__x86_64__)
    context->Rip = reinterpret_cast<DWORD64>(read_or_42_resume);
    context->Rax = 42;
#else
    context->Eip = reinterpret_cast<DWORD>(read_or_42_resume);
    context->Eax = 42;
#endif
    return ExceptionContinueExecution;
}

namespace veltra::platform {
namespace {
namespace frames {

// The thread's handler list (the TEB's ExceptionList): a chain on the stack in 32-bit code.
void* exception_list() {
    return reinterpret_cast<NT_TIB*>(NtCurrentTeb())->ExceptionList;
}

struct taken {
    exception_record record = {};
    int asked = 0;
};

int take_it(void* seen, const exception_record& record) noexcept {
    static_cast<taken*>(seen)->record = record;
    ++static_cast<taken*>(seen)->asked;
    return exception_execute_handler;
}

template <typename T>
T* at(std::uintptr_t address) {
    return reinterpret_cast<T*>(address);
}

// A bad pointer handed to the system is the program's fault, wherever the system trips on it; a
// frame of the program that leaves a fault to the handlers further out leaves it to the region.
// The handled path drops whatever the abandoned frames had registered.
TEST(PlatformSehFrames, FaultsLeftByTheFramesInsideAreTheRegions) {
    static std::FILE* const scratch = std::tmpfile();
    ASSERT_NE(scratch, nullptr);
    const struct {
        const char* name;
        void (*body)(void*);
        std::uintptr_t address;
    } cases[] = {
        {"EnterCriticalSection",
         [](void*) { EnterCriticalSection(at<CRITICAL_SECTION>(bad_address)); }, 0},
        {"ntdll's RtlMoveMemory",
         [](void*) {
             using move_memory = void(WINAPI*)(void*, const void*, SIZE_T);
             const auto move = reinterpret_cast<move_memory>(reinterpret_cast<void*>(
                 GetProcAddress(GetModuleHandleA("ntdll"), "RtlMoveMemory")));
             static const char source[16] = {};
             move(at<void>(bad_address), source, sizeof source);
         },
         bad_address},
        {"fwrite", [](void*) { std::fwrite(at<const char>(bad_address), 1, 16, scratch); },
         bad_address},
        {"a frame-based handler that declines",
         [](void*) { read_or_42(at<const volatile int>(declined_address)); }, declined_address},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* const handlers = exception_list();
        taken seen;
        EXPECT_EQ(run_guarded(c.body, nullptr, &take_it, &seen), guarded_result::handled);
        EXPECT_EQ(exception_list(), handlers);
        EXPECT_EQ(seen.asked, 1);
        EXPECT_EQ(seen.record.exception_code, exception_access_violation);
        if (c.address != 0) {
            EXPECT_EQ(seen.record.exception_information[1], c.address);
        }
    }
    std::fclose(scratch);
}

// What a handler inside the region deals with never reaches the region: the program's own, and
// the system's around its probes.
TEST(PlatformSehFrames, HandlersInsideARegionSeeItsExceptionsFirst) {
    const struct {
        const char* name;
        void (*body)(void*);
    } cases[] = {
        {"a frame-based handler of the program",
         [](void* result) {
             *static_cast<int*>(result) = read_or_42(at<const volatile int>(bad_address));
         }},
        {"IsBadReadPtr",
         [](void* result) {
             *static_cast<int*>(result) = IsBadReadPtr(at<void>(bad_address), 4) ? 42 : 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int result = 0;
        taken seen;
        EXPECT_EQ(run_guarded(c.body, &result, &take_it, &seen), guarded_result::returned);
        EXPECT_EQ(result, 42);
        EXPECT_EQ(seen.asked, 0);
    }
}

// Continuing a noncontinuable exception raises STATUS_NONCONTINUABLE_EXCEPTION, itself
// noncontinuable; a region that takes it lands all the same.
int continue_then_take(void* seen, const exception_record& record) noexcept {
    taken& noted = *static_cast<taken*>(seen);
    noted.record = record;
    return ++noted.asked == 1 ? exception_continue_execution : exception_execute_handler;
}

TEST(PlatformSehFrames, ANoncontinuableExceptionIsHandled) {
    taken seen;
    EXPECT_EQ(run_guarded(
                  [](void*) {
                      RaiseException(EXCEPTION_BREAKPOINT, EXCEPTION_NONCONTINUABLE, 0, nullptr);
                  },
                  nullptr, &continue_then_take, &seen),
              guarded_result::handled);
    EXPECT_EQ(seen.asked, 2);
    EXPECT_EQ(seen.record.exception_code, exception_noncontinuable_exception);
}

// A region's handler goes with its frame: a host that had a module built on the layer handle a
// fault and unloaded it raises exceptions of its own afterwards, and loads the module again.
TEST(PlatformSehFrames, NothingIsLeftBehindWhenAModuleUnloads) {
    const test::program_result host =
        test::run_program(test::system_path(VELTRA_UNLOAD_HOST_PATH), {});
    EXPECT_TRUE(host.exited);
    EXPECT_EQ(host.exit_code, 0);
    EXPECT_EQ(host.out, "3 rounds");
}

}  // namespace frames
}  // namespace
}  // namespace veltra::platform
