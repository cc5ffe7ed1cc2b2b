// The time types every clock shares: a duration is one count of R units of P seconds, a time
// point is the duration elapsed since its clock's epoch.
#ifndef VELTRA_CHRONO_DURATION_HPP
#define VELTRA_CHRONO_DURATION_HPP

#include "veltra/ratio.hpp"

namespace veltra::chrono {

// One count of the arithmetic type R (or a record of counts, as process_times); one unit is
// P seconds, P being a veltra::ratio. A default or zero duration has count 0.
template <class R, class P>
class duration {
  public:
    using rep = R;
    using period = P;

    constexpr duration() = default;
    constexpr explicit duration(const R& count) : count_(count) {}

    constexpr R count() const { return count_; }
    static constexpr duration zero() { return duration(); }

    // Durations of the same type add by adding counts.
    friend constexpr duration operator+(const duration& a, const duration& b) {
        return duration(a.count_ + b.count_);
    }

  private:
    R count_{};
};

// The duration D elapsed since the epoch of clock C. The default time point is the epoch
// itself, which is also what every clock returns when it fails.
template <class C, class D>
class time_point {
  public:
    using clock = C;
    using duration = D;

    constexpr time_point() = default;
    constexpr explicit time_point(const D& since_epoch) : since_epoch_(since_epoch) {}

    constexpr D time_since_epoch() const { return since_epoch_; }

  private:
    D since_epoch_{};
};

}  // namespace veltra::chrono

#endif  // VELTRA_CHRONO_DURATION_HPP
