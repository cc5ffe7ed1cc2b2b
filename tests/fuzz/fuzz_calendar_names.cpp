// Fuzz target for the calendar names' lookups: arbitrary text looked up as a month name (in the
// shared month-name map, lower-cased as callers do) and as a special value's name, arbitrary
// numbers as ordinal indexes and month numbers, and the shared map emptied by a caller now and
// then. Checked against the names themselves: a key maps to the month whose full or short name
// it is, the map always comes back with its 23 keys, a special-value name is recognised only
// when it is exactly one of the six, and out-of-range numbers give "out of range" or bad_month.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <string>

#include "veltra/date_time/ordinal_words.hpp"
#include "veltra/date_time/special_defs.hpp"
#include "veltra/gregorian/greg_month.hpp"
#include "veltra/gregorian/special_value_from_string.hpp"

namespace {

using veltra::gregorian::greg_month;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "calendar-names fuzz check failed: %s\n", what);
    std::abort();
}
void check(bool condition, const char* what) {
    if (!condition)
        fail(what);
}

std::string lower_case(std::string text) {
    const auto& classic = std::use_facet<std::ctype<char>>(std::locale::classic());
    classic.tolower(text.data(), text.data() + text.size());
    return text;
}

// The month whose full or short name, lower-cased, is `key`; 0 for none.
unsigned short month_named(const std::string& key) {
    for (unsigned short m = 1; m <= 12; ++m) {
        const greg_month month(m);
        if (key == lower_case(month.as_long_string()) || key == lower_case(month.as_short_string()))
            return m;
    }
    return 0;
}

void check_month_lookup(const std::string& text) {
    const greg_month::month_map_ptr_type map = greg_month::get_month_map_ptr();
    check(map->size() == 23, "the month-name map does not hold 23 keys");
    const std::string key = lower_case(text);
    const auto found = map->find(key);
    const unsigned short expected = month_named(key);
    if (expected == 0)
        check(found == map->end(), "a key that names no month");
    else
        check(found != map->end() && found->second == expected, "a month name missing or wrong");
    // The map is case-sensitive: text with an upper-case letter is never a key.
    if (key != text)
        check(map->find(text) == map->end(), "a key with an upper-case letter");
}

void check_special_value(const std::string& text) {
    static const char* const names[] = {"not-a-date-time", "-infinity",     "+infinity",
                                        "min_date_time",   "max_date_time", "not_special"};
    int expected = veltra::date_time::not_special;
    for (int value = 0; value < 6; ++value) {
        if (text == names[value]) {
            expected = value;
            break;
        }
    }
    check(veltra::gregorian::special_value_from_string(text) == expected,
          "special value recognised wrongly");
}

void check_ordinal(int n) {
    static const char* const words[] = {"first", "second", "third", "fourth", "fifth"};
    const char* const word = veltra::date_time::nth_as_str(n);
    check(std::strcmp(word, n >= 1 && n <= 5 ? words[n - 1] : "out of range") == 0,
          "ordinal word wrong");
}

void check_month_number(unsigned short n) {
    try {
        const greg_month month(n);
        check(n >= 1 && n <= 12 && month.as_number() == n, "month number accepted wrongly");
    } catch (const veltra::gregorian::bad_month&) {
        check(n < 1 || n > 12, "month number refused wrongly");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 4)) {
            case 0:
                check_month_lookup(input.ConsumeRandomLengthString(40));
                break;
            case 1:
                check_special_value(input.ConsumeRandomLengthString(40));
                break;
            case 2:
                check_ordinal(input.ConsumeIntegral<int>());
                check_month_number(input.ConsumeIntegral<unsigned short>());
                break;
            case 3: {
                // A caller empties the shared map, or adds to it first: the next call refills it.
                const greg_month::month_map_ptr_type map = greg_month::get_month_map_ptr();
                if (input.ConsumeBool())
                    (*map)[input.ConsumeRandomLengthString(20)] = 99;
                map->clear();
                break;
            }
            default: {
                // A month's own names, altered in case, are found once lower-cased.
                const greg_month month(input.ConsumeIntegralInRange<unsigned short>(1, 12));
                std::string name =
                    input.ConsumeBool() ? month.as_long_string() : month.as_short_string();
                for (char& c : name) {
                    if (input.ConsumeBool())
                        c = std::use_facet<std::ctype<char>>(std::locale::classic()).toupper(c);
                }
                check_month_lookup(name);
                break;
            }
        }
    }
    return 0;
}
