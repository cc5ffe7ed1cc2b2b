// The report writer and the two format() functions built on it.
#include "veltra/timer/format.hpp"

#include <cfloat>
#include <cstdint>
#include <sstream>

#include "timer/detail/write_report.hpp"

namespace veltra::timer {
namespace detail {
namespace {

// Every division and the percentage round once, to double, as on the reference platform; wider
// intermediates (the x87 unit) would round ties differently.
static_assert(FLT_EVAL_METHOD == 0, "the x86 build must compute in SSE2 double registers");

constexpr short max_places = 9;
constexpr double nanoseconds_per_second = 1e9;
// Wall and CPU time must both exceed this many seconds for a percentage to mean something.
constexpr double least_seconds_for_percentage = 0.001;

// Puts the stream's format flags and precision back when the report ends, however it ends.
class format_state_saver {
  public:
    explicit format_state_saver(std::ostream& os)
        : os_(os), flags_(os.flags()), precision_(os.precision()) {}
    format_state_saver(const format_state_saver&) = delete;
    format_state_saver& operator=(const format_state_saver&) = delete;
    ~format_state_saver() {
        os_.flags(flags_);
        os_.precision(precision_);
    }

  private:
    std::ostream& os_;
    std::ios_base::fmtflags flags_;
    std::streamsize precision_;
};

short clamped_places(short places) noexcept {
    if (places > max_places)
        return max_places;
    if (places < 0)
        return default_places;
    return places;
}

double seconds_of(std::int64_t ns) noexcept {
    return static_cast<double>(ns) / nanoseconds_per_second;
}

// user + system as 64-bit integers; wraps rather than overflows on absurd inputs.
std::int64_t total_ns(const cpu_times& times) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(times.user_ns) +
                                     static_cast<std::uint64_t>(times.system_ns));
}

}  // namespace

void write_report(const cpu_times& times, std::ostream& os, const std::string& format,
                  short places) {
    places = clamped_places(places);
    format_state_saver saver(os);
    os.setf(std::ios_base::fixed, std::ios_base::floatfield);
    os.precision(places);

    const double wall_seconds = seconds_of(times.wall_ns);
    const double total_seconds = seconds_of(total_ns(times));
    for (const char* c = format.c_str(); *c != '\0'; ++c) {
        if (*c == '%') {
            switch (c[1]) {
                case 'w':
                    os << wall_seconds;
                    ++c;
                    continue;
                case 'u':
                    os << seconds_of(times.user_ns);
                    ++c;
                    continue;
                case 's':
                    os << seconds_of(times.system_ns);
                    ++c;
                    continue;
                case 't':
                    os << total_seconds;
                    ++c;
                    continue;
                case 'p':
                    os.precision(1);
                    if (wall_seconds > least_seconds_for_percentage &&
                        total_seconds > least_seconds_for_percentage)
                        os << total_seconds / wall_seconds * 100.0;
                    else
                        os << "n/a";
                    os.precision(places);
                    ++c;
                    continue;
            }
        }
        os << *c;
    }
}

}  // namespace detail

std::string format(const cpu_times& times, short places, const std::string& format) {
    std::stringstream report(std::ios_base::in | std::ios_base::out);
    report.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    detail::write_report(times, report, format, places);
    return report.str();
}

std::string format(const cpu_times& times, short places) {
    return format(times, places, default_format);
}

}  // namespace veltra::timer
