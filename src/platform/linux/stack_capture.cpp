// Capturing the calling thread's return addresses (RtlCaptureStackBackTrace), on Linux; a
// signal handler's frame is crossed. The walk reads each frame's rule from the unwind tables
// every module carries, so it needs no frame pointers and crosses modules built without them;
// the rules it reads are kept in a process-wide cache, so that a stack seen before is walked
// without reading any table. A frame the cached walk
// does not follow (a signal frame, one without table entry) hands the whole capture to the
// compiler's unwinder, which yields the same frames for every stack the cached walk follows.
//
// The cache: a fixed table of slots indexed by a hash of the return address, each a small
// sequence lock (odd while written) over the rule's fields, so that readers never wait and a
// writer that finds its slot busy just does not store. Threads: any number may read and write
// at once; a reader retries nothing, a torn read is a miss. Modules: a rule is tagged with the
// loader's count of unloads when the capture that read it began, and is used only by captures
// that began at the same count, so a rule read for a module unloaded since is never applied to
// what is mapped at its address now. Signal handlers: the cache takes no lock and allocates
// nothing; a handler that interrupts a writer of its own thread sees the slot odd and misses.
// The capture is as signal-safe as the loader's dl_iterate_phdr, which both walks call and
// which takes the loader's lock: safe unless the handler interrupted dlopen or dlclose.
// Fork: the child inherits the cache with the modules it describes; a slot left odd by a
// thread that was writing it stays a miss in the child.
#include <link.h>
#include <unwind.h>

#include <atomic>
#include <cstdint>

#include "platform/detail/native.hpp"
#include "platform/detail/stack_walk.hpp"
#include "platform/detail/unwind_tables.hpp"

namespace veltra::platform {
namespace detail {
namespace {

// Rules cached: a few thousand return addresses cover the stacks of a large program; one that
// outgrows it only reads tables more often.
constexpr unsigned rule_cache_bits = 12;
constexpr std::size_t rule_cache_slots = std::size_t{1} << rule_cache_bits;

struct cached_rule {
    std::atomic<std::uint32_t> sequence;  // odd while a writer fills the slot
    std::atomic<std::uint32_t> unloads;   // the loader's unload count the rule was read at
    std::atomic<std::uintptr_t> return_address;
    std::atomic<std::uint32_t> shape;  // caller_rule's kind and flags, packed by pack_shape
    std::atomic<std::int32_t> cfa_offset;
    std::atomic<std::int32_t> return_address_offset;
    std::atomic<std::int32_t> frame_pointer_offset;
};

constinit cached_rule rule_cache[rule_cache_slots]{};

std::size_t slot_of(std::uintptr_t return_address) {
    // Fibonacci hashing: return addresses are close together, their high bits spread them.
    constexpr std::uintptr_t multiplier =
        sizeof(std::uintptr_t) == 8 ? std::uintptr_t(0x9E3779B97F4A7C15ull) : 0x9E3779B9u;
    return (return_address * multiplier) >> (8 * sizeof(std::uintptr_t) - rule_cache_bits);
}

// The rule's three kinds, a byte each.
std::uint32_t pack_shape(const caller_rule& rule) {
    return static_cast<std::uint32_t>(rule.what) | static_cast<std::uint32_t>(rule.cfa) << 8 |
           static_cast<std::uint32_t>(rule.frame_pointer) << 16;
}

// The fields are read with acquire and written with release ordering, which costs nothing on
// x86 and needs no fence: a reader that sees any field a writer stored also sees the odd
// sequence the writer stored before it, and the sequence it reads last then differs from the
// one it read first.
bool cached(std::uintptr_t return_address, std::uint32_t unloads, caller_rule& rule) {
    constexpr auto acquire = std::memory_order_acquire;
    const cached_rule& slot = rule_cache[slot_of(return_address)];
    const std::uint32_t sequence = slot.sequence.load(acquire);
    if ((sequence & 1) != 0 || slot.return_address.load(acquire) != return_address ||
        slot.unloads.load(acquire) != unloads)
        return false;
    const std::uint32_t shape = slot.shape.load(acquire);
    rule.what = static_cast<caller_rule::kind>(shape & 0xFF);
    rule.cfa = static_cast<caller_rule::cfa_rule>(shape >> 8 & 0xFF);
    rule.frame_pointer = static_cast<caller_rule::frame_pointer_rule>(shape >> 16 & 0xFF);
    rule.cfa_offset = slot.cfa_offset.load(acquire);
    rule.return_address_offset = slot.return_address_offset.load(acquire);
    rule.frame_pointer_offset = slot.frame_pointer_offset.load(acquire);
    return slot.sequence.load(std::memory_order_relaxed) == sequence;
}

void cache(std::uintptr_t return_address, std::uint32_t unloads, const caller_rule& rule) {
    constexpr auto release = std::memory_order_release;
    cached_rule& slot = rule_cache[slot_of(return_address)];
    std::uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
    if ((sequence & 1) != 0 ||
        !slot.sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_relaxed))
        return;  // another writer has it: this rule is read again next time
    slot.unloads.store(unloads, release);
    slot.return_address.store(return_address, release);
    slot.shape.store(pack_shape(rule), release);
    slot.cfa_offset.store(rule.cfa_offset, release);
    slot.return_address_offset.store(rule.return_address_offset, release);
    slot.frame_pointer_offset.store(rule.frame_pointer_offset, release);
    slot.sequence.store(sequence + 2, release);
}

int read_unload_count(dl_phdr_info* info, std::size_t, void* argument) {
    *static_cast<std::uint32_t*>(argument) = static_cast<std::uint32_t>(info->dlpi_subs);
    return 1;  // the count is the same in every module's record
}

// The loader's count of unloaded modules; it wraps after 2^32 unloads, long after any rule
// tagged with an earlier value has been replaced.
std::uint32_t unload_count() {
    std::uint32_t count = 0;
    ::dl_iterate_phdr(read_unload_count, &count);
    return count;
}

std::uintptr_t read_word(std::uintptr_t address) {
    return *reinterpret_cast<const std::uintptr_t*>(address);
}

struct capture_request {
    std::uint64_t frames_to_skip;
    std::uint32_t frames_to_capture;
    void** back_trace;
    std::uint32_t captured;
};

_Unwind_Reason_Code record_frame(_Unwind_Context* context, void* argument) {
    capture_request& request = *static_cast<capture_request*>(argument);
    const _Unwind_Ptr return_address = _Unwind_GetIP(context);
    if (return_address == 0)  // the outermost frame has no caller
        return _URC_END_OF_STACK;
    if (request.frames_to_skip > 0) {
        --request.frames_to_skip;
        return _URC_NO_REASON;
    }
    request.back_trace[request.captured++] = reinterpret_cast<void*>(return_address);
    return request.captured == request.frames_to_capture ? _URC_END_OF_STACK : _URC_NO_REASON;
}

}  // namespace

// Kept out of line, with a frame pointer (which __builtin_frame_address asks for): the walk
// starts in its caller, from this frame's return address, its canonical frame address (the
// caller's stack pointer) and the caller's frame pointer saved at this frame's base.
__attribute__((noinline)) int walk_with_unwind_tables(std::uint64_t frames_to_skip,
                                                      std::uint32_t frames_to_capture,
                                                      void** back_trace) noexcept {
    auto instruction = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    auto stack_pointer = reinterpret_cast<std::uintptr_t>(__builtin_dwarf_cfa());
    std::uintptr_t frame_pointer =
        read_word(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    const std::uint32_t unloads = unload_count();
    std::uint32_t captured = 0;
    while (captured < frames_to_capture && instruction != 0) {
        if (frames_to_skip > 0)
            --frames_to_skip;
        else
            back_trace[captured++] = reinterpret_cast<void*>(instruction);
        if (captured == frames_to_capture)
            break;
        caller_rule rule;
        if (!cached(instruction, unloads, rule)) [[unlikely]] {
            rule = find_caller_rule(instruction);
            cache(instruction, unloads, rule);
        }
        if (rule.what == caller_rule::kind::outermost)
            break;
        if (rule.what != caller_rule::kind::step)
            return -1;
        std::uintptr_t cfa = 0;
        switch (rule.cfa) {
            case caller_rule::cfa_rule::stack_pointer_plus_offset:
                cfa = stack_pointer + rule.cfa_offset;
                break;
            case caller_rule::cfa_rule::frame_pointer_plus_offset:
                cfa = frame_pointer + rule.cfa_offset;
                break;
            case caller_rule::cfa_rule::word_at_frame_pointer_plus_offset:
                cfa = read_word(frame_pointer + rule.cfa_offset);
                break;
        }
        // A caller's frame lies above its callee's, word-aligned: anything else means the
        // stack is not what the tables describe, and the compiler's unwinder is left to judge.
        if (cfa <= stack_pointer || cfa % sizeof(std::uintptr_t) != 0) [[unlikely]]
            return -1;
        instruction = read_word(cfa + rule.return_address_offset);
        switch (rule.frame_pointer) {
            case caller_rule::frame_pointer_rule::unchanged:
                break;
            case caller_rule::frame_pointer_rule::word_at_cfa_plus_offset:
                frame_pointer = read_word(cfa + rule.frame_pointer_offset);
                break;
            case caller_rule::frame_pointer_rule::word_at_frame_pointer_plus_offset:
                frame_pointer = read_word(frame_pointer + rule.frame_pointer_offset);
                break;
        }
        stack_pointer = cfa;
    }
    return static_cast<int>(captured);
}

// Kept out of line: the unwinder's first frame is this function's own, which is skipped.
__attribute__((noinline)) std::uint32_t walk_with_compiler_unwinder(std::uint64_t frames_to_skip,
                                                                    std::uint32_t frames_to_capture,
                                                                    void** back_trace) noexcept {
    capture_request request{frames_to_skip + 1, frames_to_capture, back_trace, 0};
    if (request.frames_to_capture > 0)
        _Unwind_Backtrace(record_frame, &request);
    return request.captured;
}

}  // namespace detail

// Kept out of line and not a sibling call: its own frame is one that the caller counts.
[[gnu::noinline, VELTRA_KEEPS_ITS_FRAME]] std::uint32_t detail::native::capture_return_addresses(
    std::uint64_t frames_to_skip, std::uint32_t frames_to_capture, void** back_trace) noexcept {
    const std::uint64_t skip = frames_to_skip + 1;
    const int walked = walk_with_unwind_tables(skip, frames_to_capture, back_trace);
    return walked >= 0 ? static_cast<std::uint32_t>(walked)
                       : walk_with_compiler_unwinder(skip, frames_to_capture, back_trace);
}

}  // namespace veltra::platform
