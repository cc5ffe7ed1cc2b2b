// A stopwatch over wall-clock, user-mode and kernel-mode time: it can be stopped, read and
// resumed. Wall time comes from the steady clock, CPU times are the whole process's. No
// operation throws, except that format() may fail for lack of memory. One timer is used by one
// thread at a time; different timers are independent.
#ifndef VELTRA_TIMER_CPU_TIMER_HPP
#define VELTRA_TIMER_CPU_TIMER_HPP

#include <string>

#include "veltra/timer/config.hpp"
#include "veltra/timer/cpu_times.hpp"

namespace veltra::timer {

class VELTRA_TIMER_API cpu_timer {
  public:
    // Starts the timer.
    cpu_timer() noexcept;
    cpu_timer(const cpu_timer&) noexcept = default;
    cpu_timer& operator=(const cpu_timer& other) noexcept;

    // Runs from now, whatever was measured before.
    void start() noexcept;
    // Freezes the elapsed times; does nothing when already stopped.
    void stop() noexcept;
    // Runs again, going on from the elapsed times; does nothing unless stopped.
    void resume() noexcept;
    bool is_stopped() const noexcept;
    // The times measured so far: frozen while stopped, otherwise up to now. A failed steady
    // clock reads as 0; failed CPU times read as -1 (and a difference of two such as 0).
    cpu_times elapsed() const noexcept;

    // The elapsed times as a report (veltra/timer/format.hpp).
    std::string format(short places, const std::string& format) const;
    std::string format(short places) const;

  private:
    // While running, the reading at the (possibly shifted back) start; while stopped, the
    // elapsed times.
    cpu_times marks_;
    bool stopped_flag_;
};

}  // namespace veltra::timer

#endif  // VELTRA_TIMER_CPU_TIMER_HPP
