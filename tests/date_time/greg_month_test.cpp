/*
 * Checks that a month accepts 1 to 12 by construction and by assignment, keeps its value when an
 * assignment is refused, and yields the right number, enum value and names. The name tests build
 * months from the enum and compare the texts through expect_names, then compare addresses to show
 * that the names come from shared storage.
 */
#include <gtest/gtest.h>

#include "date_time/expect_names.hpp"
#include "veltra/gregorian/greg_month.hpp"

namespace veltra::gregorian {
namespace {

TEST(GregMonth, AcceptsOnlyOneToTwelve) {
    const struct {
        unsigned short number;
        bool valid;
    } cases[] = {{0, false}, {1, true}, {6, true}, {12, true}, {13, false}, {65535, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        if (c.valid) {
            EXPECT_EQ(greg_month(c.number).as_number(), c.number);
        } else {
            EXPECT_THROW(greg_month{c.number}, bad_month);
            // A cast can put a number such as 13 into the enum, so construction from the enum
            // needs the range check too.
            EXPECT_THROW(greg_month{static_cast<date_time::months_of_year>(c.number)}, bad_month);
        }
    }
}

TEST(GregMonth, FailedAssignmentKeepsTheValue) {
    greg_month month(4);
    EXPECT_THROW(month = 13, bad_month);
    EXPECT_EQ(month.as_number(), 4);
    // Assignment through the base uses the operator of the base class, which must refuse bad
    // numbers as well. Both names refer to one object, so the 12 stored through base is read back
    // through month.
    greg_month_rep& base = month;
    EXPECT_THROW(base = 0, bad_month);
    EXPECT_EQ(month.as_number(), 4);
    base = 12;
    EXPECT_EQ(month.as_number(), 12);
    EXPECT_EQ(static_cast<unsigned short>(month), 12);
}

TEST(GregMonth, BoundsAndSize) {
    EXPECT_EQ(greg_month::min(), 1);
    EXPECT_EQ(greg_month::max(), 12);
    EXPECT_EQ(sizeof(greg_month), 2u);  // the month number and nothing else
}

TEST(GregMonth, NamesOfEveryMonth) {
    const struct {
        date_time::months_of_year month;
        const char* short_name;
        const char* long_name;
    } cases[] = {
        {date_time::january, "Jan", "January"},
        {date_time::february, "Feb", "February"},
        {date_time::march, "Mar", "March"},
        {date_time::april, "Apr", "April"},
        {date_time::may, "May", "May"},
        {date_time::june, "Jun", "June"},
        {date_time::july, "Jul", "July"},
        {date_time::august, "Aug", "August"},
        {date_time::september, "Sep", "September"},
        {date_time::october, "Oct", "October"},
        {date_time::november, "Nov", "November"},
        {date_time::december, "Dec", "December"},
    };
    unsigned short number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.long_name);
        const greg_month month(c.month);
        // Counts up before comparing, so january must be 1 and december 12; the rows therefore
        // have to stay in calendar order.
        EXPECT_EQ(month.as_number(), ++number);
        EXPECT_EQ(month.as_enum(), c.month);
        test::expect_names(month, c.short_name, c.long_name);
    }
}

TEST(GregMonth, NamesArePointersIntoOneTable) {
    const greg_month month(9);
    // EXPECT_EQ on character pointers compares addresses. The temporary month is gone after this
    // statement, yet its name pointer equals that of month, so the text isn't stored in the
    // object.
    EXPECT_EQ(month.as_short_string(), greg_month(9).as_short_string());
    // Only the type of the argument matters: a char selects the narrow name and a wchar_t the wide
    // one, whatever its value, zero included.
    EXPECT_EQ(month.as_short_string('x'), month.as_short_string());
    EXPECT_EQ(month.as_short_string('\0'), month.as_short_string());
    EXPECT_EQ(month.as_long_string('y'), month.as_long_string());
    EXPECT_EQ(month.as_short_string(L'x'), month.as_short_wstring());
    EXPECT_EQ(month.as_long_string(L'q'), month.as_long_wstring());
    EXPECT_EQ(month.as_long_string(L'\0'), month.as_long_wstring());
}

}  // namespace
}  // namespace veltra::gregorian
