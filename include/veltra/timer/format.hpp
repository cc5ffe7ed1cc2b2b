// Timer reports: cpu_times as a line of text, in a format with the directives
//   %w wall seconds, %u user seconds, %s system seconds, %t user + system seconds,
//   %p CPU time as a per cent of wall time, one decimal ("n/a" when either is 0.001 s or less);
// seconds are written in fixed notation with the given number of decimal places (above 9: 9,
// negative: 6). Any other character, a per cent sign included, is written as it is; the format
// ends at its first NUL character.
#ifndef VELTRA_TIMER_FORMAT_HPP
#define VELTRA_TIMER_FORMAT_HPP

#include <string>

#include "veltra/timer/config.hpp"
#include "veltra/timer/cpu_times.hpp"

namespace veltra::timer {

inline constexpr char default_format[] = " %ws wall, %us user + %ss system = %ts CPU (%p%)\n";
inline constexpr short default_places = 6;

// The report of `times` in `format`. A failure of the string stream is thrown as
// std::ios_base::failure.
VELTRA_TIMER_API std::string format(const cpu_times& times, short places,
                                    const std::string& format);
// The same in default_format.
VELTRA_TIMER_API std::string format(const cpu_times& times, short places);

}  // namespace veltra::timer

#endif  // VELTRA_TIMER_FORMAT_HPP
