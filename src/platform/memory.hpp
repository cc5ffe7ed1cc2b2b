// System information, tick count, memory regions and the back-off sleep (GetSystemInfo,
// GetTickCount, VirtualAlloc, VirtualQuery, VirtualFree, SleepEx).
//
// A query answers with the allocation base of the region holding an address, and a region can
// only be released whole, by its base: a tail inside one region cannot be released, two adjacent
// regions are two regions. virtual_alloc, virtual_query and virtual_free may take a lock: they
// are not signal-safe.
#ifndef VELTRA_PLATFORM_MEMORY_HPP
#define VELTRA_PLATFORM_MEMORY_HPP

#include <cstddef>
#include <cstdint>

#include "platform/api.hpp"

namespace veltra::platform {

// Only the fields the libraries rely on. The page size is the system's; the allocation
// granularity is 64 KiB. Both are powers of two. An injected failure reports `result` as both.
struct system_info {
    std::uint32_t page_size;
    std::uint32_t allocation_granularity;
};
VELTRA_PLATFORM_API void get_system_info(system_info& info) noexcept;

// Milliseconds since an unspecified start, wrapping at 2^32. Signal-safe. An injected failure
// returns `result`.
VELTRA_PLATFORM_API std::uint32_t get_tick_count() noexcept;

inline constexpr std::uint32_t mem_commit = 0x1000;
inline constexpr std::uint32_t mem_reserve = 0x2000;
inline constexpr std::uint32_t mem_release = 0x8000;
inline constexpr std::uint32_t mem_free = 0x10000;
inline constexpr std::uint32_t mem_top_down = 0x100000;
inline constexpr std::uint32_t page_readwrite = 0x04;

// virtual_alloc: with address null, allocation type mem_reserve | mem_commit (optionally
// | mem_top_down: placed at the highest free addresses; without it, bottom-up, at the lowest
// free addresses, so that consecutive regions usually lie end to end) and protection
// page_readwrite, returns a new zeroed, readable and writable region of `length` bytes rounded
// up to whole pages, starting on a page. Null on failure: last error error_not_enough_memory
// when the system has no room, error_invalid_parameter for any other combination of arguments
// or a length of 0.
VELTRA_PLATFORM_API void* virtual_alloc(void* address, std::size_t length,
                                        std::uint32_t allocation_type,
                                        std::uint32_t protect) noexcept;

struct memory_basic_information {
    void* base_address;       // the queried address rounded down to a page
    void* allocation_base;    // where the holding region was obtained; null if none
    std::size_t region_size;  // bytes from base_address with the same state
    std::uint32_t state;      // mem_commit inside a region virtual_alloc handed out
};
// virtual_query: describes the pages at `address`; returns the bytes written into `info`
// (sizeof(memory_basic_information)), or 0 with last error error_invalid_parameter when
// `length` is too small for the record or the address lies beyond those a program can use.
// Inside a region virtual_alloc handed out, the state is mem_commit and the size runs to the
// region's end; free addresses are mem_free with a null allocation base. Other memory (modules,
// stacks, the C heap) is described as the system sees it: callers rely on nothing there but
// that its allocation base is none of their regions.
VELTRA_PLATFORM_API std::size_t virtual_query(const void* address, memory_basic_information& info,
                                              std::size_t length) noexcept;

// virtual_free: with size 0 and free type mem_release, releases the whole region that starts at
// `address`. False with last error error_invalid_address when no region starts there (an address
// inside one, or one released already), error_invalid_parameter for any other size or free
// type.
VELTRA_PLATFORM_API bool virtual_free(void* address, std::size_t size,
                                      std::uint32_t free_type) noexcept;

// sleep_ex: sleeps at least `milliseconds`. The libraries queue no asynchronous procedure
// calls, so the result is 0 whether or not the sleep is `alertable`.
VELTRA_PLATFORM_API std::uint32_t sleep_ex(std::uint32_t milliseconds, bool alertable) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_MEMORY_HPP
