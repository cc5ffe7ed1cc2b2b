// The allocator tests' fixture: it records the blocks a test holds, so that the consistency
// walk can account for every byte, and frees what is left when the test ends. Every test leaves
// the heap with nothing counted in use, so that the tests can share one process.
#ifndef VELTRA_TESTS_CONTAINER_HEAP_HEAP_FIXTURE_HPP
#define VELTRA_TESTS_CONTAINER_HEAP_HEAP_FIXTURE_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "container/heap/consistency.hpp"
#include "container/heap/layout.hpp"
#include "container/heap/state.hpp"
#include "platform/platform.hpp"
#include "veltra/container/heapcore.hpp"

namespace veltra::container::testing {

using namespace veltra::container::detail;

class heap_fixture : public ::testing::Test {
  protected:
    void TearDown() override {
        platform::clear_failures();
        for (void* block : live_)
            heapcore_free(block);
        live_.clear();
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
    void expect_consistent() { EXPECT_EQ(heap_consistency_problem(live_), ""); }

    std::vector<void*> live_;
};

inline std::size_t chunk_size_of(const void* block) {
    return heapcore_chunksize(block);
}
inline std::uintptr_t address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

}  // namespace veltra::container::testing

#endif  // VELTRA_TESTS_CONTAINER_HEAP_HEAP_FIXTURE_HPP
