/*
 * Checks that an exception thrown inside a shared library can be caught here as its own type and
 * as each base, keeps its error code, and can be duplicated and raised again. The tests get it
 * from test::throw_system_error, except the last, which builds the wrapper directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "helpers/thrower.hpp"
#include "platform/platform.hpp"
#include "veltra/exception.hpp"
#include "veltra/system/error_code.hpp"
#include "wine.hpp"

namespace veltra {
namespace {

using platform::error_access_denied;
using platform::error_file_not_found;
using platform::error_not_enough_memory;
using system::system_error;
using wrapped_system_error =
    exception_detail::clone_impl<exception_detail::error_info_injector<system_error>>;

// The thrower's context string, a colon and the system's text for the number, without the full
// stop and line break that format_message gives.
constexpr char expected_what[] = "test::operation: The system cannot find the file specified";

// Catches what the library throws as the type C and returns what() or a marker.
template <class C>
std::string caught_as() {
    try {
        test::throw_system_error(error_file_not_found);
    } catch (const C& e) {
        // Two of the types asked for are not std::exceptions and have no what(); the discarded
        // branch is not instantiated for them, so the template still compiles.
        if constexpr (std::is_base_of_v<std::exception, C>)
            return e.what();
        else
            return "caught";
    } catch (...) {
        // Turns a type that fails to match across the library boundary into a failed comparison
        // instead of an escaping exception.
        return "caught by something else";
    }
}

TEST(ThrowWrapped, IsCaughtAsEveryTypeAcrossALibraryBoundary) {
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    EXPECT_EQ(caught_as<wrapped_system_error>(), expected_what);
    EXPECT_EQ(caught_as<exception_detail::error_info_injector<system_error>>(), expected_what);
    EXPECT_EQ(caught_as<system_error>(), expected_what);
    EXPECT_EQ(caught_as<std::runtime_error>(), expected_what);
    EXPECT_EQ(caught_as<std::exception>(), expected_what);
    EXPECT_EQ(caught_as<veltra::exception>(), "caught");
    EXPECT_EQ(caught_as<exception_detail::clone_base>(), "caught");
}

TEST(ThrowWrapped, CarriesNoOrigin) {
    try {
        test::throw_system_error(error_file_not_found);
    } catch (const veltra::exception& e) {
        EXPECT_EQ(e.origin_function(), nullptr);
        EXPECT_EQ(e.origin_file(), nullptr);
        EXPECT_EQ(e.origin_line(), -1);
    }
}

TEST(ThrowWrapped, KeepsTheErrorCode) {
    try {
        test::throw_system_error(error_access_denied);
    } catch (const system_error& e) {
        EXPECT_EQ(e.code().number(), static_cast<int>(error_access_denied));
        // Compares addresses: the library and this program must see the same category object.
        EXPECT_EQ(&e.code().category(), &system::system_category());
    }
}

TEST(CloneBase, DuplicateThenRaiseCopyThrowsAnEqualException) {
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    std::unique_ptr<const exception_detail::clone_base> copy;
    try {
        test::throw_system_error(error_file_not_found);
    } catch (const exception_detail::clone_base& e) {
        // The copy is taken while the original is still alive in its handler; the unique_ptr then
        // owns it after the original is gone.
        copy.reset(e.duplicate());
    }
    ASSERT_NE(copy, nullptr);
    try {
        copy->raise_copy();
    } catch (const system_error& e) {
        EXPECT_STREQ(e.what(), expected_what);
        EXPECT_EQ(e.code().number(), static_cast<int>(error_file_not_found));
    }
    copy.reset();  // deleting the copy after it was raised is safe
}

TEST(CloneBase, RaiseCopyKeepsTheDynamicType) {
    const wrapped_system_error original(exception_detail::error_info_injector<system_error>(
        system_error(error_not_enough_memory, system::system_category(), "x")));
    try {
        // Only the full wrapper type is caught here, so a copy sliced to a base would escape the
        // handler and fail the test.
        original.raise_copy();
    } catch (const wrapped_system_error& e) {
        EXPECT_EQ(e.code().number(), static_cast<int>(error_not_enough_memory));
    }
}

}  // namespace
}  // namespace veltra
