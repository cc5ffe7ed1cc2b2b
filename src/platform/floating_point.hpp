// Floating-point control (_clearfp, _controlfp_s) for both the x87 unit and SSE.
//
// Exception-mask bits of the control word: a set bit masks (silences) the exception.
#ifndef VELTRA_PLATFORM_FLOATING_POINT_HPP
#define VELTRA_PLATFORM_FLOATING_POINT_HPP

#include <cstdint>

#include "platform/api.hpp"

namespace veltra::platform {

inline constexpr std::uint32_t em_inexact = 0x00001;
inline constexpr std::uint32_t em_underflow = 0x00002;
inline constexpr std::uint32_t em_overflow = 0x00004;
inline constexpr std::uint32_t em_zerodivide = 0x00008;
inline constexpr std::uint32_t em_invalid = 0x00010;
inline constexpr std::uint32_t em_denormal = 0x80000;
inline constexpr std::uint32_t mcw_em = 0x8001F;

// clearfp: clears the pending exception flags of both units; returns the flags that were set,
// in the bit positions of the masks. Signal-safe.
VELTRA_PLATFORM_API std::uint32_t clearfp() noexcept;

// controlfp_s: validates its parameters: a mask with bits outside mcw_em is an invalid
// parameter (see below) and gives EINVAL with the control word unchanged. Otherwise writes the
// bits of `mask` from `new_value` into both units and, when `current` is not null, stores the
// resulting control word there (an exception counts as masked when both units mask it). Returns
// 0, or the errno value of an injected failure.
VELTRA_PLATFORM_API int controlfp_s(std::uint32_t* current, std::uint32_t new_value,
                                    std::uint32_t mask);

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_FLOATING_POINT_HPP
