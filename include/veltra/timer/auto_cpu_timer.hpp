// A cpu_timer that knows where, how precisely and in what format to report, and reports once by
// itself when it is destroyed while running.
#ifndef VELTRA_TIMER_AUTO_CPU_TIMER_HPP
#define VELTRA_TIMER_AUTO_CPU_TIMER_HPP

#include <ostream>
#include <string>

#include "veltra/timer/config.hpp"
#include "veltra/timer/cpu_timer.hpp"
#include "veltra/timer/format.hpp"

namespace veltra::timer {

// The stream is not owned: it must outlive the timer. The timer starts after its settings are
// stored. Stopping it suppresses the report at destruction, resuming it restores the report.
class VELTRA_TIMER_API auto_cpu_timer : public cpu_timer {
  public:
    // Standard output, default_places, default_format unless given.
    auto_cpu_timer();
    explicit auto_cpu_timer(short places);
    auto_cpu_timer(short places, const std::string& format);
    explicit auto_cpu_timer(const std::string& format);
    // The given stream, default_places, default_format unless given.
    auto_cpu_timer(std::ostream& os, short places, const std::string& format);
    auto_cpu_timer(std::ostream& os, const std::string& format);
    auto_cpu_timer(std::ostream& os, short places);
    // The same settings and the same timer state, running or stopped: a copy of a running
    // timer reports too, to the same stream.
    auto_cpu_timer(const auto_cpu_timer& other);
    auto_cpu_timer& operator=(const auto_cpu_timer& other);
    // Stops and reports unless stopped; anything the report throws is swallowed.
    ~auto_cpu_timer();

    // Writes the elapsed times to the stream without stopping the timer. The stream's format
    // flags and precision are restored afterwards, also when writing throws; whatever else the
    // stream does on failure (its error state, its exception mask) is left to it.
    void report();

    std::ostream& ostream() const;
    short places() const;
    const std::string& format_string() const;

  private:
    short report_places_;
    std::ostream* report_stream_;
    std::string report_format_;
};

}  // namespace veltra::timer

#endif  // VELTRA_TIMER_AUTO_CPU_TIMER_HPP
