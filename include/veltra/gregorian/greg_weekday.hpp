// The Gregorian weekday: a number 0 (Sunday) to 6 (Saturday), checked whenever one is stored,
// with its English names.
#ifndef VELTRA_GREGORIAN_GREG_WEEKDAY_HPP
#define VELTRA_GREGORIAN_GREG_WEEKDAY_HPP

#include <stdexcept>

#include "veltra/constrained_value.hpp"
#include "veltra/date_time/config.hpp"
#include "veltra/date_time/date_defs.hpp"

namespace veltra::gregorian {

// Thrown (through throw_wrapped) for a weekday number above 6.
class VELTRA_EXCEPTION_TYPE bad_weekday : public std::out_of_range {
  public:
    bad_weekday() : std::out_of_range("Weekday is out of range 0..6") {}
};

using greg_weekday_policy = CV::simple_exception_policy<unsigned short, 0, 6, bad_weekday>;
using greg_weekday_rep = CV::constrained_value<greg_weekday_policy>;

}  // namespace veltra::gregorian

// Instantiated and exported by the library, on both systems; a program uses the library's.
namespace veltra::CV {
extern template class VELTRA_DATE_TIME_API constrained_value<gregorian::greg_weekday_policy>;
}

namespace veltra::gregorian {

// A weekday value. Constructing one from a number above 6 throws bad_weekday. The names are
// pointers into constant tables that live as long as the library; they are never copies.
// A plain value: any number of threads may use weekdays at once.
class VELTRA_DATE_TIME_API greg_weekday : public greg_weekday_rep {
  public:
    using weekday_enum = date_time::weekdays;

    greg_weekday(unsigned short day);

    unsigned short as_number() const;
    weekday_enum as_enum() const;

    // "Sun" to "Sat" and "Sunday" to "Saturday".
    const char* as_short_string() const;
    const char* as_long_string() const;
    const wchar_t* as_short_wstring() const;
    const wchar_t* as_long_wstring() const;
};

}  // namespace veltra::gregorian

#endif  // VELTRA_GREGORIAN_GREG_WEEKDAY_HPP
