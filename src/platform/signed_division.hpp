// The divisor of a signed division (idiv) that raised a divide error. The processor raises the
// same divide error for a zero divisor and for a quotient that does not fit, and Linux reports
// both as FPE_INTDIV; the divisor tells them apart. Everything here is signal-safe: no
// allocation, no locks, and memory operands are read without faulting (through a pipe that is
// closed again).
#ifndef VELTRA_PLATFORM_SIGNED_DIVISION_HPP
#define VELTRA_PLATFORM_SIGNED_DIVISION_HPP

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

// Decodes the instruction at `instruction`. When it is an idiv (F6 /7 or F7 /7, with an
// operand-size prefix, and on x86-64 a REX prefix) whose divisor is a register or a memory
// operand addressed through ModRM, SIB and displacement, returns the divisor sign-extended from
// its operand size, read from `registers` or from memory. Nothing for any other instruction or
// prefix (segment overrides and address-size prefixes included), and when the memory operand
// cannot be read (unreadable, or no descriptors left for the pipe). Reads the instruction's bytes
// only as far as they decode as such an idiv.
std::optional<std::int64_t> signed_divisor(const unsigned char* instruction,
                                           const general_registers& registers) noexcept;

}  // namespace veltra::platform::detail

#endif  // VELTRA_PLATFORM_SIGNED_DIVISION_HPP
