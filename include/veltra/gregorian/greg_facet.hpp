// The date-name facets filled with the English names, and locales that carry them.
#ifndef VELTRA_GREGORIAN_GREG_FACET_HPP
#define VELTRA_GREGORIAN_GREG_FACET_HPP

#include <iterator>
#include <locale>

#include "veltra/date_time/config.hpp"
#include "veltra/date_time/date_names_put.hpp"

namespace veltra::gregorian {

// Distinguishes the Gregorian instantiations of the facets; it carries nothing. Default
// visibility, so that it does not hide the facets' identities (see date_names_put::id).
struct VELTRA_DATE_TIME_API greg_facet_config {};

}  // namespace veltra::gregorian

#if defined(_WIN32)
// The identities of the library's facets, one in the process: the DLL defines and exports them.
namespace veltra::date_time {
template <>
VELTRA_DATE_TIME_API std::locale::id
    date_names_put<gregorian::greg_facet_config, char, std::ostreambuf_iterator<char>>::id;
template <>
VELTRA_DATE_TIME_API std::locale::id
    date_names_put<gregorian::greg_facet_config, wchar_t, std::ostreambuf_iterator<wchar_t>>::id;
}  // namespace veltra::date_time
#endif

namespace veltra::gregorian {

// What formatting code looks up with std::use_facet, and the filled facet.
template <class CharT>
using greg_date_names_put =
    date_time::date_names_put<greg_facet_config, CharT, std::ostreambuf_iterator<CharT>>;
template <class CharT>
using greg_all_date_names_put =
    date_time::all_date_names_put<greg_facet_config, CharT, std::ostreambuf_iterator<CharT>>;

// A new facet (global operator new) with the English month, weekday and special-value names of
// the character type, the separator "-" and the settings 0 and 1. The character argument only
// selects narrow or wide. The caller owns the facet until it gives it to a locale, and deletes
// it otherwise. Throws std::bad_alloc.
VELTRA_DATE_TIME_API greg_all_date_names_put<char>* create_facet_def(char);
VELTRA_DATE_TIME_API greg_all_date_names_put<wchar_t>* create_facet_def(wchar_t);

// A copy of loc with a facet from create_facet_def added (replacing one of the same identity);
// the returned locale owns the facet. loc itself is not changed. Throws std::bad_alloc.
VELTRA_DATE_TIME_API std::locale generate_locale(std::locale& loc, char);
VELTRA_DATE_TIME_API std::locale generate_locale(std::locale& loc, wchar_t);

}  // namespace veltra::gregorian

#endif  // VELTRA_GREGORIAN_GREG_FACET_HPP
