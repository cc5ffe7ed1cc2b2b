// English ordinal words for the first five of something ("first" to "fifth").
#ifndef VELTRA_DATE_TIME_ORDINAL_WORDS_HPP
#define VELTRA_DATE_TIME_ORDINAL_WORDS_HPP

#include "veltra/date_time/config.hpp"

namespace veltra::date_time {

// The word for n ("first" for 1 up to "fifth" for 5), or "out of range" for any other n. The
// text is constant and lives as long as the library. Never fails; thread-safe.
VELTRA_DATE_TIME_API const char* nth_as_str(int n);

}  // namespace veltra::date_time

#endif  // VELTRA_DATE_TIME_ORDINAL_WORDS_HPP
