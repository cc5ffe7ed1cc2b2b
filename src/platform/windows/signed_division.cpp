// The system's part of the division decoder on Windows: reading memory without faulting, and the
// thread's segment bases. Safe in an exception handler.
#include <windows.h>

#include "platform/signed_division.hpp"

namespace veltra::platform::detail {

// Through the system: an unreadable address is a failed call, not a second exception raised
// inside the exception handler.
bool read_memory_safely(std::uintptr_t address, void* target, std::size_t size) noexcept {
    SIZE_T read = 0;
    return ::ReadProcessMemory(::GetCurrentProcess(), reinterpret_cast<const void*>(address),
                               target, size, &read) != FALSE &&
           read == size;
}

// User code has flat segments but for the one that holds the thread's environment block (fs on
// x86, gs on x86-64), whose own address its Self field keeps (NtCurrentTeb reads it the same
// way, through a header that GCC 12 warns about). The other of fs and gs is the
// system's to leave unused, and nothing here knows what a program put there.
std::optional<std::uintptr_t> segment_base(unsigned char prefix) noexcept {
    constexpr unsigned char fs_prefix = 0x64, gs_prefix = 0x65;
#if defined(__x86_64__)
    constexpr unsigned char environment_prefix = gs_prefix, other_prefix = fs_prefix;
#else
    constexpr unsigned char environment_prefix = fs_prefix, other_prefix = gs_prefix;
#endif
    if (prefix == environment_prefix) {
        std::uintptr_t base;
#if defined(__x86_64__)
        __asm__("movq %%gs:0x30, %0" : "=r"(base));
#else
        __asm__("movl %%fs:0x18, %0" : "=r"(base));
#endif
        return base;
    }
    if (prefix == other_prefix)
        return std::nullopt;
    return 0;
}

}  // namespace veltra::platform::detail
