// The English names of the months, weekdays and special values, as constant tables of narrow
// and of wide strings with the same texts. Every name the library hands out is a pointer into
// these tables, never a copy.
#ifndef VELTRA_DATE_TIME_DETAIL_NAMES_HPP
#define VELTRA_DATE_TIME_DETAIL_NAMES_HPP

namespace veltra::date_time::detail {

// names<char> and names<wchar_t>. Month tables hold 13 entries, January first, the last naming
// an invalid month; weekday tables start with Sunday; special values follow special_values.
template <class CharT>
struct names;

// Each text is written once: the wide tables take the same literals with an L"" in front,
// which makes the concatenated literal wide.
// clang-format off
#define VELTRA_DATE_TIME_NAME_TABLES(CharT, prefix)                                              \
    template <>                                                                                  \
    struct names<CharT> {                                                                        \
        static constexpr const CharT* short_months[13] = {                                       \
            prefix "Jan", prefix "Feb", prefix "Mar", prefix "Apr", prefix "May",                \
            prefix "Jun", prefix "Jul", prefix "Aug", prefix "Sep", prefix "Oct",                \
            prefix "Nov", prefix "Dec", prefix "NAM"};                                           \
        static constexpr const CharT* long_months[13] = {                                        \
            prefix "January", prefix "February", prefix "March", prefix "April",                 \
            prefix "May", prefix "June", prefix "July", prefix "August", prefix "September",     \
            prefix "October", prefix "November", prefix "December", prefix "NotAMonth"};        \
        static constexpr const CharT* short_weekdays[7] = {                                      \
            prefix "Sun", prefix "Mon", prefix "Tue", prefix "Wed", prefix "Thu",                \
            prefix "Fri", prefix "Sat"};                                                         \
        static constexpr const CharT* long_weekdays[7] = {                                       \
            prefix "Sunday", prefix "Monday", prefix "Tuesday", prefix "Wednesday",              \
            prefix "Thursday", prefix "Friday", prefix "Saturday"};                              \
        static constexpr const CharT* special_values[6] = {                                      \
            prefix "not-a-date-time", prefix "-infinity", prefix "+infinity",                    \
            prefix "min_date_time", prefix "max_date_time", prefix "not_special"};               \
    };
// clang-format on

VELTRA_DATE_TIME_NAME_TABLES(char, )
VELTRA_DATE_TIME_NAME_TABLES(wchar_t, L"")

#undef VELTRA_DATE_TIME_NAME_TABLES

}  // namespace veltra::date_time::detail

#endif  // VELTRA_DATE_TIME_DETAIL_NAMES_HPP
