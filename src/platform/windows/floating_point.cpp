// Floating-point control: the C run-time's own _clearfp and _controlfp_s, whose exception bits
// are those of the layer's masks. The run-time keeps one unit or both depending on the model
// and its version (the x87 unit alone in some 32-bit ones, MXCSR alone in 64-bit ones), while
// compiled code uses SSE2 and the x87 unit in both models: both are then set alike
// (floating_point_units.cpp). A mask outside mcw_em is the layer's invalid parameter, so that
// its handler (invalid_parameter.hpp) is the one called, as on Linux.
#include <float.h>

#include "platform/detail/floating_point_units.hpp"
#include "platform/floating_point.hpp"

namespace veltra::platform {

static_assert(em_inexact == _EM_INEXACT && em_underflow == _EM_UNDERFLOW &&
              em_overflow == _EM_OVERFLOW && em_zerodivide == _EM_ZERODIVIDE &&
              em_invalid == _EM_INVALID && em_denormal == _EM_DENORMAL && mcw_em == _MCW_EM);

std::uint32_t clearfp() noexcept {
    const std::uint32_t run_time = ::_clearfp() & mcw_em;
    return run_time | detail::clear_units();
}

int controlfp_s(std::uint32_t* current, std::uint32_t new_value, std::uint32_t mask) {
    if (const int refusal = detail::controlfp_s_refusal(mask); refusal != 0)
        return refusal;
    unsigned int word = 0;
    if (const int error = ::_controlfp_s(&word, new_value, mask); error != 0)
        return error;
    detail::write_units(new_value, mask);
    if (current != nullptr)
        *current = detail::masked_by_both();
    return 0;
}

}  // namespace veltra::platform
