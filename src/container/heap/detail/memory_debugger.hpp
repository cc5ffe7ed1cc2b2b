// Telling memory debuggers where the heap's blocks are.
//
// The heap's memory comes straight from the kernel, so Memcheck and AddressSanitizer, which
// know only the C library's allocator, would see it as one plain mapping. The entry points
// therefore describe every block they hand out, take back, grow, shrink or move, and every
// region obtained from the system starts out as the heap's own memory: no access for the user
// until a block of it is handed out. Headers, free chunks, links, footers, segment records and
// the space behind a block's usable size stay no-access, so a user's access to them is
// reported.
//
// Memcheck (release libraries, switched on at load when running under Memcheck): blocks are
// malloc-like blocks of their usable size. The heap's own code reads and writes the no-access
// memory; each entry point runs it inside a debugger_scope, which turns Memcheck's error
// reporting off for the thread. Memcheck takes values loaded from no-access memory as defined
// and leaves its shadow alone on such a store, so nothing of that work leaks into reports on
// user code. The descriptions themselves are made with reporting on, so a bad free is still
// reported. Without Memcheck, malloc and free (with_debugger) pay one test of a flag read at
// load, the other entry points up to three.
//
// AddressSanitizer (sanitizer builds, VELTRA_HEAP_POISONING): the same regions are poisoned
// and unpoisoned in the shadow; the heap's sources are compiled without ASan's checks, so only
// user code is checked against it.
#ifndef VELTRA_CONTAINER_HEAP_DETAIL_MEMORY_DEBUGGER_HPP
#define VELTRA_CONTAINER_HEAP_DETAIL_MEMORY_DEBUGGER_HPP

#include <cstddef>

#include "container/heap/detail/layout.hpp"

namespace veltra::container::detail {

// True when the process runs under Valgrind's Memcheck; found out once, at load.
extern bool memcheck_on;

#ifdef VELTRA_HEAP_POISONING
inline constexpr bool heap_poisoning = true;
#else
inline constexpr bool heap_poisoning = false;
#endif

// The descriptions, out of line: they run only under a memory debugger.
void describe_handed_out(void* block) noexcept;
void describe_given_back(void* block) noexcept;
void describe_resized(void* block, std::size_t old_usable) noexcept;
void describe_moved(void* old_block, std::size_t old_usable, void* block) noexcept;
void describe_chain_handed_out(void* first, std::size_t count) noexcept;
void describe_chain_given_back(void* first) noexcept;
void describe_obtained(void* region, std::size_t length) noexcept;
void describe_released(void* region, std::size_t length) noexcept;
void check_user_write(void* address, std::size_t size) noexcept;
void quiet_begin() noexcept;
void quiet_end() noexcept;

// One entry point's work on the heap: Memcheck's reports are off for the thread while it
// lives, and its methods describe the blocks that the entry point hands out or takes back.
class debugger_scope {
  public:
    debugger_scope() noexcept : on_(heap_poisoning || memcheck_on) {
        if (!heap_poisoning && on_) [[unlikely]]
            quiet_begin();
    }
    ~debugger_scope() {
        if (!heap_poisoning && on_) [[unlikely]]
            quiet_end();
    }
    debugger_scope(const debugger_scope&) = delete;
    debugger_scope& operator=(const debugger_scope&) = delete;

    // A block is handed out (null: nothing).
    void handed_out(void* block) const noexcept {
        if (on_ && block != nullptr) [[unlikely]]
            describe_handed_out(block);
    }
    // A block is about to be given back (null: nothing); its usable size is read now.
    void given_back(void* block) const noexcept {
        if (on_ && block != nullptr) [[unlikely]]
            describe_given_back(block);
    }
    // The usable size of a block that an entry point may resize, to be passed to resized or
    // moved (0 when no debugger is on).
    std::size_t usable(const void* block) const noexcept {
        return on_ && block != nullptr ? usable_size(chunk_of(block)) : 0;
    }
    // The block grew or shrank in place.
    void resized(void* block, std::size_t old_usable) const noexcept {
        if (on_) [[unlikely]]
            describe_resized(block, old_usable);
    }
    // `old_block` is now `block` (the same, or one that starts lower: its contents stay put).
    void expanded(void* old_block, std::size_t old_usable, void* block) const noexcept {
        if (on_) [[unlikely]] {
            if (block == old_block)
                describe_resized(block, old_usable);
            else
                describe_moved(old_block, old_usable, block);
        }
    }
    // `count` blocks from `first` on, linked through their first words, are handed out.
    void chain_handed_out(void* first, std::size_t count) const noexcept {
        if (on_) [[unlikely]]
            describe_chain_handed_out(first, count);
    }
    // The blocks of a null-terminated chain from `first` on are about to be given back.
    void chain_given_back(void* first) const noexcept {
        if (on_) [[unlikely]]
            describe_chain_given_back(first);
    }

  private:
    bool on_;
};

// What the work of an entry point gets when no debugger is on: nothing to describe.
struct no_debugger {
    void handed_out(void*) const noexcept {}
    void given_back(void*) const noexcept {}
};

template <class Work>
[[gnu::noinline, gnu::cold]] auto run_described(Work work) noexcept {
    debugger_scope debug;
    return work(debug);
}

// Runs an entry point's work, given as a callable on its scope, for the hottest entry points:
// without a debugger the work is compiled with no_debugger, which leaves it as it would be
// without any of this, behind one test of the flag.
template <class Work>
[[gnu::always_inline]] inline auto with_debugger(Work work) noexcept {
    if (heap_poisoning || memcheck_on) [[unlikely]]
        return run_described(work);
    return work(no_debugger{});
}

// A region just obtained from the system is the heap's own memory.
inline void region_obtained(void* region, std::size_t length) noexcept {
    if (heap_poisoning || memcheck_on) [[unlikely]]
        describe_obtained(region, length);
}

// The lock functions write a word of a block for the user, in code that ASan does not check:
// it checks that word here instead. (Memcheck sees the access itself.)
inline void user_write(void* address, std::size_t size) noexcept {
    if (heap_poisoning)
        check_user_write(address, size);
}

// A region given back to the system: whatever is mapped there later is none of the heap's.
// (Memcheck learns that from the unmapping itself; ASan's shadow keeps what it was told.)
inline void region_released(void* region, std::size_t length) noexcept {
    if (heap_poisoning)
        describe_released(region, length);
}

}  // namespace veltra::container::detail

#endif  // VELTRA_CONTAINER_HEAP_DETAIL_MEMORY_DEBUGGER_HPP
