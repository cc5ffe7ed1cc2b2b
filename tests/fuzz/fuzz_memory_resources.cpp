// Fuzz target for the memory resources: the input picks a resource (the monotonic buffer
// resource without or with an initial size or a buffer of the caller's, the unsynchronized or
// the synchronized pool resource with options from the input) over a checking upstream, then a
// sequence of allocations, deallocations, releases, upstream failures and queries with sizes and
// alignments from the input. Checked: every block lies inside storage the resource holds (from
// upstream or the caller's buffer), is aligned, overlaps no other live block and keeps its
// contents; upstream sees only alignment 8 and gets every block back with the size it gave;
// after release() and destruction the resource holds nothing of upstream's.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "veltra/container/pmr/memory_resource.hpp"
#include "veltra/container/pmr/monotonic_buffer_resource.hpp"
#include "veltra/container/pmr/pool_options.hpp"
#include "veltra/container/pmr/synchronized_pool_resource.hpp"
#include "veltra/container/pmr/unsynchronized_pool_resource.hpp"

namespace {

using namespace veltra::container::pmr;

// Aborting rather than throwing matters: a failed check can sit in a destructor or in a callback
// from the resource, and libFuzzer keeps the input of an aborted run as a crash.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "memory-resource fuzz check failed: %s\n", what);
    std::abort();
}
void check(bool condition, const char* what) {
    if (!condition)
        fail(what);
}

std::uintptr_t address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// Storage from the global operator, recorded by address; a request can be made to fail. Larger
// requests than the sanitizer's allocator takes count as exhaustion.
class checking_upstream final : public memory_resource {
  public:
    ~checking_upstream() override { check(blocks_.empty(), "upstream storage never given back"); }

    // Lets that many requests through and fails the one after, once. With 2, the counter goes 2,
    // 1, 0 over two served requests and the third throws. The failure stays armed across steps
    // until a request meets it or a new call replaces it.
    void fail_after(unsigned requests) { failures_armed_ = true, requests_left_ = requests; }
    std::size_t block_count() const { return blocks_.size(); }
    // Whether [p, p + bytes) lies inside one block handed out.
    bool holds(const void* p, std::size_t bytes) const {
        // The only candidate is the last block starting at or before p. upper_bound gives the
        // first block starting after p, so its predecessor is that block; when there is no
        // predecessor, p lies below all of them.
        auto after = blocks_.upper_bound(address(p));
        if (after == blocks_.begin())
            return false;
        const auto& [start, size] = *std::prev(after);
        // Compares by subtraction, because p + bytes could wrap for a huge size. For a block of
        // 100 bytes and p at offset 90, 10 bytes fit and 11 do not; 0 bytes at offset 100 still
        // count as inside.
        return address(p) - start <= size && bytes <= size - (address(p) - start);
    }

  protected:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        check(alignment == 8, "upstream asked for an alignment other than 8");
        // The counter moves only while a failure is armed. The failing request wraps it below
        // zero, which does no harm since the failure is disarmed at once and fail_after sets a new
        // count.
        if (failures_armed_ && requests_left_-- == 0) {
            failures_armed_ = false;
            throw std::bad_alloc();
        }
        if (bytes > most_bytes)
            throw std::bad_alloc();
        void* const block = ::operator new(bytes);
        blocks_.emplace(address(block), bytes);
        return block;
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        check(alignment == 8, "upstream given back a block with an alignment other than 8");
        // Looks for the exact start address, so a pointer into the middle of a block is refused.
        // Since the entry is erased below, giving the same block back twice fails here too.
        const auto at = blocks_.find(address(p));
        check(at != blocks_.end(), "upstream given back a block it never handed out");
        check(at->second == bytes, "upstream given back a block with another size");
        blocks_.erase(at);
        ::operator delete(p);
    }
    bool do_is_equal(const memory_resource& other) const noexcept override {
        return this == &other;
    }

  private:
    static constexpr std::size_t most_bytes = std::size_t{1} << 28;
    // Start address to size of each block not yet given back.
    std::map<std::uintptr_t, std::size_t> blocks_;
    bool failures_armed_ = false;
    unsigned requests_left_ = 0;
};

// Byte i of a block with tag t is (t + i) mod 256; the first and last checked_span bytes are
// written and checked.
constexpr std::size_t checked_span = 128;
// Bounds the work per step, as each live block is checked after each step and compared with each
// new block. run() takes only deallocations once the list is this long, and a step adds at most
// one block.
constexpr std::size_t most_live_blocks = 64;

// Size and alignment are kept as requested, because deallocate must be given the same values as
// allocate.
struct live_block {
    unsigned char* data;
    std::size_t bytes;
    std::size_t alignment;
    unsigned char tag;
};

template <class visit>
void for_checked_bytes(const live_block& b, visit v) {
    const std::size_t head = b.bytes < checked_span ? b.bytes : checked_span;
    // Index where the second loop starts, chosen so that no byte is visited twice. 1000 bytes give
    // 0 to 127 and 872 to 999; 200 bytes give 0 to 127 and 128 to 199, so all of them; 50 bytes
    // are covered by the first loop and leave the second empty.
    const std::size_t tail = b.bytes - head > checked_span ? b.bytes - checked_span : head;
    for (std::size_t i = 0; i < head; ++i)
        v(i);
    for (std::size_t i = tail; i < b.bytes; ++i)
        v(i);
}

// The order matters: run() casts a number from 0 to 4 to this type, so a new kind needs that range
// widened.
enum class kind { monotonic, monotonic_sized, monotonic_buffered, unsynchronized, synchronized };

class resource_session {
  public:
    explicit resource_session(FuzzedDataProvider& input) : input_(input) {}

    void run() {
        kind_ = static_cast<kind>(input_.ConsumeIntegralInRange<int>(0, 4));
        make_resource();
        // Each pass consumes at least one byte of input, so the loop ends. A step that runs out of
        // input midway still completes, with the lowest value of each range it asks for.
        while (input_.remaining_bytes() > 0) {
            if (live_.size() >= most_live_blocks)
                step_deallocate();
            else
                step();
            for (const live_block& b : live_)
                check(intact(b), "a live block's contents changed");
        }
        // Blocks still in live_ are deliberately not deallocated first: the resource has to return
        // their storage by itself. From here on their pointers must not be read.
        resource_.reset();
        check(upstream_.block_count() == 0, "the destroyed resource kept upstream storage");
    }

  private:
    std::size_t pick(std::size_t low, std::size_t high) {
        return input_.ConsumeIntegralInRange<std::size_t>(low, high);
    }
    // One byte weights the size classes: 140 of 256 values give a small request, 80 a medium one,
    // 30 a large one, and the last 6 a size within 64 of SIZE_MAX, where rounding up or adding a
    // header would wrap to a small number.
    std::size_t request_size() {
        const std::uint8_t k = input_.ConsumeIntegral<std::uint8_t>();
        if (k < 140)
            return pick(0, 64);
        if (k < 220)
            return pick(65, 4200);
        if (k < 250)
            return pick(4201, 100000);
        return SIZE_MAX - pick(0, 64);
    }
    // About nine in ten requests use an alignment from 1 to 8; the rest use 16 to 4096, which a
    // monotonic resource is expected to refuse.
    std::size_t alignment() {
        return input_.ConsumeIntegral<std::uint8_t>() < 230 ? std::size_t{1} << pick(0, 3)
                                                            : std::size_t{1} << pick(4, 12);
    }
    bool is_pool() const { return kind_ == kind::unsynchronized || kind_ == kind::synchronized; }

    void make_resource() {
        switch (kind_) {
            case kind::monotonic:
                resource_ = std::make_unique<monotonic_buffer_resource>(&upstream_);
                break;
            case kind::monotonic_sized:
                resource_ = std::make_unique<monotonic_buffer_resource>(
                    input_.ConsumeBool() ? pick(0, 5000) : input_.ConsumeIntegral<std::size_t>(),
                    &upstream_);
                break;
            case kind::monotonic_buffered: {
                // Any length, any start: the caller's buffer need not be aligned.
                buffer_.resize(pick(0, 3000) + 8);
                // The 8 spare bytes make room for the offset. A length of 100 gives a vector of
                // 108 bytes, and at offset 7 the resource gets bytes 7 to 106. The vector must not
                // be resized afterwards, since the resource holds a pointer into it.
                buffer_offset_ = pick(0, 7);
                resource_ = std::make_unique<monotonic_buffer_resource>(
                    buffer_.data() + buffer_offset_, buffer_.size() - 8, &upstream_);
                break;
            }
            // Both pool kinds take limits of any value, 0 and huge ones included; step_query
            // checks that the resource brought them into range.
            default: {
                pool_options options;
                options.chunk_block_limit =
                    input_.ConsumeBool() ? pick(0, 40) : input_.ConsumeIntegral<std::size_t>();
                options.largest_pool_block =
                    input_.ConsumeBool() ? pick(0, 5000) : input_.ConsumeIntegral<std::size_t>();
                if (kind_ == kind::unsynchronized)
                    resource_ = std::make_unique<unsynchronized_pool_resource>(options, &upstream_);
                else
                    resource_ = std::make_unique<synchronized_pool_resource>(options, &upstream_);
                break;
            }
        }
    }

    void step() {
        switch (input_.ConsumeIntegralInRange<int>(0, 6)) {
            case 0:
            case 1:
                return step_allocate();
            case 2:
                return step_deallocate();
            case 3:
                return step_release();
            case 4:
                // If the allocation that follows needs nothing from upstream, the failure stays
                // armed and strikes in a later step.
                upstream_.fail_after(input_.ConsumeIntegralInRange<unsigned>(0, 3));
                return step_allocate();
            case 5:
                return step_query();
            default:
                check(resource_->is_equal(*resource_) && !resource_->is_equal(upstream_),
                      "is_equal: not by identity");
                return;
        }
    }

    bool in_held_storage(const void* p, std::size_t bytes) const {
        if (upstream_.holds(p, bytes))
            return true;
        if (kind_ != kind::monotonic_buffered)
            return false;
        const std::uintptr_t start = address(buffer_.data() + buffer_offset_);
        const std::size_t length = buffer_.size() - 8;
        // The first comparison has to come first: for p below the buffer the unsigned subtraction
        // would wrap.
        return address(p) >= start && address(p) - start <= length &&
               bytes <= length - (address(p) - start);
    }

    void step_allocate() {
        const std::size_t bytes = request_size();
        const std::size_t a = alignment();
        void* p = nullptr;
        try {
            p = resource_->allocate(bytes, a);
        } catch (const std::bad_alloc&) {
            // Refusal is a valid outcome, whether from an armed failure, an oversized request or
            // an alignment not served. The live list is unchanged, and run() then checks that the
            // failed call left the older blocks' contents alone.
            return;
        }
        // The monotonic resource answers a request of 0 bytes without a current buffer with
        // null, asking upstream for nothing.
        if (p == nullptr && bytes == 0 && !is_pool())
            return;
        check(p != nullptr, "allocate returned null");
        check(is_pool() || a <= 8, "monotonic: an alignment above 8 was served");
        // Only 8 is demanded for larger alignments, so a pool may serve a request for 64 with a
        // block aligned to 8.
        check(address(p) % (a < 8 ? a : 8) == 0, "allocate: misaligned block");
        check(in_held_storage(p, bytes), "allocate: block outside the resource's storage");
        // Ranges are half-open, so adjacent blocks pass. The sums cannot wrap, because the new
        // block was just shown to lie inside held storage.
        for (const live_block& b : live_) {
            check(address(p) + bytes <= address(b.data) || address(b.data) + b.bytes <= address(p),
                  "allocate: block overlaps a live block");
        }
        live_block b{static_cast<unsigned char*>(p), bytes, a,
                     input_.ConsumeIntegral<unsigned char>()};
        for_checked_bytes(
            b, [&](std::size_t i) { b.data[i] = static_cast<unsigned char>(b.tag + i); });
        live_.push_back(b);
    }
    void step_deallocate() {
        if (live_.empty())
            return;
        const std::size_t index = pick(0, live_.size() - 1);
        // Copied before the last entry overwrites its slot. Filling the gap that way avoids
        // shifting the list, whose order carries no meaning.
        const live_block b = live_[index];
        live_[index] = live_.back();
        live_.pop_back();
        resource_->deallocate(b.data, b.bytes, b.alignment);
    }
    void step_release() {
        if (kind_ == kind::unsynchronized)
            static_cast<unsynchronized_pool_resource&>(*resource_).release();
        else if (kind_ == kind::synchronized)
            static_cast<synchronized_pool_resource&>(*resource_).release();
        else
            static_cast<monotonic_buffer_resource&>(*resource_).release();
        // Release ended these blocks' lifetime; left in the list, they would be read by the next
        // contents check and deallocated a second time.
        live_.clear();
        // The pool resources keep their pool array; nothing else stays.
        check(upstream_.block_count() <= (is_pool() ? 1u : 0u), "release kept upstream storage");
    }
    void step_query() {
        if (is_pool()) {
            const pool_options options =
                kind_ == kind::unsynchronized
                    ? static_cast<unsynchronized_pool_resource&>(*resource_).options()
                    : static_cast<synchronized_pool_resource&>(*resource_).options();
            check(options.chunk_block_limit >= 1 && options.chunk_block_limit <= 32,
                  "pool: chunk block limit outside 1 to 32");
            // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 24 &
            // 23 is 16 and fails.
            check(options.largest_pool_block >= 8 && options.largest_pool_block <= 4096 &&
                      (options.largest_pool_block & (options.largest_pool_block - 1)) == 0,
                  "pool: largest pool block not a power of two from 8 to 4096");
            return;
        }
        // Allocating exactly the remaining storage at an alignment needs no new buffer.
        auto& monotonic = static_cast<monotonic_buffer_resource&>(*resource_);
        const std::size_t a = std::size_t{1} << pick(0, 3);
        const std::size_t remaining = monotonic.remaining_storage(a);
        if (remaining == 0)
            return;
        const std::size_t upstream_blocks = upstream_.block_count();
        // Not guarded against bad_alloc, unlike step_allocate: storage the resource reports as
        // remaining has to be served without upstream, even while a failure is armed.
        void* const p = monotonic.allocate(remaining, a);
        check(upstream_.block_count() == upstream_blocks, "remaining storage needed a new buffer");
        check(in_held_storage(p, remaining), "remaining storage outside the current buffer");
        // Asked at alignment 1, so that no leftover byte is hidden as padding.
        check(monotonic.remaining_storage(1) == 0, "remaining storage left something over");
        live_block b{static_cast<unsigned char*>(p), remaining, a,
                     input_.ConsumeIntegral<unsigned char>()};
        for_checked_bytes(
            b, [&](std::size_t i) { b.data[i] = static_cast<unsigned char>(b.tag + i); });
        live_.push_back(b);
    }

    static bool intact(const live_block& b) {
        bool good = true;
        for_checked_bytes(b, [&](std::size_t i) {
            // The cast repeats the wrap of the write: tag 250 at index 10 is stored as 4, and
            // uncast the sum would be 260 and never match.
            good = good && b.data[i] == static_cast<unsigned char>(b.tag + i);
        });
        return good;
    }

    FuzzedDataProvider& input_;
    kind kind_ = kind::monotonic;
    // Declared before resource_, as is buffer_, so both outlive it: members are destroyed in
    // reverse order, and the resource gives its blocks back to upstream on destruction.
    checking_upstream upstream_;
    std::vector<unsigned char> buffer_;
    std::size_t buffer_offset_ = 0;
    std::unique_ptr<memory_resource> resource_;
    std::vector<live_block> live_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // A new session for each input, so no resource, block or armed failure carries over from one
    // input to the next.
    resource_session(input).run();
    return 0;
}
