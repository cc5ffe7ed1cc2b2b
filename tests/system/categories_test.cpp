/*
 * Checks the two error categories: that each is a single object, how a number becomes a text, and
 * how numbers compare with codes and conditions. Texts are asked for through message_text, with
 * platform::fail_next forcing the failures that lead to the fallback text, while the tidying of
 * system messages is tried directly on a table of inputs. The race for the first use runs in a
 * process of its own, because in this one an earlier test may already have used the categories.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "system/detail/message_text.hpp"
#include "veltra/system/error_code.hpp"
#include "wine.hpp"

namespace veltra::system {
namespace {

TEST(Categories, AreSingletonsWithTheirNames) {
    EXPECT_EQ(&generic_category(), &generic_category());
    EXPECT_EQ(&system_category(), &system_category());
    EXPECT_NE(&generic_category(), &system_category());
    EXPECT_STREQ(generic_category().category_name(), "generic");
    EXPECT_STREQ(system_category().category_name(), "system");
}

// The first use is the threads' own: a fresh process, where they are let go together once every
// one of them is waiting at the start, and each must see the one object of each category.
TEST(Categories, ConcurrentFirstUseSeesOneObject) {
    // The "threadsafe" style starts the test program anew for the statement below, whereas "fast"
    // only forks and would inherit categories already in use. The statement has to end in
    // std::exit: 0 when every thread saw the right objects, 1 otherwise.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr int thread_count = 8;
            std::atomic<int> waiting{0};
            std::atomic<bool> go{false};
            const error_category* seen[thread_count][2] = {};
            std::vector<std::thread> threads;
            for (int i = 0; i < thread_count; ++i)
                threads.emplace_back([&, i] {
                    // Each thread counts itself in and then spins, so that the first calls fall as
                    // close together as possible.
                    waiting.fetch_add(1);
                    while (!go.load())
                        std::this_thread::yield();
                    // Each thread writes only its own row, so no lock is needed; join makes the
                    // rows visible to the main thread.
                    seen[i][0] = &system_category();
                    seen[i][1] = &generic_category();
                });
            while (waiting.load() != thread_count)
                std::this_thread::yield();
            go = true;
            for (auto& t : threads)
                t.join();
            for (const auto& categories : seen)
                if (categories[0] != &system_category() || categories[1] != &generic_category() ||
                    std::strcmp(categories[0]->category_name(), "system") != 0 ||
                    std::strcmp(categories[1]->category_name(), "generic") != 0)
                    std::exit(1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GenericCategory, MessageIsTheRunTimeText) {
    // Compared with strerror itself, since the wording belongs to the run-time library.
    EXPECT_EQ(generic_category().message_text(2), std::strerror(2));
}

TEST(GenericCategory, NoRunTimeTextGivesUnknownError) {
    // Number 2 has a text in the test above, so the fallback here comes from the forced failure
    // alone.
    platform::fail_next(platform::operation::strerror, 0);
    EXPECT_EQ(generic_category().message_text(2), "Unknown error");
}

TEST(SystemCategory, MessageIsTidied) {
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    EXPECT_EQ(system_category().message_text(platform::error_file_not_found),
              "The system cannot find the file specified");
    EXPECT_EQ(system_category().message_text(platform::error_access_denied), "Access is denied");
}

TEST(SystemCategory, NumberWithoutTextGivesUnknownError) {
    EXPECT_EQ(system_category().message_text(123456), "Unknown error");
    EXPECT_EQ(system_category().message_text(-1), "Unknown error");
    // This number does have a text, so here it is the failed lookup that must give the fallback.
    platform::fail_next(platform::operation::format_message, platform::error_not_enough_memory);
    EXPECT_EQ(system_category().message_text(platform::error_file_not_found), "Unknown error");
}

// All line breaks at the end go, then at most one full stop: "Two stops..\r\n" keeps one. A space
// after the stop protects it, and stops inside the text stay.
TEST(SystemMessageTidying, Table) {
    const struct {
        const char* text;
        const char* tidied;
    } cases[] = {
        {"Access is denied.\r\n", "Access is denied"},
        {"Two stops..\r\n", "Two stops."},
        {"\r\n\r\n", ""},
        {"", ""},
        {"No break.", "No break"},
        {"Inner. stop\n", "Inner. stop"},
        {"Stop then space. \r\n", "Stop then space. "},
        {".", ""},
    };
    for (const auto& c : cases) {
        // Names the failing input, as all rows share one line of code.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detail::tidy_system_message(c.text), c.tidied);
    }
}

// Numbers that need not be errno values, such as 9999 and -4, are kept as well. An equal number in
// the other category must not match.
TEST(Conditions, GenericCategoryMapsEveryNumberToItself) {
    for (int n : {0, 2, 13, 9999, -4}) {
        EXPECT_EQ(generic_category().default_condition(n), condition_code(n, generic_category()));
        EXPECT_TRUE(generic_category().matches_condition(n, condition_code(n, generic_category())));
        EXPECT_FALSE(generic_category().matches_condition(n, condition_code(n, system_category())));
    }
}

// Each false case changes just one part, first the number and then the category.
TEST(Conditions, MatchesCodeComparesCategoryAndNumber) {
    const error_code code(7, system_category());
    EXPECT_TRUE(system_category().matches_code(code, 7));
    EXPECT_FALSE(system_category().matches_code(code, 8));
    EXPECT_FALSE(generic_category().matches_code(code, 7));
}

}  // namespace
}  // namespace veltra::system
