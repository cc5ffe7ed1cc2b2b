// The system's part of the division decoder on Linux: reading memory without faulting, and the
// thread's segment bases. Signal-safe.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <asm/prctl.h>
#endif

#include "platform/signed_division.hpp"

namespace veltra::platform::detail {
namespace {
constexpr unsigned char fs_prefix = 0x64, gs_prefix = 0x65;
}  // namespace

// Reads `size` bytes at `address` through a pipe: the kernel reports an unreadable address as
// a failed write instead of a fault (a second fault inside the signal handler would end the
// process). A pipe, unlike process_vm_readv, is there under every kernel and emulator.
bool read_memory_safely(std::uintptr_t address, void* target, std::size_t size) noexcept {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const auto expected = static_cast<ssize_t>(size);
    const bool read = write(ends[1], reinterpret_cast<const void*>(address), size) == expected &&
                      ::read(ends[0], target, size) == expected;
    close(ends[0]);
    close(ends[1]);
    return read;
}

// The base of the segment that a prefix names (0: none). User code on Linux has flat segments
// but for fs and gs, which hold thread-local storage; signal delivery leaves them as the
// faulting code had them, so the calling thread's are the faulting thread's.
std::optional<std::uintptr_t> segment_base(unsigned char prefix) noexcept {
    if (prefix != fs_prefix && prefix != gs_prefix)
        return 0;
#if defined(__x86_64__)
    unsigned long base = 0;
    if (syscall(SYS_arch_prctl, prefix == fs_prefix ? ARCH_GET_FS : ARCH_GET_GS, &base) != 0)
        return std::nullopt;
    return base;
#else
    // gs holds the C library's thread-local storage, whose thread pointer the ABI keeps at its
    // offset 0. (The descriptor table would say the same on a real kernel, but the user-mode
    // emulator keeps one table for all threads: it reports the base the last thread set.) fs is
    // the C library's to leave unused, and nothing here knows what a program put there.
    if (prefix == fs_prefix)
        return std::nullopt;
    std::uintptr_t base = 0;
    __asm__("movl %%gs:0, %0" : "=r"(base));
    return base;
#endif
}

}  // namespace veltra::platform::detail
