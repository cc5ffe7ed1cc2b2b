// The self-reporting timer: its settings, its report, and the report at destruction.
#include "veltra/timer/auto_cpu_timer.hpp"

#include <iostream>

#include "timer/detail/write_report.hpp"

namespace veltra::timer {

auto_cpu_timer::auto_cpu_timer() : auto_cpu_timer(std::cout, default_places, default_format) {}

auto_cpu_timer::auto_cpu_timer(short places) : auto_cpu_timer(std::cout, places, default_format) {}

auto_cpu_timer::auto_cpu_timer(short places, const std::string& format)
    : auto_cpu_timer(std::cout, places, format) {}

auto_cpu_timer::auto_cpu_timer(const std::string& format)
    : auto_cpu_timer(std::cout, default_places, format) {}

auto_cpu_timer::auto_cpu_timer(std::ostream& os, const std::string& format)
    : auto_cpu_timer(os, default_places, format) {}

auto_cpu_timer::auto_cpu_timer(std::ostream& os, short places)
    : auto_cpu_timer(os, places, default_format) {}

auto_cpu_timer::auto_cpu_timer(std::ostream& os, short places, const std::string& format)
    : report_places_(places), report_stream_(&os), report_format_(format) {
    // The measured interval begins once the settings are stored.
    start();
}

auto_cpu_timer::auto_cpu_timer(const auto_cpu_timer& other) = default;

auto_cpu_timer& auto_cpu_timer::operator=(const auto_cpu_timer& other) = default;

auto_cpu_timer::~auto_cpu_timer() {
    if (is_stopped())
        return;
    stop();
    try {
        report();
    } catch (...) {
        // A report that fails at the end of a scope has nowhere to go.
    }
}

void auto_cpu_timer::report() {
    detail::write_report(elapsed(), *report_stream_, report_format_, report_places_);
}

std::ostream& auto_cpu_timer::ostream() const {
    return *report_stream_;
}

short auto_cpu_timer::places() const {
    return report_places_;
}

const std::string& auto_cpu_timer::format_string() const {
    return report_format_;
}

}  // namespace veltra::timer
