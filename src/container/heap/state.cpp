// The heap's records, parameter initialisation (which registers
// the locks' fork handlers) and the reaction to corruption.
#include "container/heap/detail/state.hpp"

#include <cstdlib>

#include "platform/platform.hpp"

namespace veltra::container::detail {

// All zero at load: no parameters, no memory, lock free.
constinit heap_params params{};
constinit heap_state heap{};
constinit spin_word global_lock_word = 0;
constinit std::size_t in_use_counter = 0;

void integrity_failure() noexcept {
    std::abort();
}

namespace {
constexpr bool is_power_of_two(std::size_t x) noexcept {
    return x != 0 && (x & (x - 1)) == 0;
}

// The forking thread holds both locks while the process is copied, so a child never starts with
// a lock held by a thread it does not have, nor with a heap caught halfway through a change. The
// process-wide lock comes first: the allocator never takes it while it holds the heap lock.
void lock_for_fork() noexcept {
    spin_acquire(global_lock_word);
    spin_acquire(heap.lock_word);
}
void unlock_after_fork() noexcept {
    spin_release(heap.lock_word);
    spin_release(global_lock_word);
}
}  // namespace

void init_params() noexcept {
    spin_acquire(global_lock_word);
    if (params.params_stamp == 0) {
        platform::system_info info;
        platform::get_system_info(info);
        if (!is_power_of_two(info.allocation_granularity) || !is_power_of_two(info.page_size))
            integrity_failure();
        params.page_bytes = info.page_size;
        params.granularity_bytes = info.allocation_granularity;
        params.direct_threshold_bytes = default_direct_threshold;
        params.trim_threshold_bytes = default_trim_threshold;
        params.default_mode_bits = default_mode_bits;
        heap.mode_bits = default_mode_bits;
        heap.lock_word = 0;
        // Should the registration fail, forking is left as unsafe as it is without it; the heap
        // itself does not need it.
        platform::register_fork_handlers(lock_for_fork, unlock_after_fork, unlock_after_fork);
        // Any tick will do; the stamp only has to be non-zero with its three low bits clear.
        std::size_t stamp = platform::get_tick_count() ^ std::size_t(0x55555555u);
        stamp = (stamp | 8) & ~std::size_t(7);
        __atomic_store_n(&params.params_stamp, stamp, __ATOMIC_RELEASE);
    }
    spin_release(global_lock_word);
}

}  // namespace veltra::container::detail
