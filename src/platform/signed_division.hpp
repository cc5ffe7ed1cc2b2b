// The divisor of a division (div or idiv) that raised a divide error. The processor raises the
// same divide error for a zero divisor and for a quotient that does not fit; Linux reports both
// as FPE_INTDIV, and Wine, which derives the exception code from that signal, as
// EXCEPTION_INT_DIVIDE_BY_ZERO: the divisor tells them apart. Everything here is signal-safe: no
// allocation, no locks, and memory operands are read without faulting.
#ifndef VELTRA_PLATFORM_SIGNED_DIVISION_HPP
#define VELTRA_PLATFORM_SIGNED_DIVISION_HPP

#include <cstddef>
#include <cstdint>
#include <optional>

namespace veltra::platform::detail {

#if defined(__x86_64__)
inline constexpr int general_register_count = 16;
#else
inline constexpr int general_register_count = 8;
#endif

// The general registers at the fault, in instruction-encoding order: ax, cx, dx, bx, sp, bp,
// si, di, then r8 to r15 on x86-64.
using general_registers = std::uintptr_t[general_register_count];

// Decodes the instruction at `instruction`. When it is a div or idiv (F6 /6, F7 /6, F6 /7,
// F7 /7, after operand-size and segment-override prefixes in any order, and on x86-64 a REX
// prefix) whose divisor is a register or a memory operand addressed through ModRM, SIB and
// displacement, returns the divisor zero-extended from its operand size, read from `registers`
// or from memory. A memory operand with an fs or gs override (on x86 gs only, the thread
// storage's; on Windows fs on x86 and gs on x86-64, the thread's environment block) is read at
// that segment's base in the calling thread, which must be the faulting one (a signal handler's
// and an exception handler's is); the other segments have base 0 in user mode. Nothing for any
// other instruction or prefix (address-size, lock and repeat prefixes included), and when the
// memory operand or the segment's base cannot be read (unreadable, or no descriptors left for
// the pipe). Reads the instruction's bytes only
// as far as they decode as such a division.
std::optional<std::uint64_t> faulting_divisor(const unsigned char* instruction,
                                              const general_registers& registers) noexcept;

// The system's part (linux/, windows/signed_division.cpp). read_memory_safely: copies `size`
// bytes at `address` to `target`; false, without faulting, when they cannot be read.
// segment_base: the base of the segment that an override prefix names in the calling thread (0
// for a flat one), nothing when it cannot be known.
bool read_memory_safely(std::uintptr_t address, void* target, std::size_t size) noexcept;
std::optional<std::uintptr_t> segment_base(unsigned char prefix) noexcept;

}  // namespace veltra::platform::detail

#endif  // VELTRA_PLATFORM_SIGNED_DIVISION_HPP
