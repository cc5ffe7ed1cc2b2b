// A randomized differential test: a long random sequence of every entry point against a simple
// model of the live blocks and their contents, with the consistency walk after every step.
//
// On demand, for longer runs or another sequence:
//   VELTRA_HEAP_RANDOM_STEPS=10000000 VELTRA_HEAP_RANDOM_SEED=7
//       veltra_heap_tests --gtest_filter='random_sequence.*'
// (both variables in the environment of the test program).
// The suite runs 100,000 steps with seed 1. The live heap is kept small so that the walk after
// every step stays cheap.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "block_contents.hpp"
#include "heap_fixture.hpp"

namespace veltra::container::testing {
namespace {

std::size_t environment_number(const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

class random_sequence : public heap_fixture {
  protected:
    std::size_t pick(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random_);
    }
    bool chance(unsigned percent) { return pick(0, 99) < percent; }

    // Mostly small sizes, some large, a few mapped by themselves.
    std::size_t request_size() {
        const std::size_t roll = pick(0, 999);
        if (roll < 700)
            return pick(0, 300);
        if (roll < 950)
            return pick(301, 4096);
        if (roll < 995)
            return pick(4097, 70000);
        return pick(260 * 1024, 600 * 1024);
    }

    void add(void* block, std::size_t length) {
        model_block b{static_cast<unsigned char*>(block), length, 0};
        EXPECT_LE(length, heapcore_size(block));
        b.tag = static_cast<unsigned char>(pick(0, 255));
        write_range(b, 0, length);
        blocks_.push_back(b);
        keep(block);
    }
    model_block take(std::size_t index) {
        model_block b = blocks_[index];
        blocks_[index] = blocks_.back();
        blocks_.pop_back();
        forget(b.data);
        return b;
    }
    // A block that changed place: data now at `to`, length bytes of it valid.
    void moved(std::size_t index, void* to, std::size_t length) {
        model_block& b = blocks_[index];
        forget(b.data);
        keep(to);
        b.data = static_cast<unsigned char*>(to);
        resize_contents(b, length);
    }

    void step_malloc() {
        const std::size_t n = request_size();
        if (void* block = heapcore_malloc(n))
            add(block, n);
    }
    void step_alloc() {
        const std::size_t low = request_size();
        const std::size_t high = low + pick(0, 2000);
        std::size_t received = 0;
        if (void* block = heapcore_alloc(low, high, &received)) {
            EXPECT_GE(received, low);
            add(block, received);
        }
    }
    void step_memalign() {
        static const std::size_t alignments[] = {0, 8, 16, 24, 32, 64, 100, 256, 1024, 4096};
        const std::size_t alignment = alignments[pick(0, std::size(alignments) - 1)];
        const std::size_t n = request_size();
        if (void* block = heapcore_memalign(n, alignment)) {
            std::size_t effective = chunk_alignment;
            while (effective < alignment)
                effective <<= 1;
            EXPECT_EQ(address(block) % effective, 0u);
            add(block, n);
        }
    }
    void step_free() {
        if (blocks_.empty())
            return;
        model_block b = take(pick(0, blocks_.size() - 1));
        heapcore_free(b.data);
    }
    void step_grow() {
        if (blocks_.empty())
            return;
        const std::size_t index = pick(0, blocks_.size() - 1);
        model_block& b = blocks_[index];
        const std::size_t low = chance(20) ? pick(0, b.length) : b.length + pick(0, 3000);
        const std::size_t high = low + pick(0, 3000);
        std::size_t received = 0;
        if (heapcore_grow(b.data, low, high, &received) == 1) {
            EXPECT_GE(received, low);
            moved(index, b.data, received);
        }
    }
    void step_shrink() {
        if (blocks_.empty())
            return;
        const std::size_t index = pick(0, blocks_.size() - 1);
        model_block& b = blocks_[index];
        const std::size_t low = pick(0, b.length);
        std::size_t received = 0;
        const bool commit = chance(70);
        const std::size_t before = heapcore_size(b.data);
        if (heapcore_shrink(b.data, low, b.length + pick(0, 64), &received, commit) == 1) {
            EXPECT_GE(received, low);
            if (commit)
                moved(index, b.data, std::min(b.length, received));
            else
                EXPECT_EQ(heapcore_size(b.data), before);
        }
    }
    void step_command() {
        static const std::size_t object_sizes[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 40};
        std::size_t command = pick(0, 15) & (CMD_NEW_BLOCK | CMD_GROW_UP | CMD_GROW_DOWN);
        if (chance(10))
            command = chance(50) ? CMD_SHRINK_COMMIT : CMD_SHRINK_PROBE;
        const std::size_t object = object_sizes[pick(0, std::size(object_sizes) - 1)];
        std::size_t index = SIZE_MAX;
        void* reuse = nullptr;
        if (!blocks_.empty() && chance(85)) {
            index = pick(0, blocks_.size() - 1);
            reuse = blocks_[index].data;
        }
        std::size_t limit = request_size();
        std::size_t preferred = limit + pick(0, 2000);
        if ((object & (object - 1)) == 0) {  // whole objects, as backward growth requires
            limit = limit / object * object;
            preferred = preferred / object * object;
        }
        if ((command & (CMD_SHRINK_COMMIT | CMD_SHRINK_PROBE)) != 0) {
            if (reuse == nullptr)
                return;
            preferred = pick(0, blocks_[index].length);
            limit = preferred + pick(0, 64);
        }
        std::size_t received = 0;
        const std::size_t old_usable = reuse != nullptr ? heapcore_size(reuse) : 0;
        veltra_cont_command_ret_impl r =
            heapcore_allocation_command(command, object, limit, preferred, &received, reuse);
        if (r.block == nullptr) {
            if (reuse != nullptr && (command & (CMD_GROW_UP | CMD_GROW_DOWN)) != 0 &&
                (command & CMD_NEW_BLOCK) == 0) {
                EXPECT_EQ(received, old_usable);
            }
            return;
        }
        if ((command & (CMD_SHRINK_COMMIT | CMD_SHRINK_PROBE)) != 0) {
            EXPECT_EQ(r.expanded_in_place, 0);
            if (command == CMD_SHRINK_COMMIT)
                moved(index, reuse, std::min(blocks_[index].length, received));
            return;
        }
        EXPECT_GE(received, limit);
        if (r.expanded_in_place == 0) {
            add(r.block, received);
            return;
        }
        // Grown in place, forwards or backwards: the old contents stay where they were; the
        // caller moves them to the new start.
        model_block& b = blocks_[index];
        ASSERT_LE(address(r.block), address(b.data));
        const std::size_t offset = address(b.data) - address(r.block);
        EXPECT_EQ(offset % chunk_alignment, 0u);
        EXPECT_EQ(offset % object, 0u);
        ASSERT_TRUE(intact(b));
        std::memmove(r.block, b.data, b.length);
        moved(index, r.block, std::max(b.length, received));
    }
    void step_nodes() {
        veltra_cont_memchain_impl chain{0, nullptr, nullptr};
        chain.last_link = &chain.first_link;
        static const std::size_t limits[] = {0, SIZE_MAX, 1, 3};
        const std::size_t count = pick(0, 12);
        const std::size_t size = pick(1, 200);
        const std::size_t limit = limits[pick(0, 3)];
        if (heapcore_multialloc_nodes(count, size, limit, &chain) == 0)
            return;
        adopt_chain(chain, count, [size](std::size_t) { return size; });
    }
    void step_arrays() {
        veltra_cont_memchain_impl chain{0, nullptr, nullptr};
        chain.last_link = &chain.first_link;
        std::size_t lengths[8];
        const std::size_t count = pick(0, 8);
        for (std::size_t i = 0; i < count; ++i)
            lengths[i] = pick(0, 100);
        const std::size_t element = pick(1, 24);
        static const std::size_t limits[] = {0, SIZE_MAX, 10, 200};
        if (heapcore_multialloc_arrays(count, lengths, element, limits[pick(0, 3)], &chain) == 0)
            return;
        adopt_chain(chain, count, [&](std::size_t i) { return lengths[i] * element; });
    }
    template <class LengthOf>
    void adopt_chain(const veltra_cont_memchain_impl& chain, std::size_t count,
                     LengthOf length_of) {
        EXPECT_EQ(chain.block_count, count);
        void* block = chain.first_link;
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_NE(block, nullptr);
            void* next = *static_cast<void**>(block);
            add(block, length_of(i));
            block = next;
        }
        EXPECT_EQ(block, nullptr);
    }
    void step_multidealloc() {
        veltra_cont_memchain_impl chain{0, nullptr, nullptr};
        void** last = &chain.first_link;
        const std::size_t count = std::min<std::size_t>(pick(0, 8), blocks_.size());
        // Neighbours in the model are often neighbours in memory too.
        for (std::size_t i = 0; i < count; ++i) {
            model_block b = take(chance(50) ? blocks_.size() - 1 : pick(0, blocks_.size() - 1));
            *last = b.data;
            last = static_cast<void**>(static_cast<void*>(b.data));
        }
        *last = nullptr;
        chain.block_count = count;
        chain.last_link = last;
        heapcore_multidealloc(&chain);
    }
    void step_sync() {
        void* sync = heapcore_sync_create();
        if (sync == nullptr)
            return;
        EXPECT_TRUE(heapcore_sync_lock(sync));
        heapcore_sync_unlock(sync);
        keep(sync);
        release(sync);
    }
    void step_parameters() {
        switch (pick(0, 3)) {
            case 0: {
                const int released = heapcore_trim(chance(50) ? 0 : pick(0, 200000));
                EXPECT_TRUE(released == 0 || released == 1);
                break;
            }
            case 1:
                EXPECT_EQ(
                    heapcore_mallopt(-1, chance(50) ? -1 : static_cast<int>(pick(0, 4) << 16)), 1);
                break;
            case 2:
                EXPECT_EQ(heapcore_mallopt(-3, static_cast<int>(pick(4, 8) << 16)), 1);
                break;
            default:
                EXPECT_EQ(
                    heapcore_mallopt(-2, static_cast<int>(chance(50) ? 65536 : 4096 << pick(0, 5))),
                    1);
                break;
        }
    }
    void run_step() {
        // Around 40 live blocks at most, so that the walk after every step stays cheap.
        if (blocks_.size() > 40) {
            if (chance(70))
                step_free();
            else
                step_multidealloc();
            return;
        }
        // Each step's share of the rolls, in percent.
        static const struct {
            unsigned share;
            void (random_sequence::*step)();
        } steps[] = {
            {18, &random_sequence::step_free},    {20, &random_sequence::step_malloc},
            {6, &random_sequence::step_alloc},    {6, &random_sequence::step_memalign},
            {8, &random_sequence::step_grow},     {6, &random_sequence::step_shrink},
            {18, &random_sequence::step_command}, {4, &random_sequence::step_nodes},
            {3, &random_sequence::step_arrays},   {4, &random_sequence::step_multidealloc},
            {2, &random_sequence::step_sync},     {5, &random_sequence::step_parameters},
        };
        std::size_t roll = pick(0, 99);
        for (const auto& s : steps) {
            if (roll < s.share) {
                (this->*s.step)();
                return;
            }
            roll -= s.share;
        }
    }

    // A step with a system call made to fail: obtaining memory in any step, and querying or
    // releasing it in a trim (a direct block whose release fails stays counted in the
    // footprint, which the model does not follow).
    void step_with_a_failing_system_call() {
        if (chance(50)) {
            platform::fail_next(platform::operation::virtual_alloc,
                                platform::error_not_enough_memory);
            run_step();
            return;
        }
        platform::fail_next(
            chance(50) ? platform::operation::virtual_query : platform::operation::virtual_free,
            platform::error_invalid_parameter);
        const int released = heapcore_trim(pick(0, 1) != 0 ? 0 : pick(0, 200000));
        EXPECT_TRUE(released == 0 || released == 1);
    }

    std::mt19937_64 random_;
    std::vector<model_block> blocks_;
};

TEST_F(random_sequence, EveryEntryPointAgainstAModel) {
    const std::size_t steps = environment_number("VELTRA_HEAP_RANDOM_STEPS", 100000);
    const std::size_t seed = environment_number("VELTRA_HEAP_RANDOM_SEED", 1);
    random_.seed(seed);
    for (std::size_t step = 0; step < steps; ++step) {
        if (chance(2))
            step_with_a_failing_system_call();
        else
            run_step();
        platform::clear_failures();
        const std::string problem = heap_consistency_problem(live_);
        ASSERT_EQ(problem, "") << "after step " << step << " (seed " << seed << ")";
        for (const model_block& b : blocks_)
            ASSERT_TRUE(intact(b)) << "block " << static_cast<void*>(b.data) << " of " << b.length
                                   << " bytes after step " << step << " (seed " << seed << ")";
        if (HasFailure())
            FAIL() << "after step " << step << " (seed " << seed << ")";
    }
    for (const model_block& b : blocks_)
        heapcore_free(b.data);
    blocks_.clear();
    live_.clear();
    EXPECT_EQ(heapcore_mallopt(-1, static_cast<int>(default_trim_threshold)), 1);
    EXPECT_EQ(heapcore_mallopt(-2, 65536), 1);
    EXPECT_EQ(heapcore_mallopt(-3, static_cast<int>(default_direct_threshold)), 1);
}

}  // namespace
}  // namespace veltra::container::testing
