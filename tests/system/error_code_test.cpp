#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "platform/platform.hpp"
#include "veltra/exception.hpp"
#include "veltra/system/detail/error_or_throw.hpp"
#include "veltra/system/error_code.hpp"
#include "wine.hpp"

namespace veltra::system {
namespace {

using platform::error_access_denied;
using platform::error_file_not_found;
using platform::error_not_supported;

TEST(ErrorCode, ResetGivesZeroOfTheSystemCategory) {
    error_code code(5, generic_category());
    code.reset();
    EXPECT_EQ(code.number(), 0);
    EXPECT_EQ(&code.category(), &system_category());
}

TEST(ErrorCode, SetAndMessage) {
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    error_code code(0, system_category());
    code.set(error_file_not_found, system_category());
    EXPECT_EQ(code.message_text(), "The system cannot find the file specified");
    EXPECT_TRUE(code);
}

TEST(SystemError, WhatComposesArgumentAndMessage) {
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    const system_error e(error_access_denied, system_category(), "chrono::steady_clock");
    EXPECT_STREQ(e.what(), "chrono::steady_clock: Access is denied");
    const char* first = e.what();
    EXPECT_EQ(e.what(), first);  // cached: the same text, not rebuilt
}

// A category whose message cannot be built the first time it is asked for.
class failing_once_category : public error_category {
  public:
    const char* category_name() const noexcept override { return "failing once"; }
    std::string message_text(int) const override {
        if (!failed_) {
            failed_ = true;
            throw std::bad_alloc();
        }
        return "the message";
    }

  private:
    mutable bool failed_ = false;
};

TEST(SystemError, WhatFallsBackToTheArgumentWhenTheTextCannotBeBuilt) {
    const failing_once_category category;
    const system_error e(5, category, "test::operation");
    EXPECT_STREQ(e.what(), "test::operation");
    // Nothing half-built is kept: the next call builds the whole text.
    EXPECT_STREQ(e.what(), "test::operation: the message");
}

TEST(SystemError, EmptyArgumentGivesMessageAlone) {
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    const system_error e(error_access_denied, system_category(), std::string());
    EXPECT_STREQ(e.what(), "Access is denied");
}

TEST(SystemError, CopyKeepsCodeAndText) {
    const system_error e(2, generic_category(), std::string("random_device"));
    const system_error copy(e);
    EXPECT_STREQ(copy.what(), e.what());
    EXPECT_EQ(copy.code(), e.code());
}

// An operation that follows the error-or-throw rule.
bool operation(bool fail, error_code& ec) {
    if (fail) {
        detail::report_failure(ec, error_not_supported, system_category(), "test::operation");
        return false;
    }
    detail::report_success(ec);
    return true;
}

TEST(ThrowOnError, IsOneObjectComparedByAddress) {
    EXPECT_EQ(&throw_on_error(), &throw_on_error());
    error_code real(0, system_category());
    EXPECT_FALSE(is_throw_on_error(real));
    EXPECT_TRUE(is_throw_on_error(throw_on_error()));
}

// The sentinel is the address 8 and nothing else: a reference to that address made without
// throw_on_error(), as a module built against another copy of the headers makes it, asks for the
// exception too, and success leaves it alone (writing there would crash).
TEST(ThrowOnError, IsTheFixedAddressEight) {
    error_code& made_elsewhere = *reinterpret_cast<error_code*>(std::uintptr_t{8});
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&throw_on_error()), std::uintptr_t{8});
    EXPECT_THROW(operation(true, made_elsewhere), system_error);
    EXPECT_TRUE(operation(false, made_elsewhere));
}

TEST(ThrowOnError, FailureThrowsWhenAskedFor) {
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    try {
        operation(true, throw_on_error());
        FAIL() << "no exception";
    } catch (const system_error& e) {
        EXPECT_EQ(e.code().number(), static_cast<int>(error_not_supported));
        EXPECT_STREQ(e.what(), "test::operation: The request is not supported");
    }
    EXPECT_TRUE(operation(false, throw_on_error()));
}

TEST(ThrowOnError, FailureStoresIntoARealObjectAndSuccessResetsIt) {
    error_code ec(3, generic_category());
    EXPECT_NO_THROW(EXPECT_FALSE(operation(true, ec)));
    EXPECT_EQ(ec, error_code(error_not_supported, system_category()));
    EXPECT_TRUE(operation(false, ec));
    EXPECT_EQ(ec, error_code(0, system_category()));
}

}  // namespace
}  // namespace veltra::system
