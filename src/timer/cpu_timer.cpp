// The stopwatch: readings of the steady clock and of the process's CPU times, and their
// differences.
#include "veltra/timer/cpu_timer.hpp"

#include "platform/platform.hpp"
#include "veltra/chrono/system_clocks.hpp"
#include "veltra/timer/format.hpp"

namespace veltra::timer {
namespace {

// Wall time first, then the process's times; -1 user and system when the platform cannot tell.
cpu_times read_cpu_times() noexcept {
    cpu_times reading;
    reading.wall_ns = chrono::steady_clock::now().time_since_epoch().count();
    platform::file_time creation, exit, kernel, user;
    if (platform::get_process_times(platform::get_current_process(), &creation, &exit, &kernel,
                                    &user)) [[likely]] {
        reading.system_ns = static_cast<std::int64_t>(platform::file_time_value(kernel)) * 100;
        reading.user_ns = static_cast<std::int64_t>(platform::file_time_value(user)) * 100;
    } else {
        reading.user_ns = -1;
        reading.system_ns = -1;
    }
    return reading;
}

cpu_times difference(const cpu_times& later, const cpu_times& earlier) noexcept {
    return {later.wall_ns - earlier.wall_ns, later.user_ns - earlier.user_ns,
            later.system_ns - earlier.system_ns};
}

}  // namespace

cpu_timer::cpu_timer() noexcept {
    start();
}

cpu_timer& cpu_timer::operator=(const cpu_timer& other) noexcept {
    marks_ = other.marks_;
    stopped_flag_ = other.stopped_flag_;
    return *this;
}

void cpu_timer::start() noexcept {
    stopped_flag_ = false;
    marks_ = read_cpu_times();
}

void cpu_timer::stop() noexcept {
    if (stopped_flag_)
        return;
    stopped_flag_ = true;
    marks_ = difference(read_cpu_times(), marks_);
}

void cpu_timer::resume() noexcept {
    if (!stopped_flag_)
        return;
    const cpu_times elapsed_so_far = marks_;
    start();
    // Moves the start back by what was already measured, so later readings include it.
    marks_ = difference(marks_, elapsed_so_far);
}

bool cpu_timer::is_stopped() const noexcept {
    return stopped_flag_;
}

cpu_times cpu_timer::elapsed() const noexcept {
    if (stopped_flag_)
        return marks_;
    return difference(read_cpu_times(), marks_);
}

std::string cpu_timer::format(short places, const std::string& format) const {
    return timer::format(elapsed(), places, format);
}

std::string cpu_timer::format(short places) const {
    return timer::format(elapsed(), places);
}

}  // namespace veltra::timer
