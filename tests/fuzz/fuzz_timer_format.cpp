// Fuzz target for the timer report format: arbitrary format strings (embedded NULs, a per cent
// sign at the end, unknown directives), numbers of places and times (negative, huge, sums that
// wrap). Checked: format() writes exactly what a plain reading of the format rules gives; a
// report to a caller's stream with arbitrary formatting state writes the same text and leaves
// the stream's flags and precision as they were, also when the stream fails half-way and throws;
// a timer destroyed while reporting to such a stream lets nothing escape. The sanitizers watch
// for reads past the format.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ios>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "veltra/timer/auto_cpu_timer.hpp"
#include "veltra/timer/format.hpp"

namespace {

using veltra::timer::auto_cpu_timer;
using veltra::timer::cpu_times;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "timer-format fuzz check failed: %s\n", what);
    std::abort();
}
void check(bool condition, const char* what) {
    if (!condition)
        fail(what);
}

// The report as the format rules read, written to `os` as it stands.
void expected_report(std::ostream& os, const cpu_times& t, short places, const std::string& f) {
    if (places > 9)
        places = 9;
    else if (places < 0)
        places = 6;
    os.setf(std::ios_base::fixed, std::ios_base::floatfield);
    os.precision(places);
    const double wall = static_cast<double>(t.wall_ns) / 1e9;
    const double total =
        static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(t.user_ns) +
                                                      static_cast<std::uint64_t>(t.system_ns))) /
        1e9;
    const std::size_t end = f.find('\0');
    const std::size_t length = end == std::string::npos ? f.size() : end;
    for (std::size_t i = 0; i < length; ++i) {
        const char next = i + 1 < length ? f[i + 1] : '\0';
        if (f[i] == '%' && next == 'w') {
            os << wall;
        } else if (f[i] == '%' && next == 'u') {
            os << static_cast<double>(t.user_ns) / 1e9;
        } else if (f[i] == '%' && next == 's') {
            os << static_cast<double>(t.system_ns) / 1e9;
        } else if (f[i] == '%' && next == 't') {
            os << total;
        } else if (f[i] == '%' && next == 'p') {
            os.precision(1);
            if (wall > 0.001 && total > 0.001)
                os << total / wall * 100.0;
            else
                os << "n/a";
            os.precision(places);
        } else {
            os << f[i];
            continue;
        }
        ++i;
    }
}

// Takes at most `capacity` characters, then fails every write.
class short_buffer final : public std::streambuf {
  public:
    explicit short_buffer(std::size_t capacity) : capacity_(capacity) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()) || capacity_ == 0)
            return traits_type::eof();
        --capacity_;
        return c;
    }

  private:
    std::size_t capacity_;
};

// An arbitrary formatting state for a caller's stream.
struct stream_state {
    std::ios_base::fmtflags flags;
    std::streamsize precision;
    std::streamsize width;

    void apply(std::ostream& os) const {
        os.flags(flags);
        os.precision(precision);
        os.width(width);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const short places = input.ConsumeIntegral<short>();
    const cpu_times times{input.ConsumeIntegral<std::int64_t>(),
                          input.ConsumeIntegral<std::int64_t>(),
                          input.ConsumeIntegral<std::int64_t>()};
    const stream_state state{
        static_cast<std::ios_base::fmtflags>(input.ConsumeIntegral<std::uint16_t>()) &
            (std::ios_base::basefield | std::ios_base::floatfield | std::ios_base::adjustfield |
             std::ios_base::showpos | std::ios_base::showpoint | std::ios_base::uppercase |
             std::ios_base::boolalpha | std::ios_base::showbase),
        input.ConsumeIntegralInRange<std::streamsize>(-1, 40),
        input.ConsumeIntegralInRange<std::streamsize>(0, 30)};
    const std::size_t stream_capacity = input.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::string format = input.ConsumeRemainingBytesAsString();

    // format(): a fresh string stream.
    std::ostringstream expected;
    expected_report(expected, times, places, format);
    check(veltra::timer::format(times, places, format) == expected.str(),
          "format() differs from the format rules");

    // A report to a caller's stream, from a stopped timer so that its times stay put.
    std::ostringstream out;
    state.apply(out);
    auto_cpu_timer timer(out, places, format);
    timer.stop();
    timer.report();
    std::ostringstream reference;
    state.apply(reference);
    expected_report(reference, timer.elapsed(), places, format);
    check(out.str() == reference.str(), "report() differs from the format rules");
    check(out.flags() == state.flags && out.precision() == state.precision,
          "report() left the stream's flags or precision changed");

    // A stream that fails part of the way through and throws.
    short_buffer buffer(stream_capacity);
    std::ostream failing(&buffer);
    state.apply(failing);
    failing.exceptions(std::ios_base::badbit | std::ios_base::failbit);
    try {
        auto_cpu_timer stopped(failing, places, format);
        stopped.stop();
        stopped.report();
    } catch (const std::ios_base::failure&) {
    }
    check(failing.flags() == state.flags && failing.precision() == state.precision,
          "a failed report left the stream's flags or precision changed");

    // A running timer reports when destroyed; the stream's exception must not escape.
    failing.clear();
    { const auto_cpu_timer running(failing, places, format); }
    check(failing.flags() == state.flags && failing.precision() == state.precision,
          "a report at destruction left the stream's flags or precision changed");
    return 0;
}
