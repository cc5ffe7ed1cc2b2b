// Weekday values and their names. The range-checked base is instantiated (and exported) here.
#include "veltra/gregorian/greg_weekday.hpp"

#include "date_time/detail/names.hpp"

namespace veltra::CV {
// Holds a weekday as a number in value_ and uses that number directly as the index into the
// constant name tables.
template class constrained_value<gregorian::greg_weekday_policy>;
}

namespace veltra::gregorian {

using date_time::detail::names;

greg_weekday::greg_weekday(unsigned short day) : greg_weekday_rep(day) {}

unsigned short greg_weekday::as_number() const {
    return value_;
}
greg_weekday::weekday_enum greg_weekday::as_enum() const {
    return static_cast<weekday_enum>(value_);
}

const char* greg_weekday::as_short_string() const {
    // No offset, unlike the months: Sunday is 0, so 3 gives "Wed". The table has seven entries, so
    // the base must keep the value at 6 or below.
    return names<char>::short_weekdays[value_];
}
const char* greg_weekday::as_long_string() const {
    return names<char>::long_weekdays[value_];
}
const wchar_t* greg_weekday::as_short_wstring() const {
    return names<wchar_t>::short_weekdays[value_];
}
const wchar_t* greg_weekday::as_long_wstring() const {
    return names<wchar_t>::long_weekdays[value_];
}

}  // namespace veltra::gregorian
