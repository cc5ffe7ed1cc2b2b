/*
 * Tests a function wrapper with a target, and an empty one called inside a shared library.
 */
#include <gtest/gtest.h>

#include <string>

#include "helpers/thrower.hpp"
#include "veltra/function.hpp"

namespace veltra {
namespace {

TEST(Function, CallsItsTarget) {
    int calls = 0;
    // The target counts through a reference, so the second call sees the first one's effect.
    function<int()> f = [&calls] { return ++calls; };
    EXPECT_FALSE(f.empty());
    EXPECT_EQ(f(), 1);
    EXPECT_EQ(f(), 2);
}

TEST(Function, EmptyCallThrowsWrappedBadFunctionCall) {
    std::string what;
    try {
        test::call_empty_function();
    } catch (const bad_function_call& e) {
        what = e.what();
        // A cross-cast: it succeeds only if the thrown object also derives from veltra::exception.
        EXPECT_NE(dynamic_cast<const veltra::exception*>(&e), nullptr);
    }
    EXPECT_EQ(what, "call to empty veltra::function");
    EXPECT_THROW(test::call_empty_function(), std::runtime_error);
    EXPECT_THROW(test::call_empty_function(), veltra::exception);
}

}  // namespace
}  // namespace veltra
