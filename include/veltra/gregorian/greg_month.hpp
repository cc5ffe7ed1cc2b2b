// The Gregorian month: a number 1 to 12, checked whenever one is stored, with its English names
// and the process-wide map from lower-case month names to numbers.
#ifndef VELTRA_GREGORIAN_GREG_MONTH_HPP
#define VELTRA_GREGORIAN_GREG_MONTH_HPP

#include <map>
#include <stdexcept>
#include <string>

#include "veltra/constrained_value.hpp"
#include "veltra/date_time/config.hpp"
#include "veltra/date_time/date_defs.hpp"
#include "veltra/shared_ptr.hpp"

namespace veltra::gregorian {

// Thrown (through throw_wrapped) for a month number outside 1..12.
class VELTRA_EXCEPTION_TYPE bad_month : public std::out_of_range {
  public:
    bad_month() : std::out_of_range("Month number is out of range 1..12") {}
};

using greg_month_policy = CV::simple_exception_policy<unsigned short, 1, 12, bad_month>;
using greg_month_rep = CV::constrained_value<greg_month_policy>;

}  // namespace veltra::gregorian

// Instantiated and exported by the library, on both systems; a program uses the library's.
namespace veltra::CV {
extern template class VELTRA_DATE_TIME_API constrained_value<gregorian::greg_month_policy>;
}

namespace veltra::gregorian {

// A month value. Constructing one from a number outside 1..12 throws bad_month. The names are
// pointers into constant tables that live as long as the library; they are never copies.
// A plain value: any number of threads may use months at once.
class VELTRA_DATE_TIME_API greg_month : public greg_month_rep {
  public:
    using month_enum = date_time::months_of_year;
    using month_map_type = std::map<std::string, unsigned short>;
    using month_map_ptr_type = veltra::shared_ptr<month_map_type>;

    greg_month(month_enum month);
    greg_month(unsigned short month);

    unsigned short as_number() const;
    month_enum as_enum() const;

    // "Jan" to "Dec" and "January" to "December".
    const char* as_short_string() const;
    const char* as_long_string() const;
    const wchar_t* as_short_wstring() const;
    const wchar_t* as_long_wstring() const;
    // The same names; the character argument only selects narrow or wide.
    const char* as_short_string(char) const;
    const char* as_long_string(char) const;
    const wchar_t* as_short_string(wchar_t) const;
    const wchar_t* as_long_string(wchar_t) const;

    // The process-wide map from lower-case month names, full and abbreviated ("january",
    // "jan", ..., 23 keys), to month numbers; every call shares the same map. The first call
    // creates and fills it exactly once, also when several threads make it at the same time; a
    // later call refills the map if a caller has emptied it. Throws std::bad_alloc when it
    // cannot be created or filled; the map is then left empty and the next call tries again.
    // Callers that change the map coordinate among themselves and with calls of this function.
    static month_map_ptr_type get_month_map_ptr();
};

}  // namespace veltra::gregorian

#endif  // VELTRA_GREGORIAN_GREG_MONTH_HPP
