// fpe::enable and fpe::disable over the platform's floating-point control word, in which a set
// bit masks an exception; in a trap set a set bit arms it.
#include "veltra/prg_exec_monitor/fpe.hpp"

#include "platform/platform.hpp"

namespace veltra::fpe {
namespace {

static_assert(all == platform::mcw_em && inexact == platform::em_inexact &&
              underflow == platform::em_underflow && overflow == platform::em_overflow &&
              divide_by_zero == platform::em_zerodivide && invalid == platform::em_invalid &&
              denormal == platform::em_denormal);

unsigned int change_traps(unsigned int traps, bool arm) {
    platform::clearfp();
    std::uint32_t current = 0;
    if (platform::controlfp_s(&current, 0, 0) != 0)
        return unavailable;
    const std::uint32_t masks = arm ? current & ~traps : current | traps;
    if (platform::controlfp_s(nullptr, masks, all) != 0)
        return unavailable;
    return ~current & all;
}

}  // namespace

unsigned int enable(unsigned int traps) {
    return change_traps(traps, true);
}

unsigned int disable(unsigned int traps) {
    return change_traps(traps, false);
}

}  // namespace veltra::fpe
