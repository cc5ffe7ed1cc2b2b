// Month and weekday names written through a locale that carries the date-name facet, a month
// looked up by name, a special value recognised, and a month out of range caught.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <iterator>
#include <locale>
#include <stdexcept>
#include <string>

#include "tour.hpp"
#include "veltra/date_time/ordinal_words.hpp"
#include "veltra/gregorian/greg_facet.hpp"
#include "veltra/gregorian/greg_month.hpp"
#include "veltra/gregorian/greg_weekday.hpp"
#include "veltra/gregorian/special_value_from_string.hpp"

// Prints calendar names obtained in several ways, in one straight pass to std::cout. A facet taken
// from a purpose-built locale writes the first names, and month and weekday objects supply the
// next. A lookup by name, a special value and an ordinal word follow, and an invalid month ends
// the section with a caught exception.
void tour_date_time() {
    using namespace veltra::gregorian;
    namespace dt = veltra::date_time;
    std::cout << "\n== calendar names (examples/tour_date_time.cpp)\n";

    std::locale base = std::cout.getloc();
    const std::locale with_names = generate_locale(base, char());
    // use_facet returns a reference to a facet the locale owns, and throws std::bad_cast if there
    // is none, so with_names must outlive names.
    const auto& names = std::use_facet<greg_date_names_put<char>>(with_names);
    // The iterator writes straight to std::cout's buffer, so facet output and the << text around
    // it appear in call order.
    std::ostreambuf_iterator<char> out(std::cout);
    std::cout << "through the locale: ";
    names.write_weekday_long(out, dt::friday);
    std::cout << ", ";
    names.write_month_long(out, dt::march);
    std::cout << " (";
    names.write_month_short(out, dt::march);
    names.write_separator(out);
    names.write_weekday_short(out, dt::friday);
    std::cout << ")\n";

    const greg_month month(10);
    const greg_weekday day(dt::sunday);
    std::cout << "month " << month.as_number() << " is " << month.as_long_string() << ", weekday "
              << day.as_number() << " is " << day.as_long_string() << '\n';

    std::string typed = "SEPTEMBER";
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(typed.begin(), typed.end(), typed.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const greg_month::month_map_ptr_type months = greg_month::get_month_map_ptr();
    std::cout << "\"SEPTEMBER\", looked up in lower case among the " << months->size()
              << " month names and abbreviations (\"may\" is both), is month " << months->at(typed)
              << '\n';
    std::cout << "\"+infinity\" is the special value " << special_value_from_string("+infinity")
              << " (pos_infin); the ordinal word for 3 is \"" << dt::nth_as_str(3) << "\"\n";

    try {
        // Construction alone triggers the range check: 13 is one past December, so control goes
        // straight to the handler.
        const greg_month thirteenth(13);
    } catch (const std::out_of_range& e) {
        std::cout << "month 13: " << e.what() << '\n';
    }
}
