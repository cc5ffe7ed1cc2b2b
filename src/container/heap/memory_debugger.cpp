// The descriptions of the heap's blocks to Memcheck (under Valgrind) and to AddressSanitizer
// (sanitizer builds); see memory_debugger.hpp.
#include "container/heap/detail/memory_debugger.hpp"

#include "container/heap/detail/state.hpp"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif

#ifdef VELTRA_HEAP_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace veltra::container::detail {
namespace {

// The header word below a block and the one above its usable size belong to the heap: they
// are the block's red zones in Memcheck's descriptions ("0 bytes after a block of size n").
constexpr std::size_t red_zone = word_bytes;

// Memcheck's client requests. They are header-only, and a build on a machine without Valgrind's
// headers goes without them: the requests are then the no-ops they are natively, and the heap
// never finds itself under Memcheck.
#if __has_include(<valgrind/memcheck.h>)
bool running_under_memcheck() noexcept {
    // Memcheck's own requests answer -1 under Memcheck only: under Valgrind's other tools
    // (callgrind measuring the heap, say) the heap runs as it does natively.
    return RUNNING_ON_VALGRIND != 0 &&
           static_cast<long>(VALGRIND_MAKE_MEM_DEFINED(&memcheck_on, sizeof memcheck_on)) == -1;
}
void enable_reporting() noexcept {
    VALGRIND_ENABLE_ERROR_REPORTING;
}
void disable_reporting() noexcept {
    VALGRIND_DISABLE_ERROR_REPORTING;
}
void make_defined(const void* start, std::size_t length) noexcept {
    VALGRIND_MAKE_MEM_DEFINED(start, length);
}
void make_no_access(const void* start, std::size_t length) noexcept {
    VALGRIND_MAKE_MEM_NOACCESS(start, length);
}
void malloc_like(void* block, std::size_t usable) noexcept {
    VALGRIND_MALLOCLIKE_BLOCK(block, usable, red_zone, 0);
}
void free_like(void* block) noexcept {
    VALGRIND_FREELIKE_BLOCK(block, red_zone);
}
void resize_in_place(void* block, std::size_t old_usable, std::size_t usable) noexcept {
    VALGRIND_RESIZEINPLACE_BLOCK(block, old_usable, usable, red_zone);
}
#else
bool running_under_memcheck() noexcept {
    return false;
}
void enable_reporting() noexcept {}
void disable_reporting() noexcept {}
void make_defined(const void*, std::size_t) noexcept {}
void make_no_access(const void*, std::size_t) noexcept {}
void malloc_like(void*, std::size_t) noexcept {}
void free_like(void*) noexcept {}
void resize_in_place(void*, std::size_t, std::size_t) noexcept {}
#endif

// Client requests whose own complaints (a free of something that is no block) must reach the
// user are made with reporting on for a moment; the heap's work around them keeps it off.
class reporting_on {
  public:
    reporting_on() noexcept { enable_reporting(); }
    ~reporting_on() { disable_reporting(); }
    reporting_on(const reporting_on&) = delete;
    reporting_on& operator=(const reporting_on&) = delete;
};

void poison(void* start, std::size_t length) noexcept {
#ifdef VELTRA_HEAP_POISONING
    __asan_poison_memory_region(start, length);
#else
    static_cast<void>(start);
    static_cast<void>(length);
#endif
}

void unpoison(void* start, std::size_t length) noexcept {
#ifdef VELTRA_HEAP_POISONING
    __asan_unpoison_memory_region(start, length);
#else
    static_cast<void>(start);
    static_cast<void>(length);
#endif
}

void* link_of(void* block) noexcept {
    return *static_cast<void**>(block);
}

// Only a block that reads in use is poisoned: anything else ends the process in the heap's own
// check, which the poisoning must not overtake.
bool reads_in_use(const void* block) noexcept {
    const chunk* p = chunk_of(block);
    return ok_address(p) && counts_in_use(p);
}

}  // namespace

// Before any code of the process can reach the heap (ahead of the library's other
// initialisers).
bool memcheck_on = false;
[[gnu::constructor(101)]] static void detect_memcheck() {
    memcheck_on = running_under_memcheck();
    // The heap's record points at free chunks, and a chunk starts inside the last word of the
    // block below it: the leak check would take those pointers for pointers into that block,
    // and call a leaked block "possibly lost". They are the heap's own memory, read only
    // inside its entry points, and no-access to Memcheck like the rest of it.
    if (memcheck_on) {
        make_no_access(&heap.victim_chunk, sizeof heap.victim_chunk);
        make_no_access(&heap.top_chunk, sizeof heap.top_chunk);
        make_no_access(heap.small_bin_heads, sizeof heap.small_bin_heads);
        make_no_access(heap.tree_bin_roots, sizeof heap.tree_bin_roots);
    }
}

void quiet_begin() noexcept {
    disable_reporting();
}

void quiet_end() noexcept {
    enable_reporting();
}

void describe_handed_out(void* block) noexcept {
    const std::size_t usable = usable_size(chunk_of(block));
    unpoison(block, usable);
    if (memcheck_on) {
        reporting_on loud;
        malloc_like(block, usable);
    }
}

void describe_given_back(void* block) noexcept {
    if (reads_in_use(block))
        poison(block, usable_size(chunk_of(block)));
    if (memcheck_on) {
        reporting_on loud;
        free_like(block);
    }
}

void describe_resized(void* block, std::size_t old_usable) noexcept {
    const std::size_t usable = usable_size(chunk_of(block));
    if (usable == old_usable)
        return;
    if (usable > old_usable)
        unpoison(block, usable);
    else
        poison(static_cast<char*>(block) + usable, old_usable - usable);
    if (memcheck_on) {
        reporting_on loud;
        resize_in_place(block, old_usable, usable);
    }
}

// A backward expansion: the block now starts lower and the old contents lie inside it, where
// they were. Memcheck has no request that moves a block's start, so the old block is freed and
// the new one allocated; the old contents then count as initialised.
void describe_moved(void* old_block, std::size_t old_usable, void* block) noexcept {
    const std::size_t usable = usable_size(chunk_of(block));
    unpoison(block, usable);
    if (memcheck_on) {
        reporting_on loud;
        free_like(old_block);
        malloc_like(block, usable);
        make_defined(old_block, old_usable);
    }
}

// The heap has written each block's link already: it stays defined.
void describe_chain_handed_out(void* first, std::size_t count) noexcept {
    void* block = first;
    for (std::size_t k = 0; k < count; ++k) {
        describe_handed_out(block);
        make_defined(block, sizeof(void*));
        block = link_of(block);
    }
}

void describe_chain_given_back(void* first) noexcept {
    for (void* block = first; block != nullptr;) {
        // The heap stops at a block that is not in use; its link is no link.
        void* next = reads_in_use(block) ? link_of(block) : nullptr;
        describe_given_back(block);
        block = next;
    }
}

void describe_obtained(void* region, std::size_t length) noexcept {
    poison(region, length);
    make_no_access(region, length);
}

void describe_released(void* region, std::size_t length) noexcept {
    unpoison(region, length);
}

void check_user_write(void* address, std::size_t size) noexcept {
#ifdef VELTRA_HEAP_POISONING
    if (void* bad = __asan_region_is_poisoned(address, size))
        __asan_report_error(__builtin_return_address(0), __builtin_frame_address(0),
                            __builtin_frame_address(0), bad, 1, size);
#else
    static_cast<void>(address);
    static_cast<void>(size);
#endif
}

}  // namespace veltra::container::detail
