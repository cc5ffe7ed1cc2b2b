// System information, the tick count, memory regions and the back-off sleep, on Linux.
//
// Regions are anonymous private mappings. A registry of the regions handed out (a sorted array
// of base and length, kept in a mapping of its own so that it never uses the free store) lets a
// query name the allocation base of an address and lets a release insist on a whole region. The
// registry is guarded by a mutex. A query never fails: an address outside every region handed
// out is reported as mem_free, up to the next region (or the next page when none follows),
// whatever is mapped there.
//
// Placement: regions are handed out bottom-up unless top-down is asked for, so that consecutive
// requests usually lie end to end (the heap then extends its top in place). Each request first
// asks for the address right after the region handed out last. The kernel places mappings
// top-down, right below the lowest one, so the space after a fresh mapping is usually taken: a
// region that cannot follow the last one is therefore put at the bottom of a larger free span
// (reserved without memory, then given back above the region), which leaves room to grow into
// until other mappings fill the span from its top. Top-down requests go wherever the kernel
// puts them, which is already at the highest free addresses.
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/detail/native.hpp"
#include "platform/errors.hpp"
#include "platform/memory.hpp"

namespace veltra::platform {
namespace {

constexpr std::uint32_t allocation_granularity = 64 * 1024;

std::size_t page_bytes() noexcept {
    static const std::size_t bytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return bytes;
}

struct region {
    std::uintptr_t base;
    std::size_t length;
};

// The regions in ascending order of base. Grows by doubling its own mapping.
class region_registry {
  public:
    bool add(std::uintptr_t base, std::size_t length) noexcept {
        std::lock_guard<std::mutex> hold(mutex_);
        if (count_ == capacity_ && !grow())
            return false;
        std::size_t at = lower_bound(base);
        for (std::size_t i = count_; i > at; --i)
            regions_[i] = regions_[i - 1];
        regions_[at] = {base, length};
        ++count_;
        return true;
    }

    // Removes the region that starts exactly at `base`; its length, or 0 when there is none.
    std::size_t remove(std::uintptr_t base) noexcept {
        std::lock_guard<std::mutex> hold(mutex_);
        std::size_t at = lower_bound(base);
        if (at == count_ || regions_[at].base != base)
            return 0;
        std::size_t length = regions_[at].length;
        for (std::size_t i = at; i + 1 < count_; ++i)
            regions_[i] = regions_[i + 1];
        --count_;
        return length;
    }

    // The region holding `address` (found) or else the next one above it (length 0 if none).
    region find(std::uintptr_t address, bool& found) const noexcept {
        std::lock_guard<std::mutex> hold(mutex_);
        std::size_t at = lower_bound(address + 1);  // first base above address
        if (at > 0 && address - regions_[at - 1].base < regions_[at - 1].length) {
            found = true;
            return regions_[at - 1];
        }
        found = false;
        return at < count_ ? regions_[at] : region{0, 0};
    }

  private:
    std::size_t lower_bound(std::uintptr_t base) const noexcept {
        std::size_t low = 0, high = count_;
        while (low < high) {
            std::size_t middle = low + (high - low) / 2;
            if (regions_[middle].base < base)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    bool grow() noexcept {
        std::size_t capacity = capacity_ == 0 ? page_bytes() / sizeof(region) : 2 * capacity_;
        void* memory = ::mmap(nullptr, capacity * sizeof(region), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        region* regions = static_cast<region*>(memory);
        for (std::size_t i = 0; i < count_; ++i)
            regions[i] = regions_[i];
        if (regions_ != nullptr)
            ::munmap(regions_, capacity_ * sizeof(region));
        regions_ = regions;
        capacity_ = capacity;
        return true;
    }

    mutable std::mutex mutex_;
    region* regions_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
};

constinit region_registry registry;

// The address space a bottom-up region that cannot follow the last one leaves free above itself:
// modest with 32-bit addresses, where a larger span would push regions far down (and often
// find no gap that large above the program).
constexpr std::size_t growth_headroom = std::size_t(1) << (sizeof(void*) == 4 ? 24 : 30);

// Where the next bottom-up region should start (0: nowhere yet). A race between two threads
// only costs a placement, so relaxed accesses do.
constinit std::atomic<std::uintptr_t> next_bottom_up{0};

void* map_anywhere(std::size_t length) noexcept {
    void* memory =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory != MAP_FAILED ? memory : nullptr;
}

// Exactly at `address` if that is free, else null. A kernel that takes the flag for a mere hint
// may map elsewhere; that mapping is given back.
void* map_exactly_at(std::uintptr_t address, std::size_t length) noexcept {
    void* wanted = reinterpret_cast<void*>(address);
    void* memory = ::mmap(wanted, length, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    if (memory != wanted) {
        ::munmap(memory, length);
        return nullptr;
    }
    return memory;
}

// At the bottom of a free span of length + growth_headroom bytes, or null when there is none.
void* map_below_headroom(std::size_t length) noexcept {
    if (length > SIZE_MAX - growth_headroom)
        return nullptr;
    void* span = ::mmap(nullptr, length + growth_headroom, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (span == MAP_FAILED)
        return nullptr;
    void* memory = ::mmap(span, length, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (memory == MAP_FAILED) {
        ::munmap(span, length + growth_headroom);
        return nullptr;
    }
    ::munmap(static_cast<char*>(memory) + length, growth_headroom);
    return memory;
}

void* map_bottom_up(std::size_t length) noexcept {
    const std::uintptr_t next = next_bottom_up.load(std::memory_order_relaxed);
    void* memory = nullptr;
    if (next != 0 && next <= UINTPTR_MAX - length)
        memory = map_exactly_at(next, length);
    if (memory == nullptr)
        memory = map_below_headroom(length);
    if (memory == nullptr)
        memory = map_anywhere(length);
    if (memory != nullptr)
        next_bottom_up.store(reinterpret_cast<std::uintptr_t>(memory) + length,
                             std::memory_order_relaxed);
    return memory;
}

}  // namespace

void detail::native::get_system_info(system_info& info) noexcept {
    info.page_size = static_cast<std::uint32_t>(page_bytes());
    info.allocation_granularity = allocation_granularity;
}

std::uint32_t detail::native::get_tick_count() noexcept {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

void* detail::native::allocate_region(std::size_t length, bool top_down) noexcept {
    const std::size_t page_mask = page_bytes() - 1;
    if (length > SIZE_MAX - page_mask) {
        set_last_error(error_not_enough_memory);
        return nullptr;
    }
    length = (length + page_mask) & ~page_mask;
    void* memory = top_down ? map_anywhere(length) : map_bottom_up(length);
    if (memory == nullptr) {
        set_last_error(error_not_enough_memory);
        return nullptr;
    }
    if (!registry.add(reinterpret_cast<std::uintptr_t>(memory), length)) {
        ::munmap(memory, length);
        set_last_error(error_not_enough_memory);
        return nullptr;
    }
    return memory;
}

bool detail::native::query_region(const void* address, memory_basic_information& info) noexcept {
    const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(address) & ~(page_bytes() - 1);
    bool found = false;
    const region holder = registry.find(page, found);
    info.base_address = reinterpret_cast<void*>(page);
    if (found) {
        info.allocation_base = reinterpret_cast<void*>(holder.base);
        info.region_size = holder.base + holder.length - page;
        info.state = mem_commit;
    } else {
        info.allocation_base = nullptr;
        info.region_size = holder.length != 0 ? holder.base - page : page_bytes();
        info.state = mem_free;
    }
    return true;
}

bool detail::native::release_region(void* address) noexcept {
    const std::size_t length = registry.remove(reinterpret_cast<std::uintptr_t>(address));
    if (length == 0) {
        set_last_error(error_invalid_address);
        return false;
    }
    ::munmap(address, length);
    // The last bottom-up region given back (a trimmed tail): the next one may take its place.
    std::uintptr_t end = reinterpret_cast<std::uintptr_t>(address) + length;
    next_bottom_up.compare_exchange_strong(end, reinterpret_cast<std::uintptr_t>(address),
                                           std::memory_order_relaxed);
    return true;
}

std::uint32_t sleep_ex(std::uint32_t milliseconds, bool /*alertable*/) noexcept {
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
    return 0;
}

}  // namespace veltra::platform
