// An upstream resource for the memory-resource tests: it logs every request and release with
// its size and alignment, hands out storage aligned as asked, checks that every release matches
// a request, can be told to fail, and notices calls that overlap in time.
#ifndef VELTRA_CONTAINER_TESTS_PMR_RECORDING_RESOURCE_HPP
#define VELTRA_CONTAINER_TESTS_PMR_RECORDING_RESOURCE_HPP

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <ostream>
#include <vector>

#include "veltra/container/pmr/memory_resource.hpp"

namespace veltra::container::pmr::testing {

// What the recording resource throws when told to fail, so that a test can tell it apart from
// a failure the resource under test detects itself.
struct upstream_failure : std::exception {
    const char* what() const noexcept override { return "upstream failure"; }
};

class recording_resource final : public memory_resource {
  public:
    enum class kind { allocate, deallocate };
    // A call without its block, for comparing with an expected sequence.
    struct request {
        kind what;
        std::size_t bytes;
        std::size_t alignment;
        friend bool operator==(const request&, const request&) = default;
    };
    struct call {
        kind what;
        std::size_t bytes;
        std::size_t alignment;
        void* p;  // the block handed out or given back; null for a failed request
    };

    recording_resource() = default;
    recording_resource(const recording_resource&) = delete;
    recording_resource& operator=(const recording_resource&) = delete;
    // Every block must have been given back by now.
    ~recording_resource() override {
        EXPECT_TRUE(live_.empty()) << live_.size() << " blocks were never given back";
        for (const auto& [p, block] : live_)
            ::operator delete (p, std::align_val_t{block.alignment});
    }

    // The next `times` requests (the next one after `skip` successful ones) throw
    // upstream_failure; they are logged with a null block.
    void fail_next(unsigned times = 1, unsigned skip = 0) {
        const std::lock_guard guard(mutex_);
        fail_after_ = skip;
        fail_times_ = times;
    }

    std::vector<call> calls() const {
        const std::lock_guard guard(mutex_);
        return calls_;
    }
    std::vector<request> requests() const {
        std::vector<request> result;
        for (const call& c : calls())
            result.push_back({c.what, c.bytes, c.alignment});
        return result;
    }
    std::vector<call> allocations() const { return only(kind::allocate); }
    std::vector<call> deallocations() const { return only(kind::deallocate); }
    void clear_calls() {
        const std::lock_guard guard(mutex_);
        calls_.clear();
    }
    std::size_t live_blocks() const {
        const std::lock_guard guard(mutex_);
        return live_.size();
    }
    // Whether two calls ever ran at the same time.
    bool saw_overlapping_calls() const { return overlapped_.load(); }

  protected:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        const in_call mark(*this);
        const std::lock_guard guard(mutex_);
        if (fail_times_ != 0) {
            if (fail_after_ != 0) {
                --fail_after_;
            } else {
                --fail_times_;
                calls_.push_back({kind::allocate, bytes, alignment, nullptr});
                throw upstream_failure();
            }
        }
        void* const p = ::operator new (bytes, std::align_val_t{alignment});
        live_[p] = {bytes, alignment};
        calls_.push_back({kind::allocate, bytes, alignment, p});
        return p;
    }

    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        const in_call mark(*this);
        const std::lock_guard guard(mutex_);
        calls_.push_back({kind::deallocate, bytes, alignment, p});
        const auto found = live_.find(p);
        if (found == live_.end()) {
            ADD_FAILURE() << "released a block that was not handed out: " << p;
            return;
        }
        EXPECT_EQ(found->second.bytes, bytes) << "released with another size";
        EXPECT_EQ(found->second.alignment, alignment) << "released with another alignment";
        ::operator delete (p, std::align_val_t{found->second.alignment});
        live_.erase(found);
    }

    bool do_is_equal(const memory_resource& other) const noexcept override {
        return this == &other;
    }

  private:
    struct block {
        std::size_t bytes;
        std::size_t alignment;
    };
    // Counts the calls in progress before any lock is taken.
    class in_call {
      public:
        explicit in_call(recording_resource& owner) : owner_(owner) {
            if (owner_.active_.fetch_add(1) != 0)
                owner_.overlapped_ = true;
        }
        ~in_call() { owner_.active_.fetch_sub(1); }

      private:
        recording_resource& owner_;
    };

    std::vector<call> only(kind what) const {
        std::vector<call> selected;
        for (const call& c : calls())
            if (c.what == what)
                selected.push_back(c);
        return selected;
    }

    mutable std::mutex mutex_;
    std::vector<call> calls_;
    std::map<void*, block> live_;
    unsigned fail_after_ = 0;
    unsigned fail_times_ = 0;
    std::atomic<int> active_{0};
    std::atomic<bool> overlapped_{false};
};

inline std::ostream& operator<<(std::ostream& out, const recording_resource::request& r) {
    return out << (r.what == recording_resource::kind::allocate ? "allocate(" : "deallocate(")
               << r.bytes << ", " << r.alignment << ")";
}

inline recording_resource::request allocation(std::size_t bytes) {
    return {recording_resource::kind::allocate, bytes, max_alignment};
}
inline recording_resource::request deallocation(std::size_t bytes) {
    return {recording_resource::kind::deallocate, bytes, max_alignment};
}

// The sizes of the word-size figures, for expected upstream traffic: a buffer or chunk header is
// two words, a large-block header four, a pool-array record three.
inline constexpr std::size_t word = sizeof(void*);
inline constexpr std::size_t header = 2 * word;
inline constexpr std::size_t large_header = 4 * word;
inline constexpr std::size_t pool_record = 3 * word;
// The largest request, whose size no header can be added to.
inline constexpr std::size_t largest_size = std::numeric_limits<std::size_t>::max();

inline std::uintptr_t address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}
static_assert(word != 4 || (header == 8 && large_header == 16 && pool_record == 12));

}  // namespace veltra::container::pmr::testing

#endif  // VELTRA_CONTAINER_TESTS_PMR_RECORDING_RESOURCE_HPP
