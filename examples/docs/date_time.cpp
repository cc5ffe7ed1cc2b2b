// Calendar names: month and weekday values with their names, a month out of range, a month
// looked up by name, a special value recognised, and names written through a locale's facet.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "veltra/date_time/ordinal_words.hpp"
#include "veltra/gregorian/greg_facet.hpp"
#include "veltra/gregorian/greg_month.hpp"
#include "veltra/gregorian/greg_weekday.hpp"
#include "veltra/gregorian/special_value_from_string.hpp"

using namespace veltra::gregorian;
namespace dt = veltra::date_time;

namespace {
int failures = 0;
void check(bool passed, const char* what) {
    if (!passed) {
        std::printf("check failed: %s\n", what);
        ++failures;
    }
}
}  // namespace

int main() {
    const greg_month march(3);
    check(march.as_enum() == dt::march && std::strcmp(march.as_long_string(), "March") == 0 &&
              std::strcmp(march.as_short_string(), "Mar") == 0,
          "month 3 is March");
    check(std::wcscmp(greg_weekday(dt::friday).as_long_wstring(), L"Friday") == 0,
          "weekday 5 is Friday, in wide characters too");

    // Range errors are thrown through the suite's wrapper: catchable as the library's type, as
    // the standard base and as veltra::exception.
    try {
        const greg_month thirteenth(13);
        check(false, "month 13 is refused");
    } catch (const std::out_of_range& e) {
        check(dynamic_cast<const bad_month*>(&e) != nullptr &&
                  dynamic_cast<const veltra::exception*>(&e) != nullptr,
              "bad_month, wrapped");
        check(std::strcmp(e.what(), "Month number is out of range 1..12") == 0, "its message");
    }

    // The month map holds lower-case full and short names.
    const greg_month::month_map_ptr_type months = greg_month::get_month_map_ptr();
    check(months->size() == 23 && months->at("sep") == 9 && months->at("september") == 9,
          "\"sep\" and \"september\" are month 9");
    check(special_value_from_string("+infinity") == dt::pos_infin, "\"+infinity\" is special");
    check(std::strcmp(dt::nth_as_str(3), "third") == 0, "the third");

    // A locale that carries the English date-name facet, used by formatting code.
    std::locale classic = std::locale::classic();
    const std::locale with_names = generate_locale(classic, char());
    const auto& names = std::use_facet<greg_date_names_put<char>>(with_names);
    std::ostringstream text;
    std::ostreambuf_iterator<char> out(text);
    names.write_weekday_short(out, dt::friday);
    names.write_separator(out);
    names.write_month_long(out, dt::march);
    check(text.str() == "Fri-March", "names written through the facet");

    std::printf("%s\n", text.str().c_str());
    return failures == 0 ? 0 : 1;
}
