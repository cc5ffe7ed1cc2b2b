// Floating-point trap control of the calling thread.
#ifndef VELTRA_PRG_EXEC_MONITOR_FPE_HPP
#define VELTRA_PRG_EXEC_MONITOR_FPE_HPP

#include "veltra/prg_exec_monitor/config.hpp"

namespace veltra::fpe {

// Trap sets: a set bit means that the exception traps.
inline constexpr unsigned int off = 0;
inline constexpr unsigned int inexact = 0x00001;
inline constexpr unsigned int underflow = 0x00002;
inline constexpr unsigned int overflow = 0x00004;
inline constexpr unsigned int divide_by_zero = 0x00008;
inline constexpr unsigned int invalid = 0x00010;
inline constexpr unsigned int denormal = 0x80000;
inline constexpr unsigned int all = 0x8001F;
// The result when the control word cannot be read or written; never a valid set.
inline constexpr unsigned int unavailable = 0x80020;

// Arms the traps of `traps` after clearing the pending exception flags; returns the trap set in
// force before, or unavailable (and changes nothing further).
VELTRA_PRG_EXEC_MONITOR_API unsigned int enable(unsigned int traps);
// Disarms the traps of `traps`, likewise.
VELTRA_PRG_EXEC_MONITOR_API unsigned int disable(unsigned int traps);

}  // namespace veltra::fpe

#endif  // VELTRA_PRG_EXEC_MONITOR_FPE_HPP
