// The months of the year and the days of the week as numbers.
#ifndef VELTRA_DATE_TIME_DATE_DEFS_HPP
#define VELTRA_DATE_TIME_DATE_DEFS_HPP

namespace veltra::date_time {

enum months_of_year {
    january = 1,
    february,
    march,
    april,
    may,
    june,
    july,
    august,
    september,
    october,
    november,
    december
};

enum weekdays { sunday = 0, monday, tuesday, wednesday, thursday, friday, saturday };

}  // namespace veltra::date_time

#endif  // VELTRA_DATE_TIME_DATE_DEFS_HPP
