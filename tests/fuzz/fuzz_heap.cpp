// Fuzz target for the heap allocator: the input is decoded into a sequence of entry-point calls
// (allocation, aligned allocation, free, growth, shrinking, allocation commands, batch
// allocation and release, lock objects, parameters, system calls made to fail) with sizes,
// alignments and flags taken from the input, huge and odd ones included. After every call the
// consistency walk checks the heap's structure and accounting against a model of the live
// blocks, and every live block's contents are checked. Each input starts from a heap with no
// memory, so a crash reproduces from its input alone.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "container/heap/block_contents.hpp"
#include "container/heap/consistency.hpp"
#include "container/heap/layout.hpp"
#include "container/heap/state.hpp"
#include "container/heap/system_memory.hpp"
#include "platform/platform.hpp"
#include "veltra/container/heapcore.hpp"

namespace {

using namespace veltra::container;
using namespace veltra::container::detail;
using namespace veltra::container::testing;
namespace platform = veltra::platform;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "heap fuzz check failed: %s\n", what.c_str());
    std::abort();
}
void check(bool condition, const char* what) {
    if (!condition)
        fail(what);
}

constexpr std::size_t most_live_blocks = 48;

// Gives every segment back and puts the heap and its parameters as they are at load.
void reset_heap() {
    platform::clear_failures();
    ensure_params();
    check(in_use_counter == 0, "a block is still counted in use at the end of an input");
    std::vector<std::pair<char*, std::size_t>> segments;
    if (heap.top_chunk != nullptr) {
        for (segment_record* s = &heap.first_segment; s != nullptr; s = s->next_segment)
            segments.emplace_back(s->segment_start, s->segment_length);
    }
    for (auto [start, length] : segments)
        check(unmap_region(start, length), "a segment could not be given back");
    heap = heap_state{};
    heap.mode_bits = static_cast<std::uint32_t>(params.default_mode_bits);
    params.granularity_bytes = 64 * 1024;
    params.direct_threshold_bytes = default_direct_threshold;
    params.trim_threshold_bytes = default_trim_threshold;
}

class heap_session {
  public:
    explicit heap_session(FuzzedDataProvider& input) : input_(input) {}

    void run() {
        while (input_.remaining_bytes() > 0) {
            if (blocks_.size() >= most_live_blocks)
                step_free();
            else
                step();
            platform::clear_failures();
            check_all();
        }
        for (const model_block& b : blocks_)
            heapcore_free(b.data);
        blocks_.clear();
        live_.clear();
        check_all();
    }

  private:
    std::size_t pick(std::size_t low, std::size_t high) {
        return input_.ConsumeIntegralInRange<std::size_t>(low, high);
    }
    std::size_t any_index() { return pick(0, blocks_.size() - 1); }

    // Mostly small sizes, some large, a few mapped by themselves, a few near the largest size.
    std::size_t request_size() {
        const std::uint8_t kind = input_.ConsumeIntegral<std::uint8_t>();
        if (kind < 150)
            return pick(0, 300);
        if (kind < 220)
            return pick(301, 4096);
        if (kind < 245)
            return pick(4097, 70000);
        if (kind < 253)
            return pick(200 * 1024, 600 * 1024);
        return SIZE_MAX - pick(0, 1 << 16);
    }
    // Alignments as given: small and large powers of two, odd ones, huge ones.
    std::size_t alignment() {
        switch (input_.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                return std::size_t{1} << pick(0, 13);
            case 1:
                return pick(0, 5000);
            case 2:
                return SIZE_MAX - pick(0, 1 << 16);
            default:
                return input_.ConsumeIntegral<std::size_t>();
        }
    }

    void add(void* block, std::size_t length) {
        check(heapcore_size(block) >= length, "a block is smaller than asked");
        model_block b{static_cast<unsigned char*>(block), length,
                      input_.ConsumeIntegral<unsigned char>()};
        write_range(b, 0, length);
        blocks_.push_back(b);
        live_.push_back(block);
    }
    model_block take(std::size_t index) {
        const model_block b = blocks_[index];
        blocks_[index] = blocks_.back();
        blocks_.pop_back();
        forget(b.data);
        return b;
    }
    void forget(void* block) {
        const auto at = std::find(live_.begin(), live_.end(), block);
        check(at != live_.end(), "a block missing from the model");
        live_.erase(at);
    }
    // A block now at `to` with `length` valid bytes (its old contents kept up to that length).
    void moved(std::size_t index, void* to, std::size_t length) {
        model_block& b = blocks_[index];
        forget(b.data);
        live_.push_back(to);
        b.data = static_cast<unsigned char*>(to);
        resize_contents(b, length);
    }

    void step() {
        switch (input_.ConsumeIntegralInRange<int>(0, 12)) {
            case 0:
                return step_malloc();
            case 1:
                return step_alloc();
            case 2:
                return step_memalign();
            case 3:
                return step_free();
            case 4:
                return step_grow();
            case 5:
                return step_shrink();
            case 6:
                return step_command();
            case 7:
                return step_nodes();
            case 8:
                return step_arrays();
            case 9:
                return step_multidealloc();
            case 10:
                return step_sync();
            case 11:
                return step_parameters();
            default:
                return step_with_a_failing_system_call();
        }
    }

    void step_malloc() {
        const std::size_t n = request_size();
        if (void* block = heapcore_malloc(n))
            add(block, n);
    }
    void step_alloc() {
        const std::size_t low = request_size();
        const std::size_t high = input_.ConsumeBool() ? low + pick(0, 2000) : request_size();
        std::size_t received = 0;
        if (void* block = heapcore_alloc(low, high, &received)) {
            check(received >= low, "alloc: less than the minimum");
            add(block, received);
        }
    }
    void step_memalign() {
        const std::size_t a = alignment();
        const std::size_t n = request_size();
        if (void* block = heapcore_memalign(n, a)) {
            if (a <= (std::size_t{1} << 20)) {
                std::size_t effective = chunk_alignment;
                while (effective < a)
                    effective <<= 1;
                check(reinterpret_cast<std::uintptr_t>(block) % effective == 0,
                      "memalign: misaligned block");
            }
            add(block, n);
        }
    }
    void step_free() {
        if (blocks_.empty()) {
            heapcore_free(nullptr);
            return;
        }
        heapcore_free(take(any_index()).data);
    }
    void step_grow() {
        if (blocks_.empty())
            return;
        const std::size_t index = any_index();
        const model_block& b = blocks_[index];
        const std::size_t low = input_.ConsumeBool() ? pick(0, b.length) : b.length + pick(0, 3000);
        const std::size_t high = input_.ConsumeBool() ? low + pick(0, 3000) : request_size();
        if (high < low)
            return;  // a usage error, not a heap fault
        std::size_t received = 0;
        if (heapcore_grow(b.data, low, high, &received) == 1) {
            check(received >= low, "grow: less than the minimum");
            check(heapcore_size(b.data) >= received, "grow: smaller than received");
            moved(index, b.data, received);
        }
    }
    void step_shrink() {
        if (blocks_.empty())
            return;
        const std::size_t index = any_index();
        const model_block& b = blocks_[index];
        const std::size_t low = pick(0, b.length);
        const std::size_t high = input_.ConsumeBool() ? b.length + pick(0, 64) : request_size();
        const bool commit = input_.ConsumeBool();
        const std::size_t before = heapcore_size(b.data);
        std::size_t received = 0;
        if (heapcore_shrink(b.data, low, high, &received, commit ? 1 : 0) == 1) {
            check(received >= low, "shrink: less than the minimum");
            if (commit)
                moved(index, b.data, std::min(b.length, received));
            else
                check(heapcore_size(b.data) == before, "shrink probe changed the block");
        }
    }
    void step_command() {
        std::size_t command = input_.ConsumeIntegral<std::uint8_t>();
        const std::size_t object = input_.ConsumeBool() ? pick(1, 64) : pick(0, 1 << 20);
        const bool shrinking = (command & (CMD_SHRINK_COMMIT | CMD_SHRINK_PROBE)) != 0;
        std::size_t index = SIZE_MAX;
        void* reuse = nullptr;
        if (!blocks_.empty() && input_.ConsumeIntegral<std::uint8_t>() < 220) {
            index = any_index();
            reuse = blocks_[index].data;
        }
        std::size_t limit = request_size();
        std::size_t preferred = input_.ConsumeBool() ? limit + pick(0, 2000) : request_size();
        const bool power_of_two_object = (object & (object - 1)) == 0;
        // Backward growth aborts on a power-of-two object size that does not divide the target:
        // whole objects, as the contract asks of its callers.
        if (power_of_two_object && object != 0 && input_.ConsumeIntegral<std::uint8_t>() < 240) {
            limit = limit / object * object;
            preferred = preferred / object * object;
        } else if (power_of_two_object && (command & CMD_GROW_DOWN) != 0) {
            command &= ~CMD_GROW_DOWN;
        }
        if (shrinking) {
            if (reuse == nullptr)
                return;
            preferred = pick(0, blocks_[index].length);
            limit = preferred + pick(0, 64);
        }
        const std::size_t old_usable = reuse != nullptr ? heapcore_size(reuse) : 0;
        std::size_t received = 0;
        const veltra_cont_command_ret_impl r =
            heapcore_allocation_command(command, object, limit, preferred, &received, reuse);
        if (r.block == nullptr) {
            if (reuse != nullptr && !shrinking && (command & (CMD_GROW_UP | CMD_GROW_DOWN)) != 0 &&
                (command & CMD_NEW_BLOCK) == 0 && limit <= preferred) {
                check(received == old_usable, "command: failed growth did not report the block");
            }
            return;
        }
        if (shrinking) {
            check(r.expanded_in_place == 0, "command: a shrink reported growth");
            if ((command & CMD_SHRINK_COMMIT) != 0)
                moved(index, reuse, std::min(blocks_[index].length, received));
            return;
        }
        check(received >= limit, "command: less than the limit");
        if (r.expanded_in_place == 0) {
            add(r.block, received);
            return;
        }
        // Grown in place, forwards or backwards: the old contents stay at their old address and
        // the caller moves them to the new start.
        check(reuse != nullptr, "command: growth in place without a block");
        model_block& b = blocks_[index];
        const auto from = reinterpret_cast<std::uintptr_t>(b.data);
        const auto to = reinterpret_cast<std::uintptr_t>(r.block);
        check(to <= from, "command: grown block starts above the old one");
        check((from - to) % chunk_alignment == 0, "command: backward step not in chunks");
        check(object == 0 || (from - to) % object == 0, "command: backward step not in objects");
        check(intact(b), "command: old contents changed by growth");
        std::memmove(r.block, b.data, b.length);
        moved(index, r.block, std::max(b.length, received));
    }
    void step_nodes() {
        veltra_cont_memchain_impl chain{0, nullptr, nullptr};
        chain.last_link = &chain.first_link;
        const std::size_t count = pick(0, 16);
        const std::size_t size = input_.ConsumeBool() ? pick(0, 300) : request_size();
        const std::size_t group =
            input_.ConsumeBool() ? pick(0, 5) : input_.ConsumeIntegral<std::size_t>();
        if (heapcore_multialloc_nodes(count, size, group, &chain) == 0) {
            check(chain.block_count == 0 && chain.first_link == nullptr &&
                      chain.last_link == &chain.first_link,
                  "multialloc_nodes: failure changed the chain");
            return;
        }
        adopt_chain(chain, count, [size](std::size_t) { return size; });
    }
    void step_arrays() {
        veltra_cont_memchain_impl chain{0, nullptr, nullptr};
        chain.last_link = &chain.first_link;
        std::size_t lengths[8];
        const std::size_t count = pick(0, 8);
        for (std::size_t i = 0; i < count; ++i)
            lengths[i] = input_.ConsumeBool() ? pick(0, 100) : request_size();
        const std::size_t element = input_.ConsumeBool() ? pick(0, 24) : request_size();
        const std::size_t group =
            input_.ConsumeBool() ? pick(0, 300) : input_.ConsumeIntegral<std::size_t>();
        if (heapcore_multialloc_arrays(count, lengths, element, group, &chain) == 0) {
            check(chain.block_count == 0 && chain.first_link == nullptr &&
                      chain.last_link == &chain.first_link,
                  "multialloc_arrays: failure changed the chain");
            return;
        }
        adopt_chain(chain, count, [&](std::size_t i) { return lengths[i] * element; });
    }
    template <class length_of_block>
    void adopt_chain(const veltra_cont_memchain_impl& chain, std::size_t count,
                     length_of_block length_of) {
        check(chain.block_count == count, "multialloc: wrong block count");
        void* block = chain.first_link;
        for (std::size_t i = 0; i < count; ++i) {
            check(block != nullptr, "multialloc: chain too short");
            void* const next = *static_cast<void**>(block);
            if (i + 1 == count)
                check(chain.last_link == static_cast<void**>(block), "multialloc: wrong last link");
            add(block, length_of(i));
            block = next;
        }
        check(block == nullptr, "multialloc: chain not terminated");
    }
    void step_multidealloc() {
        veltra_cont_memchain_impl chain{0, nullptr, nullptr};
        void** last = &chain.first_link;
        const std::size_t count = std::min<std::size_t>(pick(0, 8), blocks_.size());
        for (std::size_t i = 0; i < count; ++i) {
            const model_block b = take(input_.ConsumeBool() ? blocks_.size() - 1 : any_index());
            *last = b.data;
            last = static_cast<void**>(static_cast<void*>(b.data));
        }
        *last = nullptr;
        chain.block_count = count;
        chain.last_link = last;
        heapcore_multidealloc(&chain);
    }
    void step_sync() {
        void* const sync = heapcore_sync_create();
        if (sync == nullptr)
            return;
        check(heapcore_sync_lock(sync), "sync_lock returned false");
        if (input_.ConsumeBool())
            heapcore_sync_unlock(sync);
        live_.push_back(sync);
        check_all();
        forget(sync);
        heapcore_sync_destroy(sync);
    }
    void step_parameters() {
        switch (input_.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: {
                const int released = heapcore_trim(request_size());
                check(released == 0 || released == 1, "trim: neither 0 nor 1");
                break;
            }
            case 1: {
                const int result = heapcore_mallopt(input_.ConsumeIntegralInRange<int>(-4, 0),
                                                    input_.ConsumeIntegral<int>());
                check(result == 0 || result == 1, "mallopt: neither 0 nor 1");
                break;
            }
            default:
                check(heapcore_malloc_check() == 1, "malloc_check: not 1");
                check(heapcore_allocated_memory() <= heapcore_footprint(),
                      "allocated memory above the footprint");
                break;
        }
    }
    // A step with a system call made to fail: obtaining memory in any step, and querying or
    // releasing it in a trim (a direct block whose release fails stays counted in the
    // footprint, which the model does not follow).
    void step_with_a_failing_system_call() {
        if (input_.ConsumeBool()) {
            platform::fail_next(platform::operation::virtual_alloc,
                                platform::error_not_enough_memory,
                                input_.ConsumeIntegralInRange<unsigned>(1, 3));
            step();
            return;
        }
        platform::fail_next(input_.ConsumeBool() ? platform::operation::virtual_query
                                                 : platform::operation::virtual_free,
                            platform::error_invalid_parameter);
        const int released = heapcore_trim(input_.ConsumeBool() ? 0 : pick(0, 200000));
        check(released == 0 || released == 1, "trim: neither 0 nor 1");
    }

    void check_all() {
        const std::string problem = heap_consistency_problem(live_);
        if (!problem.empty())
            fail(problem);
        for (const model_block& b : blocks_)
            check(intact(b), "a live block's contents changed");
    }

    FuzzedDataProvider& input_;
    std::vector<model_block> blocks_;
    std::vector<void*> live_;  // every counted block: the model's blocks and lock objects
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reset_heap();
    FuzzedDataProvider input(data, size);
    heap_session(input).run();
    reset_heap();
    return 0;
}
