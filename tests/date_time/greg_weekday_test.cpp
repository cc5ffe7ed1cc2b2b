/*
 * Checks that a weekday accepts 0 to 6, with Sunday as 0, keeps its value when an assignment is
 * refused, and yields the right enum value and names. Days are built from numbers and compared
 * with the enum, so the two numberings are checked against each other.
 */
#include <gtest/gtest.h>

#include "date_time/expect_names.hpp"
#include "veltra/gregorian/greg_weekday.hpp"

namespace veltra::gregorian {
namespace {

TEST(GregWeekday, AcceptsOnlyZeroToSix) {
    const struct {
        unsigned short number;
        bool valid;
    } cases[] = {{0, true}, {3, true}, {6, true}, {7, false}, {65535, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        if (c.valid)
            EXPECT_EQ(greg_weekday(c.number).as_number(), c.number);
        else
            EXPECT_THROW(greg_weekday{c.number}, bad_weekday);
    }
}

TEST(GregWeekday, FailedAssignmentKeepsTheValue) {
    greg_weekday day(2);
    EXPECT_THROW(day = 7, bad_weekday);
    EXPECT_EQ(day.as_number(), 2);
    // Writing through the base class must apply the same range check, or a bad number could enter
    // the weekday by that route.
    greg_weekday_rep& base = day;
    EXPECT_THROW(base = 100, bad_weekday);
    EXPECT_EQ(day.as_number(), 2);
}

TEST(GregWeekday, BoundsAndSize) {
    EXPECT_EQ(greg_weekday::min(), 0);
    EXPECT_EQ(greg_weekday::max(), 6);
    EXPECT_EQ(sizeof(greg_weekday), 2u);  // the weekday number and nothing else
}

TEST(GregWeekday, NamesOfEveryDay) {
    const struct {
        date_time::weekdays day;
        const char* short_name;
        const char* long_name;
    } cases[] = {
        {date_time::sunday, "Sun", "Sunday"},     {date_time::monday, "Mon", "Monday"},
        {date_time::tuesday, "Tue", "Tuesday"},   {date_time::wednesday, "Wed", "Wednesday"},
        {date_time::thursday, "Thu", "Thursday"}, {date_time::friday, "Fri", "Friday"},
        {date_time::saturday, "Sat", "Saturday"},
    };
    unsigned short number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.long_name);
        const greg_weekday day(number);
        // Counts up after comparing, so sunday must be 0 and saturday 6; the rows have to stay in
        // week order.
        EXPECT_EQ(day.as_number(), number++);
        EXPECT_EQ(day.as_enum(), c.day);
        test::expect_names(day, c.short_name, c.long_name);
        // Compares addresses: a day built from the enum shares its name with the one built from
        // the number.
        EXPECT_EQ(day.as_long_string(), greg_weekday(c.day).as_long_string());
    }
}

}  // namespace
}  // namespace veltra::gregorian
