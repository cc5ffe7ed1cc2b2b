// The type members every clock has: counts of R in units of P seconds, since the clock's epoch.
#ifndef VELTRA_CHRONO_DETAIL_CLOCK_TYPES_HPP
#define VELTRA_CHRONO_DETAIL_CLOCK_TYPES_HPP

#include "veltra/chrono/duration.hpp"

namespace veltra::chrono::detail {

template <class Clock, class R, class P>
struct clock_types {
    using rep = R;
    using period = P;
    using duration = chrono::duration<R, P>;
    using time_point = chrono::time_point<Clock, duration>;
};

}  // namespace veltra::chrono::detail

#endif  // VELTRA_CHRONO_DETAIL_CLOCK_TYPES_HPP
