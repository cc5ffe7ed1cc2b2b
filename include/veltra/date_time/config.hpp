// Export macro of the calendar-names library.
#ifndef VELTRA_DATE_TIME_CONFIG_HPP
#define VELTRA_DATE_TIME_CONFIG_HPP

#include "veltra/config.hpp"

#define VELTRA_DATE_TIME_API VELTRA_SYMBOL_EXPORT

#endif  // VELTRA_DATE_TIME_CONFIG_HPP
