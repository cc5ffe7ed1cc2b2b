/*
 * Checks the value types that carry a monitor's report: the const_string text range, the location
 * and the execution_exception holding both. The tests start with null and empty text, go on to how
 * a location is built from it, and end with copying and assigning whole exceptions. Content is
 * compared through text_of, while sharing is checked by comparing begin() and end() pointers,
 * which would differ if the characters had been duplicated.
 */
#include <gtest/gtest.h>

#include <string>

#include "veltra/prg_exec_monitor/basic_cstring.hpp"
#include "veltra/prg_exec_monitor/execution_exception.hpp"

namespace veltra {
namespace {

using unit_test::const_string;
using location = execution_exception::location;
using enum execution_exception::error_code;

std::string text_of(const_string text) {
    return std::string(text.begin(), text.end());
}

// A null pointer must give the same non-null begin() as default construction, so code that walks
// the range needs no separate null case.
TEST(PrgExecMonitorCstring, NullIsTheEmptyRangeOverAStaticString) {
    const const_string null(static_cast<const char*>(nullptr));
    ASSERT_NE(null.begin(), nullptr);
    EXPECT_TRUE(null.is_empty());
    EXPECT_EQ(null.begin(), const_string().begin());
    EXPECT_TRUE(null == "");
    EXPECT_FALSE(null == "x");
}

// A range stops at its end pointer, not at a terminator: held + 1 leaves "N", equal to "N"
// although an 'o' follows it, while held + 2 leaves "No", which differs from "no" in case alone.
TEST(PrgExecMonitorCstring, EqualityIsExactAndCaseSensitive) {
    const char held[] = "No";
    const struct {
        const_string left;
        const char* right;
        bool equal;
    } cases[] = {
        {"no", "no", true},
        {const_string(held, held + 2), "no", false},
        {const_string(held, held + 1), "N", true},
        {"no ", "no", false},
        {"", "", true},
        {"yes", "no", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text_of(c.left) + " == " + c.right);
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.left == const_string(c.right), c.equal);
    }
}

// A null file pointer and the default constructor give "unknown location", but a file text that is
// merely empty, "" or const_string(), stays empty. A null function name becomes empty text.
TEST(PrgExecMonitorLocation, NullTextsBecomeUnknownLocationAndEmpty) {
    const struct {
        location where;
        std::string file;
        unsigned line;
        std::string function;
    } cases[] = {
        {location(), "unknown location", 0, ""},
        {location(nullptr, 12, "f"), "unknown location", 12, "f"},
        {location("", 3, nullptr), "", 3, ""},
        {location(const_string(), 7), "", 7, ""},
        {location(const_string("a.cpp"), 9, "g"), "a.cpp", 9, "g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + ":" + std::to_string(c.line));
        EXPECT_EQ(text_of(c.where.file_name), c.file);
        EXPECT_EQ(c.where.line_number, c.line);
        EXPECT_EQ(text_of(c.where.function_name), c.function);
    }
}

TEST(PrgExecMonitorExecutionException, EmptyMessageIsReplaced) {
    const execution_exception e(execution_exception::thrown_exception_error, const_string(),
                                location());
    EXPECT_EQ(e.code(), thrown_exception_error);
    EXPECT_EQ(text_of(e.what()), "uncaught exception, system error or abort requested");
    EXPECT_EQ(text_of(e.where().file_name), "unknown location");
}

TEST(PrgExecMonitorExecutionException, CopiesShareTheCharacters) {
    const char message[] = "held elsewhere";
    const execution_exception e(execution_exception::system_trap_error, message,
                                location("file.cpp", 4, "fn"));
    const execution_exception copy = e;
    // Equal addresses show that neither the constructor nor the copy duplicated the text, so the
    // message array has to outlive every exception that refers to it.
    EXPECT_EQ(copy.what().begin(), message);
    EXPECT_EQ(copy.code(), execution_exception::system_trap_error);
    EXPECT_EQ(copy.where().line_number, 4u);
    EXPECT_EQ(copy.where().file_name.begin(), e.where().file_name.begin());
}

TEST(PrgExecMonitorExecutionException, AssignmentsCopyTheWordsAndReturnTheAssigned) {
    const char message[] = "held elsewhere";
    const execution_exception e(execution_exception::system_trap_error, message,
                                location("file.cpp", 4, "fn"));
    // Starts with a different code, message and location, so an assignment that left one of the
    // checked members alone would be noticed.
    execution_exception assigned(execution_exception::thrown_exception_error, "other", location());
    EXPECT_EQ(&(assigned = e), &assigned);
    EXPECT_EQ(assigned.what().begin(), message);
    EXPECT_EQ(assigned.code(), execution_exception::system_trap_error);
    EXPECT_EQ(assigned.where().function_name.begin(), e.where().function_name.begin());

    location where;
    EXPECT_EQ(&(where = e.where()), &where);
    EXPECT_EQ(where.file_name.begin(), e.where().file_name.begin());
    EXPECT_EQ(where.line_number, 4u);
    EXPECT_EQ(where.function_name.begin(), e.where().function_name.begin());
    const location copy(where);
    EXPECT_EQ(copy.file_name.end(), e.where().file_name.end());
    EXPECT_EQ(copy.line_number, 4u);
}

}  // namespace
}  // namespace veltra
