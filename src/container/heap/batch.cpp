// Batch allocation: many blocks carved from few allocations and handed over as a chain
// threaded through the blocks, and the release of a whole chain with neighbours merged first.
// Each call holds the heap lock throughout, so a batch is atomic to other threads.
#include "container/heap/detail/allocate.hpp"
#include "container/heap/detail/memory_debugger.hpp"
#include "container/heap/detail/system_memory.hpp"
#include "veltra/container/heapcore.hpp"

namespace veltra::container {
namespace detail {
namespace {

// Groups of about this many bytes by default.
constexpr std::size_t default_group_bytes = 4096;

void*& link_of(void* block) noexcept {
    return *static_cast<void**>(block);
}

// One batch call: every group comes from a segment, never from a direct mapping, and a failure
// frees what the call appended and puts the chain back as it was.
class batch {
  public:
    explicit batch(veltra_cont_memchain_impl* chain) noexcept
        : chain_(chain),
          entry_link_(chain->last_link),
          entry_value_(*chain->last_link),
          entry_count_(chain->block_count) {}
    batch(const batch&) = delete;
    batch& operator=(const batch&) = delete;

    // Allocates a group of `bytes` chunk bytes (a chunk of at least that size), counted.
    chunk* allocate_group(std::size_t bytes) noexcept {
        void* block = allocate_unlocked(bytes - chunk_overhead, direct_mapping::refused);
        if (block == nullptr)
            return nullptr;
        chunk* group = chunk_of(block);
        count_in_use(0, size_of(group));
        return group;
    }

    // Appends `count` blocks that follow one another from `group` at the given chunk sizes;
    // the last one takes what is left of the group's chunk.
    template <class SizeOf>
    void append(chunk* group, std::size_t count, SizeOf size_at) noexcept {
        const std::size_t group_size = size_of(group);
        chunk* p = group;
        std::size_t used = 0;
        void* old_last_value = *chain_->last_link;
        *chain_->last_link = user_of(p);
        for (std::size_t k = 0; k + 1 < count; ++k) {
            const std::size_t size = size_at(k);
            p->size_and_flags = size | in_use_bits;
            chunk* next = chunk_at(p, size);
            link_of(user_of(p)) = user_of(next);
            used += size;
            p = next;
        }
        p->size_and_flags = (group_size - used) | in_use_bits;
        link_of(user_of(p)) = old_last_value;
        chain_->last_link = &link_of(user_of(p));
        chain_->block_count += count;
    }

    int fail() noexcept {
        void* block = *entry_link_;
        for (std::size_t k = entry_count_; k < chain_->block_count; ++k) {
            void* next = link_of(block);
            release_unlocked(block);
            block = next;
        }
        *entry_link_ = entry_value_;
        chain_->last_link = entry_link_;
        chain_->block_count = entry_count_;
        return 0;
    }

  private:
    veltra_cont_memchain_impl* chain_;
    void** entry_link_;
    void* entry_value_;
    std::size_t entry_count_;
};

int allocate_nodes(std::size_t n, std::size_t size, std::size_t contiguous,
                   veltra_cont_memchain_impl* chain) noexcept {
    const bool grouped = contiguous != 0 && contiguous != SIZE_MAX;
    if (size == 0 || size >= max_request || (grouped && n < contiguous))
        return 0;
    const std::size_t nb = pad_request(size);
    std::size_t group;
    if (grouped)
        group = contiguous;
    else if (contiguous == SIZE_MAX)
        group = n;
    else
        group = default_group_bytes / nb != 0 ? default_group_bytes / nb : 1;
    constexpr std::size_t half_word_max = (std::size_t(1) << (word_bits / 2)) - 1;
    if ((group | nb) > half_word_max && SIZE_MAX / nb < group)
        return 0;

    batch call(chain);
    for (std::size_t placed = 0; placed < n;) {
        const std::size_t count = n - placed < group ? n - placed : group;
        chunk* block = call.allocate_group(count * nb);
        if (block == nullptr)
            return call.fail();
        call.append(block, count, [nb](std::size_t) { return nb; });
        placed += count;
    }
    return 1;
}

int allocate_arrays(std::size_t n, const std::size_t* lengths, std::size_t size,
                    std::size_t contiguous, veltra_cont_memchain_impl* chain) noexcept {
    if (size == 0)
        return 0;
    const std::size_t max_length = max_request / size;
    std::size_t budget;
    if (contiguous == 0)
        budget = default_group_bytes;
    else if (contiguous == SIZE_MAX)
        budget = max_request + chunk_overhead;
    else if (contiguous > max_length)
        return 0;
    else
        budget = contiguous * size;
    // A group's chunk sizes add up to at most this, so that its request fits the budget.
    const std::size_t room = budget > chunk_overhead ? budget - chunk_overhead : 0;

    batch call(chain);
    for (std::size_t first = 0; first < n;) {
        std::size_t end = first;
        std::size_t sum = 0;
        do {
            if (lengths[end] > max_length)
                return call.fail();
            const std::size_t c = pad_request(lengths[end] * size);
            const bool fits = c <= room - sum;
            if (!fits && end > first)
                break;
            sum += c;
            ++end;
            if (!fits)
                break;  // an array larger than the budget forms a group of its own
        } while (end < n);
        chunk* block = call.allocate_group(sum);
        if (block == nullptr)
            return call.fail();
        call.append(block, end - first, [lengths, size, first](std::size_t k) {
            return pad_request(lengths[first + k] * size);
        });
        first = end;
    }
    return 1;
}

// Frees a chain: runs of blocks that follow each other in the chain and touch in memory are
// merged first, then each run goes back as one chunk.
void release_chain(veltra_cont_memchain_impl* chain) noexcept {
    for (void* block = chain->first_link; block != nullptr;) {
        chunk* run = chunk_of(block);
        if (!(ok_address(run) && counts_in_use(run))) [[unlikely]]
            integrity_failure();
        std::size_t size = size_of(run);
        void* next = link_of(block);
        while (next != nullptr) {
            chunk* n = chunk_of(next);
            if (!(ok_address(n) && counts_in_use(n)))
                break;  // not mergeable; checked again when its turn comes
            const std::size_t n_size = size_of(n);
            if (n == chunk_at(run, size)) {
                size += n_size;
                mark_in_use(run, size);
                next = link_of(next);
                link_of(user_of(run)) = next;
            } else if (chunk_at(n, n_size) == run) {
                size += n_size;
                mark_in_use(n, size);
                run = n;
                next = link_of(next);
            } else {
                break;
            }
        }
        count_in_use(size, 0);
        recycle_chunk(run, size);
        block = next;
    }
    if (heap.top_bytes > heap.trim_trigger)
        trim_top(0);
}

}  // namespace
}  // namespace detail

using namespace detail;

int heapcore_multialloc_nodes(std::size_t count, std::size_t node_bytes, std::size_t group_limit,
                              veltra_cont_memchain_impl* chain) noexcept {
    ensure_params();
    debugger_scope debug;
    heap_lock_guard hold;
    void** entry_link = chain->last_link;
    const std::size_t entry_count = chain->block_count;
    const int done = allocate_nodes(count, node_bytes, group_limit, chain);
    if (done != 0)
        debug.chain_handed_out(*entry_link, chain->block_count - entry_count);
    return done;
}

int heapcore_multialloc_arrays(std::size_t count, const std::size_t* lengths,
                               std::size_t element_bytes, std::size_t group_limit,
                               veltra_cont_memchain_impl* chain) noexcept {
    ensure_params();
    debugger_scope debug;
    heap_lock_guard hold;
    void** entry_link = chain->last_link;
    const std::size_t entry_count = chain->block_count;
    const int done = allocate_arrays(count, lengths, element_bytes, group_limit, chain);
    if (done != 0)
        debug.chain_handed_out(*entry_link, chain->block_count - entry_count);
    return done;
}

void heapcore_multidealloc(veltra_cont_memchain_impl* chain) noexcept {
    debugger_scope debug;
    heap_lock_guard hold;
    debug.chain_given_back(chain->first_link);
    release_chain(chain);
}

}  // namespace veltra::container
