// Memory regions: reserving, querying and releasing them, the order they are handed out in, and
// the system's figures.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "platform/platform.hpp"
#if defined(_WIN32)
#include "wine.hpp"
#endif

namespace veltra::platform {
namespace {

constexpr std::size_t granule = 64 * 1024;

TEST(PlatformRegions, QueryAndReleaseWholeRegionsOnly) {
    char* region = static_cast<char*>(
        virtual_alloc(nullptr, 3 * 4096, mem_reserve | mem_commit, page_readwrite));
    ASSERT_NE(region, nullptr);
    region[0] = 1;
    region[3 * 4096 - 1] = 2;
    memory_basic_information info;
    ASSERT_EQ(virtual_query(region + 4096 + 5, info, sizeof info), sizeof info);
    EXPECT_EQ(info.base_address, region + 4096);
    EXPECT_EQ(info.allocation_base, region);
    EXPECT_EQ(info.region_size, 2u * 4096);
    EXPECT_EQ(info.state, mem_commit);
    EXPECT_EQ(virtual_query(region, info, sizeof info - 1), 0u);
    EXPECT_EQ(get_last_error(), error_invalid_parameter);

    EXPECT_FALSE(virtual_free(region + 4096, 0, mem_release));  // not a region's base
    EXPECT_FALSE(virtual_free(region, 4096, mem_release));
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
    EXPECT_TRUE(virtual_free(region, 0, mem_release));
    ASSERT_EQ(virtual_query(region, info, sizeof info), sizeof info);
    EXPECT_EQ(info.state, mem_free);
    EXPECT_EQ(info.allocation_base, nullptr);
    EXPECT_FALSE(virtual_free(region, 0, mem_release));  // released already

    EXPECT_EQ(virtual_alloc(region, 4096, mem_reserve | mem_commit, page_readwrite), nullptr);
    EXPECT_EQ(virtual_alloc(nullptr, 0, mem_reserve | mem_commit, page_readwrite), nullptr);
    EXPECT_EQ(virtual_alloc(nullptr, 4096, mem_commit, page_readwrite), nullptr);
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
    fail_next(operation::virtual_alloc, error_not_enough_memory);
    EXPECT_EQ(virtual_alloc(nullptr, 4096, mem_reserve | mem_commit | mem_top_down, page_readwrite),
              nullptr);
    EXPECT_EQ(get_last_error(), error_not_enough_memory);
}

// The page right past a region that nothing follows is free, and its size is not 0: a caller
// that walks the regions by their sizes always moves on. The region after the first is given
// back, so that nothing lies right after the first (where the system put the second there).
TEST(PlatformRegions, ThePagePastARegionThatNothingFollowsIsFree) {
    char* first = static_cast<char*>(
        virtual_alloc(nullptr, granule, mem_reserve | mem_commit, page_readwrite));
    char* second = static_cast<char*>(
        virtual_alloc(nullptr, granule, mem_reserve | mem_commit, page_readwrite));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(virtual_free(second, 0, mem_release));
    if (second != first + granule) {
        EXPECT_TRUE(virtual_free(first, 0, mem_release));
        GTEST_SKIP() << "the system placed something else right after the region";
    }
    memory_basic_information info;
    ASSERT_EQ(virtual_query(first + granule, info, sizeof info), sizeof info);
    EXPECT_EQ(info.base_address, first + granule);
    EXPECT_EQ(info.state, mem_free);
    EXPECT_EQ(info.allocation_base, nullptr);
    EXPECT_NE(info.region_size, 0u);
    // The region's last page is still the region's.
    ASSERT_EQ(virtual_query(first + granule - 1, info, sizeof info), sizeof info);
    EXPECT_EQ(info.state, mem_commit);
    EXPECT_EQ(info.allocation_base, first);
    EXPECT_TRUE(virtual_free(first, 0, mem_release));
}

// A release at an address where no region starts, inside one or after its release, is an invalid
// address, as the system says.
TEST(PlatformRegions, ReleaseWhereNoRegionStartsIsAnInvalidAddress) {
    char* region = static_cast<char*>(
        virtual_alloc(nullptr, 2 * 4096, mem_reserve | mem_commit, page_readwrite));
    ASSERT_NE(region, nullptr);
    set_last_error(error_success);
    EXPECT_FALSE(virtual_free(region + 4096, 0, mem_release));
    EXPECT_EQ(get_last_error(), error_invalid_address);
    EXPECT_TRUE(virtual_free(region, 0, mem_release));
#if defined(_WIN32)
    VELTRA_SKIP_UNDER_WINE(
        "Wine's VirtualFree reports error 87 (invalid parameter) for a region "
        "released already, where Windows reports 487 (invalid address)");
#endif
    set_last_error(error_success);
    EXPECT_FALSE(virtual_free(region, 0, mem_release));
    EXPECT_EQ(get_last_error(), error_invalid_address);
}

#if !defined(_WIN32)
// Regions are handed out bottom-up: each one right after the one handed out last, unless
// top-down is asked for; the last one given back leaves its place to the next. Linux's placement:
// Windows takes the lowest free addresses, which the container's Windows tests check.
TEST(PlatformRegions, BottomUpRegionsLieEndToEnd) {
    auto obtain = [](std::uint32_t extra) {
        return static_cast<char*>(
            virtual_alloc(nullptr, granule, mem_reserve | mem_commit | extra, page_readwrite));
    };
    char* first = obtain(0);
    char* second = obtain(0);
    char* top_down = obtain(mem_top_down);
    char* third = obtain(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(top_down, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(second, first + granule);
    EXPECT_EQ(third, second + granule);
    EXPECT_TRUE(virtual_free(third, 0, mem_release));
    char* again = obtain(0);
    EXPECT_EQ(again, third);
    for (char* region : {first, second, top_down, again})
        EXPECT_TRUE(virtual_free(region, 0, mem_release));
}
#endif

TEST(PlatformRegions, SystemInformationAndTicks) {
    system_info info{};
    get_system_info(info);
    EXPECT_EQ(info.allocation_granularity, 64u * 1024);
    EXPECT_NE(info.page_size, 0u);
    EXPECT_EQ(info.page_size & (info.page_size - 1), 0u);
    // Windows advances the tick count at each timer interrupt, up to 16 ms apart.
#if defined(_WIN32)
    constexpr std::uint32_t tick_granularity = 16;
#else
    constexpr std::uint32_t tick_granularity = 0;
#endif
    const std::uint32_t first = get_tick_count();
    EXPECT_EQ(sleep_ex(20, false), 0u);
    EXPECT_GE(get_tick_count() - first, 20u - tick_granularity);
}

}  // namespace
}  // namespace veltra::platform
