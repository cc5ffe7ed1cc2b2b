// The date-name facets with the English names, and locales that carry them.
#include "veltra/gregorian/greg_facet.hpp"

#include <memory>

#include "date_time/detail/names.hpp"

#if defined(_WIN32)
namespace veltra::date_time {
template <>
std::locale::id
    date_names_put<gregorian::greg_facet_config, char, std::ostreambuf_iterator<char>>::id{};
template <>
std::locale::id
    date_names_put<gregorian::greg_facet_config, wchar_t, std::ostreambuf_iterator<wchar_t>>::id{};
}  // namespace veltra::date_time
#endif

namespace veltra::gregorian {
namespace {

template <class CharT>
greg_all_date_names_put<CharT>* create_facet() {
    using tables = date_time::detail::names<CharT>;
    return new greg_all_date_names_put<CharT>(tables::short_months, tables::long_months,
                                              tables::special_values, tables::short_weekdays,
                                              tables::long_weekdays, CharT('-'), 0, 1);
}

template <class CharT>
std::locale locale_with_facet(const std::locale& loc) {
    // The facet stays ours until the new locale holds it: building the locale can throw
    // std::bad_alloc before the facet is installed, and the facet must not leak then.
    std::unique_ptr<greg_all_date_names_put<CharT>> facet(create_facet<CharT>());
    std::locale result(loc, facet.get());
    facet.release();
    return result;
}

}  // namespace

greg_all_date_names_put<char>* create_facet_def(char) {
    return create_facet<char>();
}
greg_all_date_names_put<wchar_t>* create_facet_def(wchar_t) {
    return create_facet<wchar_t>();
}

std::locale generate_locale(std::locale& loc, char) {
    return locale_with_facet<char>(loc);
}
std::locale generate_locale(std::locale& loc, wchar_t) {
    return locale_with_facet<wchar_t>(loc);
}

}  // namespace veltra::gregorian
