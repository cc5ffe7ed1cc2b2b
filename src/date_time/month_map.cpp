// The process-wide map from lower-case month names to month numbers.
#include <locale>
#include <memory>
#include <string>
#include <utility>

#include "date_time/detail/names.hpp"
#include "veltra/gregorian/greg_month.hpp"

namespace veltra::gregorian {
namespace {

// Gives the map its 23 keys: each month's full name, then its abbreviation ("may" is both),
// lower-cased with the classic locale. The keys are collected aside and swapped in, so a failed
// fill leaves the shared map as it was (empty) and the next call fills it again, rather than
// handing out a map with months missing from then on.
void fill_month_map(greg_month::month_map_type& map) {
    const std::ctype<char>& classic = std::use_facet<std::ctype<char>>(std::locale::classic());
    greg_month::month_map_type filled;
    for (unsigned short month = 1; month <= 12; ++month) {
        for (const char* name : {date_time::detail::names<char>::long_months[month - 1],
                                 date_time::detail::names<char>::short_months[month - 1]}) {
            std::string key(name);
            classic.tolower(key.data(), key.data() + key.size());
            filled.emplace(std::move(key), month);
        }
    }
    map.swap(filled);
}

}  // namespace

greg_month::month_map_ptr_type greg_month::get_month_map_ptr() {
    // Creation and the first fill run once under the guard of the local static: concurrent
    // first callers wait and all receive the filled map, and a throw leaves nothing behind, so
    // the next call starts over. The pointer is destroyed when the library is unloaded.
    static const month_map_ptr_type month_map = [] {
        month_map_ptr_type created = std::make_shared<month_map_type>();
        fill_month_map(*created);
        return created;
    }();
    if (month_map->empty())
        fill_month_map(*month_map);
    return month_map;
}

}  // namespace veltra::gregorian
