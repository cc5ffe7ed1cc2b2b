/*
 * Drives the heap through randomly chosen calls and keeps a parallel record of what the heap
 * should then hold. A step draws its arguments from the choice source, calls the heap, and updates
 * two shared lists: blocks_, with the address, length and fill of blocks handed out, and live_,
 * with the addresses the consistency walk expects. New blocks enter through add, changed ones go
 * through moved, and freed ones leave through take, which keeps the lists in agreement. After the
 * step, check_all compares heap and record. Separately, empty_heap resets the heap's global state
 * once nothing is counted in use.
 */
#include "random_driver.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "container/heap/detail/consistency.hpp"
#include "container/heap/detail/layout.hpp"
#include "container/heap/detail/state.hpp"
#include "container/heap/detail/system_memory.hpp"
#include "platform/platform.hpp"

namespace veltra::container::testing {

using namespace veltra::container::detail;

namespace {

// Around 40 live blocks at most, so that the walk after every step stays cheap.
constexpr std::size_t most_live_blocks = 40;

// heapcore_mallopt's parameters.
constexpr int trim_threshold_parameter = -1;
constexpr int granularity_parameter = -2;
constexpr int direct_threshold_parameter = -3;

}  // namespace

// From 40 live blocks on, only freeing steps run until the count is below 40 again. The limit is
// tested before the step, not inside it, so one step can overshoot: from 39 blocks, step_nodes can
// add 16 and reach 55.
bool random_heap_driver::step() {
    if (blocks_.size() >= most_live_blocks) {
        if (chance(70))
            step_free();
        else
            step_multidealloc();
    } else {
        any_step();
    }
    // A failure armed by step_with_a_failing_system_call may not have been met by a system call
    // during the step. It is dropped here so that it cannot hit a later, unrelated step.
    platform::clear_failures();
    check_all();
    return !failed_;
}

// Clears both lists together, so the last walk expects no live blocks at all. live_ needs no
// separate handling, because step_sync takes its lock object out again before it returns.
bool random_heap_driver::finish() {
    for (const model_block& b : blocks_)
        heapcore_free(b.data);
    blocks_.clear();
    live_.clear();
    check_all();
    return !failed_;
}

// Mostly small sizes, some large, a few mapped by themselves, a few near the largest size.
std::size_t random_heap_driver::request_size() {
    // The 256 values split into 150, 70, 25, 8 and 3, or roughly 59, 27, 10, 3 and 1 percent.
    const std::size_t kind = source_.pick(0, 255);
    if (kind < 150)
        return source_.pick(0, 300);
    if (kind < 220)
        return source_.pick(301, 4096);
    if (kind < 245)
        return source_.pick(4097, 70000);
    if (kind < 253)
        return source_.pick(200 * 1024, 600 * 1024);
    // At most 65536 below SIZE_MAX, close enough that adding an overhead or rounding up can wrap
    // around.
    return SIZE_MAX - source_.pick(0, 1 << 16);
}

// Alignments as a caller may give them: small and large powers of two, odd ones, huge ones.
std::size_t random_heap_driver::alignment() {
    switch (source_.pick(0, 3)) {
        case 0:
            // Powers of two from 1 to 8192.
            return std::size_t{1} << source_.pick(0, 13);
        case 1:
            return source_.pick(0, 5000);
        case 2:
            return SIZE_MAX - source_.pick(0, 1 << 16);
        default:
            return source_.pick(0, SIZE_MAX);
    }
}

// Hands the condition back so that a caller can stop where its next lines depend on it. failed_ is
// not reset, so after one failed check step() and finish() keep returning false.
bool random_heap_driver::check(bool condition, const std::string& what) {
    if (!condition) {
        failed_ = true;
        source_.failed(what);
    }
    return condition;
}

void random_heap_driver::check_all() {
    // The structure is checked before the contents, and a problem there ends the check. An empty
    // string means the walk found nothing wrong.
    const std::string problem = heap_consistency_problem(live_);
    if (!check(problem.empty(), problem))
        return;
    for (const model_block& b : blocks_) {
        if (!intact(b)) {
            char where[64];
            std::snprintf(where, sizeof where, " (%zu bytes at %p)", b.length,
                          static_cast<void*>(b.data));
            check(false, std::string("a live block's contents changed") + where);
            return;
        }
    }
}

// Enters a new block in both lists and fills it from a byte picked at random. If the heap handed
// out overlapping blocks, this write would most likely spoil the other block's pattern, and the
// check after the step would report it.
void random_heap_driver::add(void* block, std::size_t length) {
    check(heapcore_size(block) >= length, "a block is smaller than asked");
    model_block b{static_cast<unsigned char*>(block), length,
                  static_cast<unsigned char>(source_.pick(0, 255))};
    write_range(b, 0, length);
    blocks_.push_back(b);
    live_.push_back(block);
}

// Removes a block by moving the last one into its place, so the last block's index changes and
// indexes held across this call are stale. The copy is made first because the slot is overwritten.
// The heap block itself is still allocated, and the caller has to release it.
model_block random_heap_driver::take(std::size_t index) {
    const model_block b = blocks_[index];
    blocks_[index] = blocks_.back();
    blocks_.pop_back();
    forget(b.data);
    return b;
}

void random_heap_driver::forget(void* block) {
    const auto at = std::find(live_.begin(), live_.end(), block);
    if (check(at != live_.end(), "a block missing from the model"))
        live_.erase(at);
}

// A block now at `to` with `length` valid bytes (its old contents kept up to that length).
void random_heap_driver::moved(std::size_t index, void* to, std::size_t length) {
    // The old address must leave live_ before b.data is overwritten. Growth or shrinking that
    // keeps the address passes through here too: the same pointer is removed and added again, and
    // only the length changes.
    model_block& b = blocks_[index];
    forget(b.data);
    live_.push_back(to);
    b.data = static_cast<unsigned char*>(to);
    resize_contents(b, length);
}

void random_heap_driver::any_step() {
    // Each step's share of the choices, in percent.
    static constexpr struct {
        // The shares add up to 100, matching the roll of 0 to 99. With a smaller sum some rolls
        // would run nothing; with a larger one the last entries would lose part of their share.
        unsigned share;
        void (random_heap_driver::*run)();
    } steps[] = {
        {18, &random_heap_driver::step_free},
        {19, &random_heap_driver::step_malloc},
        {6, &random_heap_driver::step_alloc},
        {6, &random_heap_driver::step_memalign},
        {8, &random_heap_driver::step_grow},
        {6, &random_heap_driver::step_shrink},
        {18, &random_heap_driver::step_command},
        {4, &random_heap_driver::step_nodes},
        {3, &random_heap_driver::step_arrays},
        {4, &random_heap_driver::step_multidealloc},
        {2, &random_heap_driver::step_sync},
        {4, &random_heap_driver::step_parameters},
        {2, &random_heap_driver::step_with_a_failing_system_call},
    };
    // Each share passed over is subtracted from the roll. A roll of 40 becomes 22 after step_free
    // and 3 after step_malloc, which is below 6, so step_alloc runs.
    std::size_t roll = source_.pick(0, 99);
    for (const auto& s : steps) {
        if (roll < s.share) {
            (this->*s.run)();
            return;
        }
        roll -= s.share;
    }
}

void random_heap_driver::step_malloc() {
    const std::size_t n = request_size();
    // A null result is not a failed check: the size may be impossible to serve, or a system call
    // may have been made to fail.
    if (void* block = heapcore_malloc(n))
        add(block, n);
}

void random_heap_driver::step_alloc() {
    const std::size_t low = request_size();
    // Picked on its own, high can be below low, and near SIZE_MAX the sum can wrap. Such ranges go
    // to the heap as they are; only a block that comes back is checked, against low.
    const std::size_t high = chance(80) ? low + source_.pick(0, 2000) : request_size();
    std::size_t received = 0;
    if (void* block = heapcore_alloc(low, high, &received)) {
        check(received >= low, "alloc: less than the minimum");
        add(block, received);
    }
}

void random_heap_driver::step_memalign() {
    const std::size_t a = alignment();
    const std::size_t n = request_size();
    if (void* block = heapcore_memalign(n, a)) {
        // The bound keeps the doubling below finite: for an alignment above half the range of
        // size_t, effective would shift to 0 and stay there. Larger alignments only get the size
        // check in add.
        if (a <= (std::size_t{1} << 20)) {
            // Computes the alignment expected of the block: chunk_alignment doubled until it
            // reaches the request. Starting from 16, a request of 100 gives 128.
            std::size_t effective = chunk_alignment;
            while (effective < a)
                effective <<= 1;
            check(reinterpret_cast<std::uintptr_t>(block) % effective == 0,
                  "memalign: misaligned block");
        }
        add(block, n);
    }
}

void random_heap_driver::step_free() {
    if (blocks_.empty()) {
        heapcore_free(nullptr);
        return;
    }
    // take returns a copy and drops the block from the model before the heap releases it.
    heapcore_free(take(any_index()).data);
}

void random_heap_driver::step_grow() {
    if (blocks_.empty())
        return;
    const std::size_t index = any_index();
    const model_block& b = blocks_[index];
    // One time in five the minimum lies within the present length, so that growth already
    // satisfied is tried as well.
    const std::size_t low =
        chance(20) ? source_.pick(0, b.length) : b.length + source_.pick(0, 3000);
    const std::size_t high = chance(80) ? low + source_.pick(0, 3000) : request_size();
    if (high < low)
        return;  // a usage error, not a heap fault
    std::size_t received = 0;
    // On refusal the model stays as it was, and the check after the step confirms that the block
    // kept its contents.
    if (heapcore_grow(b.data, low, high, &received) == 1) {
        check(received >= low, "grow: less than the minimum");
        check(heapcore_size(b.data) >= received, "grow: smaller than received");
        moved(index, b.data, received);
    }
}

void random_heap_driver::step_shrink() {
    if (blocks_.empty())
        return;
    const std::size_t index = any_index();
    const model_block& b = blocks_[index];
    const std::size_t low = source_.pick(0, b.length);
    const std::size_t high = chance(80) ? b.length + source_.pick(0, 64) : request_size();
    const bool commit = chance(70);
    // Read before the call, since a probe must leave exactly this size behind.
    const std::size_t before = heapcore_size(b.data);
    std::size_t received = 0;
    if (heapcore_shrink(b.data, low, high, &received, commit ? 1 : 0) == 1) {
        // The model's length can only go down here, because bytes past the old length were not
        // filled. With 100 bytes recorded, a received size of 56 gives 56, but 112 leaves 100.
        check(received >= low, "shrink: less than the minimum");
        if (commit)
            moved(index, b.data, std::min(b.length, received));
        else
            check(heapcore_size(b.data) == before, "shrink probe changed the block");
    }
}

void random_heap_driver::step_command() {
    // Mostly growth and new blocks; else any bits, shrinking and the bits it ignores included.
    std::size_t command = source_.pick(0, 255);
    if (chance(80))
        command &= CMD_NEW_BLOCK | CMD_GROW_UP | CMD_GROW_DOWN;
    const std::size_t object = chance(80) ? source_.pick(1, 64) : source_.pick(0, 1 << 20);
    const bool shrinking = (command & (CMD_SHRINK_COMMIT | CMD_SHRINK_PROBE)) != 0;
    // Meaningful only while reuse is not null; the later uses of index rely on that.
    std::size_t index = SIZE_MAX;
    void* reuse = nullptr;
    if (!blocks_.empty() && chance(85)) {
        index = any_index();
        reuse = blocks_[index].data;
    }
    std::size_t limit = request_size();
    std::size_t preferred = chance(80) ? limit + source_.pick(0, 2000) : request_size();
    const bool power_of_two_object = (object & (object - 1)) == 0;
    // Backward growth aborts on a power-of-two object size that does not divide the target:
    // whole objects, as the contract asks of its callers.
    if (power_of_two_object && object != 0 && chance(95)) {
        // Rounds both sizes down to whole objects: with objects of 64 bytes, 1000 becomes 15 * 64
        // = 960. A size below one object becomes 0.
        limit = limit / object * object;
        preferred = preferred / object * object;
    } else if (power_of_two_object && (command & CMD_GROW_DOWN) != 0) {
        // Reached with object size 0, which the bit test also counts as a power of two, and in the
        // 5 percent of cases left unrounded. Other object sizes keep the backward bit.
        command &= ~CMD_GROW_DOWN;
    }
    if (shrinking) {
        if (reuse == nullptr)
            return;
        // Shrinking turns the two sizes around: preferred is the target, within the present
        // length, and limit is the upper bound, up to 64 bytes above it.
        preferred = source_.pick(0, blocks_[index].length);
        limit = preferred + source_.pick(0, 64);
    }
    const std::size_t old_usable = reuse != nullptr ? heapcore_size(reuse) : 0;
    std::size_t received = 0;
    const veltra_cont_command_ret_impl r =
        heapcore_allocation_command(command, object, limit, preferred, &received, reuse);
    if (r.block == nullptr) {
        // Applies to pure growth requests with a sensible range. When they fail, the size received
        // must be the block's usable size from before the call.
        if (reuse != nullptr && !shrinking && (command & (CMD_GROW_UP | CMD_GROW_DOWN)) != 0 &&
            (command & CMD_NEW_BLOCK) == 0 && limit <= preferred) {
            check(received == old_usable, "command: failed growth did not report the block");
        }
        return;
    }
    if (shrinking) {
        check(r.expanded_in_place == 0, "command: a shrink reported growth");
        // A probe without the commit bit leaves the model alone, so the old length and contents
        // are still expected afterwards.
        if ((command & CMD_SHRINK_COMMIT) != 0)
            moved(index, reuse, std::min(blocks_[index].length, received));
        return;
    }
    check(received >= limit, "command: less than the limit");
    // A new block does not replace reuse, which stays live and in the model with its old contents.
    if (r.expanded_in_place == 0) {
        add(r.block, received);
        return;
    }
    // Grown in place, forwards or backwards: the old contents stay at their old address and
    // the caller moves them to the new start.
    if (!check(reuse != nullptr, "command: growth in place without a block"))
        return;
    model_block& b = blocks_[index];
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(b.data);
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(r.block);
    // Equal addresses mean forward growth; a lower one means the block also took in memory in
    // front of it.
    if (!check(to <= from, "command: grown block starts above the old one"))
        return;
    check((from - to) % chunk_alignment == 0, "command: backward step not in chunks");
    check(object == 0 || (from - to) % object == 0, "command: backward step not in objects");
    // Must come before the move, while the old bytes are still at the address the model knows.
    if (!check(intact(b), "command: old contents changed by growth"))
        return;
    // The ranges may overlap: 200 bytes moved back by 96 share 104 with their old place. The move
    // also has to precede moved, which switches the model to the new start and then adjusts the
    // contents.
    std::memmove(r.block, b.data, b.length);
    moved(index, r.block, std::max(b.length, received));
}

void random_heap_driver::step_nodes() {
    veltra_cont_memchain_impl chain{0, nullptr, nullptr};
    // An empty chain's last link is its own head field. A failed call must leave exactly this
    // state.
    chain.last_link = &chain.first_link;
    const std::size_t count = source_.pick(0, 16);
    const std::size_t size = chance(80) ? source_.pick(0, 300) : request_size();
    const std::size_t group = chance(80) ? source_.pick(0, 5) : source_.pick(0, SIZE_MAX);
    if (heapcore_multialloc_nodes(count, size, group, &chain) == 0) {
        check(chain.block_count == 0 && chain.first_link == nullptr &&
                  chain.last_link == &chain.first_link,
              "multialloc_nodes: failure changed the chain");
        return;
    }
    adopt_chain(chain, count, [size](std::size_t) { return size; });
}

void random_heap_driver::step_arrays() {
    veltra_cont_memchain_impl chain{0, nullptr, nullptr};
    chain.last_link = &chain.first_link;
    // Only the first count entries are set, and the length function below reads no others.
    std::size_t lengths[8];
    const std::size_t count = source_.pick(0, 8);
    for (std::size_t i = 0; i < count; ++i)
        lengths[i] = chance(90) ? source_.pick(0, 100) : request_size();
    const std::size_t element = chance(80) ? source_.pick(0, 24) : request_size();
    const std::size_t group = chance(80) ? source_.pick(0, 300) : source_.pick(0, SIZE_MAX);
    if (heapcore_multialloc_arrays(count, lengths, element, group, &chain) == 0) {
        check(chain.block_count == 0 && chain.first_link == nullptr &&
                  chain.last_link == &chain.first_link,
              "multialloc_arrays: failure changed the chain");
        return;
    }
    adopt_chain(chain, count, [&](std::size_t i) { return lengths[i] * element; });
}

template <class length_of_block>
void random_heap_driver::adopt_chain(const veltra_cont_memchain_impl& chain, std::size_t count,
                                     length_of_block length_of) {
    // A wrong count ends the walk before a link is followed.
    if (!check(chain.block_count == count, "multialloc: wrong block count"))
        return;
    void* block = chain.first_link;
    for (std::size_t i = 0; i < count; ++i) {
        if (!check(block != nullptr, "multialloc: chain too short"))
            return;
        // The link sits in the block's first bytes, which add overwrites with the fill pattern, so
        // it has to be read first.
        void* const next = *static_cast<void**>(block);
        if (i + 1 == count)
            check(chain.last_link == static_cast<void**>(block), "multialloc: wrong last link");
        add(block, length_of(i));
        block = next;
    }
    // With a count of 0 the loop does not run, and this checks that the head is null.
    check(block == nullptr, "multialloc: chain not terminated");
}

// Builds the chain inside the blocks being freed, using their first bytes as links. For blocks A
// then B, the head points to A, A holds B, B holds null, and the last link is B. This relies on
// even a zero-length block having room for a pointer. Overwriting the contents is fine because
// take has already removed the block from the model.
void random_heap_driver::step_multidealloc() {
    veltra_cont_memchain_impl chain{0, nullptr, nullptr};
    void** last = &chain.first_link;
    // Capped by the number of live blocks, so take is not called on an empty list. A count of 0
    // passes an empty chain.
    const std::size_t count = std::min<std::size_t>(source_.pick(0, 8), blocks_.size());
    // Neighbours in the model are often neighbours in memory too.
    for (std::size_t i = 0; i < count; ++i) {
        const model_block b = take(chance(50) ? blocks_.size() - 1 : any_index());
        *last = b.data;
        last = static_cast<void**>(static_cast<void*>(b.data));
    }
    *last = nullptr;
    chain.block_count = count;
    chain.last_link = last;
    heapcore_multidealloc(&chain);
}

void random_heap_driver::step_sync() {
    void* const sync = heapcore_sync_create();
    if (sync == nullptr)
        return;
    check(heapcore_sync_lock(sync), "sync_lock returned false");
    if (chance(50))
        heapcore_sync_unlock(sync);
    // The lock object is a counted heap block, so the walk must be told of it. It stays out of
    // blocks_ because its bytes belong to the heap's code and have no fill pattern to compare.
    live_.push_back(sync);
    // The step's own check comes only after the object is destroyed, so the heap is also checked
    // here while it exists.
    check_all();
    forget(sync);
    heapcore_sync_destroy(sync);
}

void random_heap_driver::step_parameters() {
    switch (source_.pick(0, 3)) {
        case 0: {
            const int released = heapcore_trim(request_size());
            check(released == 0 || released == 1, "trim: neither 0 nor 1");
            break;
        }
        case 1: {
            // Any parameter, any value: accepted or refused, nothing else.
            const int parameter = static_cast<int>(source_.pick(0, 4)) - 4;
            // Drawing from the full unsigned range makes about half of the values negative.
            // Accepted values stay in force for the following steps.
            const auto value = static_cast<int>(static_cast<unsigned>(source_.pick(0, UINT_MAX)));
            const int result = heapcore_mallopt(parameter, value);
            check(result == 0 || result == 1, "mallopt: neither 0 nor 1");
            break;
        }
        case 2: {
            // Values a caller would set: each is accepted.
            static constexpr int parameters[] = {trim_threshold_parameter, granularity_parameter,
                                                 direct_threshold_parameter};
            const int parameter = parameters[source_.pick(0, 2)];
            // Stays -1 for half of the trim threshold picks. Otherwise that threshold is 0 to
            // 262144, granularity is a power of two from 4096 to 131072, and the direct threshold
            // is 262144 to 524288.
            int value = -1;
            if (parameter == trim_threshold_parameter && chance(50))
                value = static_cast<int>(source_.pick(0, 4) << 16);
            else if (parameter == granularity_parameter)
                value = chance(50) ? 65536 : 4096 << source_.pick(0, 5);
            else if (parameter == direct_threshold_parameter)
                value = static_cast<int>(source_.pick(4, 8) << 16);
            check(heapcore_mallopt(parameter, value) == 1, "mallopt: a valid value refused");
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
// releasing it in a trim (a direct block whose release fails stays counted in the footprint,
// which the model does not follow).
void random_heap_driver::step_with_a_failing_system_call() {
    if (chance(50)) {
        platform::fail_next(platform::operation::virtual_alloc, platform::error_not_enough_memory,
                            static_cast<unsigned>(source_.pick(1, 3)));
        // Whichever step is picked must cope with a null or refused result. The pick may land on
        // this step again, which then arms another failure.
        any_step();
        return;
    }
    platform::fail_next(
        chance(50) ? platform::operation::virtual_query : platform::operation::virtual_free,
        platform::error_invalid_parameter);
    const int released = heapcore_trim(chance(50) ? 0 : source_.pick(0, 200000));
    check(released == 0 || released == 1, "trim: neither 0 nor 1");
}

// Resets in a fixed order: refuse if anything is in use, list the segments, unmap them, then
// overwrite the state. The heap's own record of its segments is lost with the overwrite, so
// unmapping has to come first.
std::string empty_heap() {
    platform::clear_failures();
    // The parameters are read and changed below, so they have to be set up even if the heap has
    // not been used yet.
    ensure_params();
    if (in_use_counter != 0)
        return "a block is still counted in use";
    // The whole list is copied before the first unmapping, so no segment record is followed once
    // memory has started to go.
    std::vector<std::pair<char*, std::size_t>> segments;
    // The first record is part of the heap state and its address is not null even for an unused
    // heap. The top chunk tells whether there are segments to list.
    if (heap.top_chunk != nullptr) {
        for (segment_record* s = &heap.first_segment; s != nullptr; s = s->next_segment)
            segments.emplace_back(s->segment_start, s->segment_length);
    }
    for (auto [start, length] : segments) {
        if (!unmap_region(start, length))
            return "a segment could not be given back";
    }
    heap = heap_state{};
    // A fresh heap_state does not carry the mode, so it is copied from the parameters.
    heap.mode_bits = static_cast<std::uint32_t>(params.default_mode_bits);
    // step_parameters and other calls to heapcore_mallopt change these three values, and clearing
    // the heap state does not touch them.
    params.granularity_bytes = 64 * 1024;
    params.direct_threshold_bytes = default_direct_threshold;
    params.trim_threshold_bytes = default_trim_threshold;
    return "";
}

}  // namespace veltra::container::testing
