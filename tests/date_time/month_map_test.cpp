/*
 * Checks the shared map from lower-case month names to numbers: its contents, its sharing between
 * callers, its refill after being emptied, and its first creation under failed allocations and
 * concurrent calls. Tests in one process see the same map, so those that change it use a fixture
 * that restores it. The first-call tests run in child processes and pass their verdict back as an
 * exit status.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "date_time/allocation_failure.hpp"
#include "stress.hpp"
#include "veltra/gregorian/greg_month.hpp"

namespace veltra::gregorian {
namespace {

using month_map = greg_month::month_map_type;

// Twelve months with a long and a short name would give 24 keys, but "may" is both, which leaves
// 23.
const month_map& expected_map() {
    static const month_map expected = {
        {"january", 1},   {"jan", 1},       {"february", 2}, {"feb", 2},    {"march", 3},
        {"mar", 3},       {"april", 4},     {"apr", 4},      {"may", 5},    {"june", 6},
        {"jun", 6},       {"july", 7},      {"jul", 7},      {"august", 8}, {"aug", 8},
        {"september", 9}, {"sep", 9},       {"october", 10}, {"oct", 10},   {"november", 11},
        {"nov", 11},      {"december", 12}, {"dec", 12},
    };
    return expected;
}

TEST(MonthMap, HoldsTheTwentyThreeLowerCaseNames) {
    const greg_month::month_map_ptr_type map = greg_month::get_month_map_ptr();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size(), 23u);
    EXPECT_EQ(*map, expected_map());
    for (const char* absent : {"January", "Sept", "MAY", " may", "may ", "", "nam", "notamonth"}) {
        SCOPED_TRACE(absent);
        // Uses count() because operator[] would insert the missing name into the map that the
        // other tests share.
        EXPECT_EQ(map->count(absent), 0u);
    }
}

TEST(MonthMap, EveryCallSharesTheSameMap) {
    const greg_month::month_map_ptr_type first = greg_month::get_month_map_ptr();
    // Other owners exist already, so the test compares against this count: one more call must add
    // exactly one owner.
    const long owners = first.use_count();
    const greg_month::month_map_ptr_type second = greg_month::get_month_map_ptr();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first.use_count(), owners + 1);
}

// Leaves the shared map as the library fills it, whatever a test did to it.
class MonthMapChanges : public ::testing::Test {
  protected:
    // Disarming comes first because the refill allocates. Clearing is needed because a map that
    // isn't empty is left as it is, so a changed entry would otherwise survive into later tests.
    void TearDown() override {
        test::disarm_allocation_failure();
        map_->clear();
        greg_month::get_month_map_ptr();
    }
    const greg_month::month_map_ptr_type map_ = greg_month::get_month_map_ptr();
};

TEST_F(MonthMapChanges, AreSeenByEveryHolderAndAnEmptiedMapIsRefilled) {
    map_->erase("jan");
    (*map_)["sept"] = 9;
    EXPECT_EQ(greg_month::get_month_map_ptr()->count("jan"), 0u);  // not empty: left as it is
    EXPECT_EQ(greg_month::get_month_map_ptr()->count("sept"), 1u);
    map_->clear();
    const greg_month::month_map_ptr_type again = greg_month::get_month_map_ptr();
    // The refill happens in the same map object, so pointers handed out earlier see the new
    // entries.
    EXPECT_EQ(again.get(), map_.get());
    EXPECT_EQ(*again, expected_map());
}

TEST_F(MonthMapChanges, AFailedRefillLeavesTheMapEmptyAndTheNextCallFillsIt) {
    // Fail each allocation of the refill in turn, until a refill needs no more.
    for (unsigned failing = 0;; ++failing) {
        SCOPED_TRACE(failing);
        // Emptied before the live count is taken, since the release of old entries would otherwise
        // lower the count and upset the comparison below.
        map_->clear();
        const long live = test::live_allocations();
        test::fail_allocation(failing);
        bool threw = false;
        try {
            greg_month::get_month_map_ptr();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        if (!threw) {
            EXPECT_TRUE(test::disarm_allocation_failure());  // the failure was never reached
            break;
        }
        // Names inserted before the failing allocation must be gone again, because a partly filled
        // map isn't empty and the next call would leave it incomplete.
        EXPECT_TRUE(map_->empty());
        EXPECT_EQ(test::live_allocations(), live);
        ASSERT_LT(failing, 100u);
    }
    EXPECT_EQ(*greg_month::get_month_map_ptr(), expected_map());
}

// The first call of get_month_map_ptr() can be made only once in a process, so these tests make
// it in a fresh child process and report through its exit status.
class MonthMapFirstCall : public ::testing::Test {
  protected:
    // This style runs the test program anew for the child. A plainly forked child would inherit a
    // map that an earlier test had already created.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    [[noreturn]] static void exit_with(bool passed, const char* failure) {
        if (!passed)
            std::fputs(failure, stderr);
        std::exit(passed ? 0 : 1);
    }
};

TEST_F(MonthMapFirstCall, FailedCreationKeepsNothingAndTheNextCallStartsAgain) {
#if defined(_WIN32)
    GTEST_SKIP() << "not run on Windows: the test's replacement of operator new does not reach "
                    "the allocations of a DLL, which has its own binding to the C++ run-time";
#endif
    const auto first_calls = [] {
        bool passed = true;
        for (unsigned failing : {0u, 1u, 10u}) {  // the map itself, its first and a later key
            // The previous failure disarmed itself when it was reached, so each attempt arms its
            // own.
            test::fail_allocation(failing);
            try {
                greg_month::get_month_map_ptr();
                passed = false;
            } catch (const std::bad_alloc&) {
            }
        }
        const greg_month::month_map_ptr_type map = greg_month::get_month_map_ptr();
        // Two owners are expected, the library and the local pointer; a higher count would mean
        // that a failed attempt had left an owner behind.
        passed = passed && *map == expected_map() && map.use_count() == 2;
        exit_with(passed, "the map after failed first calls is not the filled map\n");
    };
    EXPECT_EXIT(first_calls(), ::testing::ExitedWithCode(0), "");
}

TEST_F(MonthMapFirstCall, ConcurrentFirstCallsAllReceiveTheOneFilledMap) {
    const auto concurrent_first_calls = [] {
        constexpr int thread_count = 8;
        // Both vectors have their full size before any thread starts, so each thread writes its
        // own element and no lock is needed.
        std::vector<greg_month::month_map_ptr_type> received(thread_count);
        std::vector<std::size_t> sizes(thread_count);
        test::meeting_point start(thread_count);
        std::vector<std::thread> threads;
        for (int i = 0; i < thread_count; ++i) {
            // The index is captured by value because the loop goes on changing it. The rest is
            // captured by reference and outlives the threads, which are joined below.
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                received[i] = greg_month::get_month_map_ptr();
                // Read at once in the receiving thread, so a map handed out before it was full
                // would show fewer than 23 entries even if it was completed later.
                sizes[i] = received[i]->size();
            });
        }
        // The results may be read only after the joins, which make the writes of the threads
        // visible here.
        for (std::thread& thread : threads)
            thread.join();
        bool passed = *received[0] == expected_map();
        for (int i = 0; i < thread_count; ++i)
            passed = passed && received[i] == received[0] && sizes[i] == 23;
        exit_with(passed, "the threads did not all receive the one filled map\n");
    };
    EXPECT_EXIT(concurrent_first_calls(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veltra::gregorian
