// A compile-time fraction of a second, the period of a duration: one unit of
// duration<R, ratio<N, D>> is N/D seconds.
#ifndef VELTRA_RATIO_HPP
#define VELTRA_RATIO_HPP

#include <cstdint>

namespace veltra {

template <std::intmax_t N, std::intmax_t D = 1>
struct ratio {
    static_assert(D > 0, "the denominator of a ratio is positive");
    static constexpr std::intmax_t num = N;
    static constexpr std::intmax_t den = D;
};

}  // namespace veltra

#endif  // VELTRA_RATIO_HPP
