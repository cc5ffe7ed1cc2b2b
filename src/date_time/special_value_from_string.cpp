// Recognition of the special-value names.
#include "veltra/gregorian/special_value_from_string.hpp"

#include <cstddef>
#include <iterator>

#include "date_time/detail/names.hpp"

namespace veltra::gregorian {

// Returns the position of the matching name as the enumerator, so the table must keep the order of
// special_values. Matching is exact: "+infinity" gives index 2, "+Infinity" gives not_special.
date_time::special_values special_value_from_string(const std::string& s) {
    const auto& names = date_time::detail::names<char>::special_values;
    for (std::size_t value = 0; value < std::size(names); ++value) {
        if (s == names[value])
            return static_cast<date_time::special_values>(value);
    }
    return date_time::not_special;
}

}  // namespace veltra::gregorian
