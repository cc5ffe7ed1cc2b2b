// One measurement of a CPU timer: wall-clock, user-mode and kernel-mode nanoseconds.
#ifndef VELTRA_TIMER_CPU_TIMES_HPP
#define VELTRA_TIMER_CPU_TIMES_HPP

#include <cstdint>

namespace veltra::timer {

// CPU times are those of the whole process. A reading for which the platform could not tell
// the process's times holds -1 in user_ns and system_ns.
struct cpu_times {
    std::int64_t wall_ns;
    std::int64_t user_ns;
    std::int64_t system_ns;
};

}  // namespace veltra::timer

#endif  // VELTRA_TIMER_CPU_TIMES_HPP
