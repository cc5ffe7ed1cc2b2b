// Floating-point control: the C run-time's own (_clearfp, _controlfp_s), whose exception bits
// are those of the layer's masks. A mask outside mcw_em is the layer's invalid parameter, so that
// its handler (invalid_parameter.hpp) is the one called, as on Linux.
#include <float.h>

#include <cerrno>

#include "platform/detail/invalid_parameter.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/platform.hpp"

namespace veltra::platform {

static_assert(em_inexact == _EM_INEXACT && em_underflow == _EM_UNDERFLOW &&
              em_overflow == _EM_OVERFLOW && em_zerodivide == _EM_ZERODIVIDE &&
              em_invalid == _EM_INVALID && em_denormal == _EM_DENORMAL);

std::uint32_t clearfp() noexcept {
    return ::_clearfp() & mcw_em;
}

int controlfp_s(std::uint32_t* current, std::uint32_t new_value, std::uint32_t mask) {
    detail::injected_failure failure;
    if (detail::injected(operation::controlfp_s, failure)) {
        errno = static_cast<int>(failure.error);
        return static_cast<int>(failure.error);
    }
    if ((mask & ~mcw_em) != 0) {
        detail::invalid_parameter();
        errno = EINVAL;
        return EINVAL;
    }
    unsigned int word = 0;
    const int error = ::_controlfp_s(&word, new_value, mask);
    if (error == 0 && current != nullptr)
        *current = word & mcw_em;
    return error;
}

}  // namespace veltra::platform
