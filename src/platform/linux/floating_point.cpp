// The floating-point control word (_clearfp, _controlfp_s) on Linux: the processor's two units
// directly (floating_point_units.cpp).
#include "platform/floating_point.hpp"
#include "platform/detail/floating_point_units.hpp"

namespace veltra::platform {

std::uint32_t clearfp() noexcept {
    return detail::clear_units();
}

int controlfp_s(std::uint32_t* current, std::uint32_t new_value, std::uint32_t mask) {
    if (const int refusal = detail::controlfp_s_refusal(mask); refusal != 0)
        return refusal;
    detail::write_units(new_value, mask);
    if (current != nullptr)
        *current = detail::masked_by_both();
    return 0;
}

}  // namespace veltra::platform
