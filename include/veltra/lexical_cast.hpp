// Lexical conversion of an unsigned number to its decimal text in a fixed character array.
// Outside the classic locale the digits are grouped as the process-wide locale's numeric
// punctuation says. The conversion never allocates for the text itself.
#ifndef VELTRA_LEXICAL_CAST_HPP
#define VELTRA_LEXICAL_CAST_HPP

#include <concepts>
#include <cstddef>
#include <limits>
#include <locale>
#include <string>
#include <typeinfo>

#include "veltra/array.hpp"
#include "veltra/config.hpp"
#include "veltra/exception.hpp"

namespace veltra {

// Thrown (through throw_wrapped) when the text does not fit the target.
class VELTRA_EXCEPTION_TYPE bad_lexical_cast : public std::bad_cast {
  public:
    const char* what() const noexcept override {
        return "bad lexical cast: source type value could not be interpreted as target";
    }
};

namespace lexical_cast_detail {

template <class Target>
struct character_array;  // only arrays of char are targets
template <std::size_t N>
struct character_array<array<char, N>> {
    static constexpr std::size_t capacity = N;
};

[[noreturn]] inline void throw_bad_lexical_cast() {
    throw_wrapped(bad_lexical_cast());
}

// Writes the digits of `value` backwards, ending just before `end`, grouped by `grouping` (the
// first group is the rightmost, the last one repeats, a non-positive one means no more
// separators) with `separator` between groups; an empty grouping or a non-positive first group
// means plain digits. Returns the first character written.
template <std::unsigned_integral Source>
char* write_grouped_digits(Source value, char* end, const std::string& grouping, char separator) {
    char* first = end;
    std::size_t group = 0;
    int left_in_group = grouping.empty() ? -1 : grouping[0];
    if (left_in_group <= 0)
        left_in_group = -1;  // counts down without ever reaching 0
    for (;;) {
        *--first = static_cast<char>('0' + value % 10);
        value /= 10;
        if (value == 0)
            return first;
        if (--left_in_group == 0) {
            *--first = separator;
            if (group + 1 < grouping.size())
                ++group;
            left_in_group = grouping[group] > 0 ? grouping[group] : -1;
        }
    }
}

}  // namespace lexical_cast_detail

// The decimal text of `value`, NUL-terminated, in a veltra::array<char, N>. Reads the
// process-wide locale: when it is not the classic locale, the digits are grouped by its
// numpunct<char> facet's grouping and thousands separator. Throws bad_lexical_cast, wrapped,
// when the text and its terminator do not fit in N characters.
template <class Target, std::unsigned_integral Source>
Target lexical_cast(Source value) {
    constexpr std::size_t capacity = lexical_cast_detail::character_array<Target>::capacity;
    // The most digits a Source has, and a separator between every two of them.
    char scratch[2 * (std::numeric_limits<Source>::digits10 + 1)];
    char* const end = scratch + sizeof scratch;
    char* first;
    const std::locale current;
    if (current == std::locale::classic()) {
        first = lexical_cast_detail::write_grouped_digits(value, end, std::string(), '\0');
    } else {
        const auto& punctuation = std::use_facet<std::numpunct<char>>(current);
        first = lexical_cast_detail::write_grouped_digits(value, end, punctuation.grouping(),
                                                          punctuation.thousands_sep());
    }
    const std::size_t length = static_cast<std::size_t>(end - first);
    if (length >= capacity)
        lexical_cast_detail::throw_bad_lexical_cast();
    Target text;
    for (std::size_t i = 0; i < length; ++i)
        text[i] = first[i];
    text[length] = '\0';
    return text;
}

}  // namespace veltra

#endif  // VELTRA_LEXICAL_CAST_HPP
