// The special time values. not_special stands for a value that is none of the others.
#ifndef VELTRA_DATE_TIME_SPECIAL_DEFS_HPP
#define VELTRA_DATE_TIME_SPECIAL_DEFS_HPP

namespace veltra::date_time {

enum special_values {
    not_a_date_time = 0,
    neg_infin,
    pos_infin,
    min_date_time,
    max_date_time,
    not_special
};

}  // namespace veltra::date_time

#endif  // VELTRA_DATE_TIME_SPECIAL_DEFS_HPP
