// bad_month and bad_weekday are thrown inside the library and caught here, across the library
// boundary, as every type the wrapper gives them.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>

#include "veltra/exception.hpp"
#include "veltra/gregorian/greg_month.hpp"
#include "veltra/gregorian/greg_weekday.hpp"

namespace veltra::gregorian {
namespace {

// Bundles the exception type, its expected text and a way to provoke it, so that the typed tests
// below run unchanged for months and weekdays.
struct month_out_of_range {
    using error = bad_month;
    static constexpr const char* what = "Month number is out of range 1..12";
    // 13 is the first number above the range; the constructor throws, so no month comes into
    // existence.
    static void raise() { greg_month{13}; }
};

struct weekday_out_of_range {
    using error = bad_weekday;
    static constexpr const char* what = "Weekday is out of range 0..6";
    static void raise() { greg_weekday{7}; }
};

// what() when the library's throw is caught as C, "caught" for the types without what(), or
// a marker when C does not catch it.
template <class Case, class C>
std::string caught_as() {
    try {
        Case::raise();
        // A distinct text for each outcome makes a failed comparison tell whether nothing was
        // thrown or the wrong type was.
        return "nothing thrown";
    } catch (const C& e) {
        // Decided at compile time, because e.what() would not compile for a type that has no such
        // member.
        if constexpr (std::is_base_of_v<std::exception, C>)
            return e.what();
        else
            return "caught";
    } catch (...) {
        return "caught by something else";
    }
}

template <class Case>
class RangeException : public ::testing::Test {};

using cases = ::testing::Types<month_out_of_range, weekday_out_of_range>;
TYPED_TEST_SUITE(RangeException, cases);

TYPED_TEST(RangeException, IsCaughtAsEveryTypeOfTheWrapper) {
    using E = typename TypeParam::error;
    using injector = exception_detail::error_info_injector<E>;
    // A std::string makes the comparisons below look at characters, not addresses.
    const std::string what = TypeParam::what;
    // The inner parentheses keep the comma between the template arguments from splitting the macro
    // argument.
    EXPECT_EQ((caught_as<TypeParam, exception_detail::clone_impl<injector>>()), what);
    EXPECT_EQ((caught_as<TypeParam, injector>()), what);
    EXPECT_EQ((caught_as<TypeParam, E>()), what);
    EXPECT_EQ((caught_as<TypeParam, std::out_of_range>()), what);
    EXPECT_EQ((caught_as<TypeParam, std::logic_error>()), what);
    EXPECT_EQ((caught_as<TypeParam, std::exception>()), what);
    EXPECT_EQ((caught_as<TypeParam, veltra::exception>()), "caught");
    EXPECT_EQ((caught_as<TypeParam, exception_detail::clone_base>()), "caught");
}

TYPED_TEST(RangeException, CarriesNoOriginAndCanBeRaisedAgain) {
    // Declared outside the try block because the copy has to outlive the handler, and with it the
    // original exception.
    const exception_detail::clone_base* copy = nullptr;
    try {
        TypeParam::raise();
    } catch (const veltra::exception& e) {
        EXPECT_EQ(e.origin_function(), nullptr);
        EXPECT_EQ(e.origin_file(), nullptr);
        EXPECT_EQ(e.origin_line(), -1);
        // Casts sideways from one base of the thrown object to another, which works only through
        // its dynamic type; the reference form throws std::bad_cast if that base is absent.
        copy = dynamic_cast<const exception_detail::clone_base&>(e).duplicate();
    }
    ASSERT_NE(copy, nullptr);
    try {
        // The original exception is gone by now, so the text checked below comes from the copy
        // alone.
        copy->raise_copy();
    } catch (const typename TypeParam::error& e) {
        EXPECT_STREQ(e.what(), TypeParam::what);
    }
    // The duplicate belongs to the caller, and raising it does not use it up.
    delete copy;
}

}  // namespace
}  // namespace veltra::gregorian
