// Export macro of the calendar-names library.
#ifndef VELTRA_DATE_TIME_CONFIG_HPP
#define VELTRA_DATE_TIME_CONFIG_HPP

#include "veltra/config.hpp"

#if defined(veltra_date_time_EXPORTS)
#define VELTRA_DATE_TIME_API VELTRA_SYMBOL_EXPORT
#else
#define VELTRA_DATE_TIME_API VELTRA_SYMBOL_IMPORT
#endif

// The mark of a facet's identity (date_names_put::id). On ELF systems the identity of every
// instantiation has default visibility and the dynamic linker makes it one in the process; a
// DLL can only export the identities of the instantiations it defines (greg_facet.hpp).
#if defined(_WIN32)
#define VELTRA_DATE_TIME_FACET_ID
#else
#define VELTRA_DATE_TIME_FACET_ID VELTRA_DATE_TIME_API
#endif

#endif  // VELTRA_DATE_TIME_CONFIG_HPP
