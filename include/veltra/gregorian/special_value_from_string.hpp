// Recognition of the names of the special time values.
#ifndef VELTRA_GREGORIAN_SPECIAL_VALUE_FROM_STRING_HPP
#define VELTRA_GREGORIAN_SPECIAL_VALUE_FROM_STRING_HPP

#include <string>

#include "veltra/date_time/config.hpp"
#include "veltra/date_time/special_defs.hpp"

namespace veltra::gregorian {

// The special value whose name ("not-a-date-time", "-infinity", "+infinity", "min_date_time",
// "max_date_time", "not_special") is exactly s, case-sensitively; not_special for any other
// text. Never fails; thread-safe.
VELTRA_DATE_TIME_API date_time::special_values special_value_from_string(const std::string& s);

}  // namespace veltra::gregorian

#endif  // VELTRA_GREGORIAN_SPECIAL_VALUE_FROM_STRING_HPP
