// The allocator tests' fixture: each test starts with a heap that has no memory (the heap of an
// earlier test is given back to the system and the state reset to the load-time zeros, the
// parameters to their defaults), records the blocks it holds so that the consistency walk can
// account for every byte, and frees what is left when it ends.
#ifndef VELTRA_TESTS_CONTAINER_HEAP_HEAP_FIXTURE_HPP
#define VELTRA_TESTS_CONTAINER_HEAP_HEAP_FIXTURE_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "container/heap/detail/consistency.hpp"
#include "container/heap/detail/layout.hpp"
#include "container/heap/detail/state.hpp"
#include "container/heap/detail/system_memory.hpp"
#include "platform/platform.hpp"
#include "veltra/container/heapcore.hpp"

namespace veltra::container::testing {

using namespace veltra::container::detail;

// Gives every segment back and resets the heap to its state at load, with the parameters
// initialised and at their defaults. Only when nothing is counted in use.
inline void reset_heap() {
    ensure_params();
    ASSERT_EQ(in_use_counter, 0u) << "a block of an earlier test is still held";
    std::vector<std::pair<char*, std::size_t>> segments;
    if (heap.top_chunk != nullptr) {
        for (segment_record* s = &heap.first_segment; s != nullptr; s = s->next_segment)
            segments.emplace_back(s->segment_start, s->segment_length);
    }
    for (auto [start, length] : segments)
        ASSERT_TRUE(unmap_region(start, length));
    heap = heap_state{};
    heap.mode_bits = static_cast<std::uint32_t>(params.default_mode_bits);
    params.granularity_bytes = 64 * 1024;
    params.direct_threshold_bytes = default_direct_threshold;
    params.trim_threshold_bytes = default_trim_threshold;
}

class heap_fixture : public ::testing::Test {
  protected:
    void SetUp() override { reset_heap(); }
    void TearDown() override {
        platform::clear_failures();
        release_all();
        expect_consistent();
        EXPECT_EQ(heapcore_in_use_memory(), 0u);
    }

    void* allocate(std::size_t bytes) { return keep(heapcore_malloc(bytes)); }
    void release(void* block) {
        forget(block);
        heapcore_free(block);
    }
    // Starts or stops tracking a block obtained or freed some other way.
    void* keep(void* block) {
        if (block != nullptr)
            live_.push_back(block);
        return block;
    }
    void forget(void* block) {
        auto at = std::find(live_.begin(), live_.end(), block);
        ASSERT_NE(at, live_.end());
        live_.erase(at);
    }
    void replace(void* old_block, void* new_block) {
        forget(old_block);
        keep(new_block);
    }
    void release_all() {
        for (void* block : live_)
            heapcore_free(block);
        live_.clear();
    }
    void expect_consistent() { EXPECT_EQ(heap_consistency_problem(live_), ""); }

    std::vector<void*> live_;
};

// Windows hands out the lowest free addresses, so a region follows the heap's last one only where
// nothing else lies after it. This takes every free granule below the first free span of at
// least `span` bytes, so that the heap's next region goes to its start and the ones after it
// follow; it gives them back when it goes. Nothing on Linux, where the layer places each region
// after the last one itself.
class room_to_grow {
  public:
    explicit room_to_grow([[maybe_unused]] std::size_t span = 4 << 20) {
#ifdef _WIN32
        // GoogleTest's first trace in a thread starts a watcher thread on Windows, whose stack
        // and thread block are regions: it is started before the room is made.
        { SCOPED_TRACE("room to grow"); }
        constexpr std::size_t granule = 64 * 1024;
        for (int k = 0; k < 16384; ++k) {
            void* region = platform::virtual_alloc(nullptr, granule,
                                                   platform::mem_reserve | platform::mem_commit,
                                                   platform::page_readwrite);
            if (region == nullptr)
                return;
            platform::memory_basic_information after{};
            const bool room = platform::virtual_query(static_cast<char*>(region) + granule, after,
                                                      sizeof after) != 0 &&
                              after.state == platform::mem_free && after.region_size >= span;
            if (room) {
                platform::virtual_free(region, 0, platform::mem_release);
                return;
            }
            taken_.push_back(region);
        }
#endif
    }
    ~room_to_grow() {
        for (void* region : taken_)
            platform::virtual_free(region, 0, platform::mem_release);
    }
    room_to_grow(const room_to_grow&) = delete;
    room_to_grow& operator=(const room_to_grow&) = delete;

  private:
    std::vector<void*> taken_;
};

inline std::size_t chunk_size_of(const void* block) {
    return heapcore_chunksize(block);
}
inline std::uintptr_t address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

}  // namespace veltra::container::testing

#endif  // VELTRA_TESTS_CONTAINER_HEAP_HEAP_FIXTURE_HPP
