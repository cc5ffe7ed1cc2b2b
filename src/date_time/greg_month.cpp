// Month values and their names. The range-checked base is instantiated (and exported) here.
#include "veltra/gregorian/greg_month.hpp"

#include "date_time/detail/names.hpp"

namespace veltra::CV {
// Holds a month as a number in value_ and finds its names by indexing constant tables, so callers
// must not free the returned pointers. The name overloads with a char or wchar_t parameter ignore
// its value: its type alone selects narrow or wide text.
template class constrained_value<gregorian::greg_month_policy>;
}

namespace veltra::gregorian {

using date_time::detail::names;

greg_month::greg_month(month_enum month) : greg_month_rep(static_cast<unsigned short>(month)) {}
greg_month::greg_month(unsigned short month) : greg_month_rep(month) {}

unsigned short greg_month::as_number() const {
    return value_;
}
greg_month::month_enum greg_month::as_enum() const {
    return static_cast<month_enum>(value_);
}

const char* greg_month::as_short_string() const {
    // Months count from 1 and the table from 0: month 3 reads entry 2, "Mar". A value of 0 would
    // index before the table, so the range check in the base must hold.
    return names<char>::short_months[value_ - 1];
}
const char* greg_month::as_long_string() const {
    return names<char>::long_months[value_ - 1];
}
const wchar_t* greg_month::as_short_wstring() const {
    return names<wchar_t>::short_months[value_ - 1];
}
const wchar_t* greg_month::as_long_wstring() const {
    return names<wchar_t>::long_months[value_ - 1];
}
const char* greg_month::as_short_string(char) const {
    return as_short_string();
}
const char* greg_month::as_long_string(char) const {
    return as_long_string();
}
const wchar_t* greg_month::as_short_string(wchar_t) const {
    return as_short_wstring();
}
const wchar_t* greg_month::as_long_string(wchar_t) const {
    return as_long_wstring();
}

}  // namespace veltra::gregorian
