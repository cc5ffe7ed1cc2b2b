// What the stress tests share: fixed counts, so that every run is bounded and repeatable, scaled
// up on demand by the whole number in VELTRA_STRESS_SCALE (default 1), threads started together,
// and a point where they meet.
#ifndef VELTRA_TESTS_STRESS_HPP
#define VELTRA_TESTS_STRESS_HPP

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace veltra::test {

// The factor by which a stress test multiplies its counts: VELTRA_STRESS_SCALE, or 1.
inline unsigned long stress_scale() {
    const char* text = std::getenv("VELTRA_STRESS_SCALE");
    const unsigned long scale = text != nullptr ? std::strtoul(text, nullptr, 10) : 0;
    return scale == 0 ? 1 : scale;
}

// Runs work(t) for t = 0 .. count - 1, each on a thread of its own, released at the same moment;
// returns once all have ended.
template <class function>
void run_together(unsigned count, function work) {
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() != count)
                std::this_thread::yield();
            work(t);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

// Where a fixed number of threads meet, again and again: arrive_and_wait returns once all have
// arrived. Polled rather than waited on, as std::barrier is: under Wine, MinGW's atomic wait
// loses a wake-up now and then, and a stress test hung at its meeting for its whole time limit.
class meeting_point {
  public:
    explicit meeting_point(unsigned count) : count_(count) {}

    void arrive_and_wait() {
        // No meeting can end before this thread arrives, so the phase read here is its own.
        const unsigned phase = phase_.load();
        if (arrived_.fetch_add(1) + 1 == count_) {
            arrived_.store(0);
            phase_.store(phase + 1);
            return;
        }
        while (phase_.load() == phase)
            std::this_thread::yield();
    }

  private:
    const unsigned count_;
    std::atomic<unsigned> arrived_{0};
    std::atomic<unsigned> phase_{0};
};

// A small, fast generator of its own per thread (xorshift32), so that runs repeat.
class xorshift {
  public:
    explicit xorshift(std::uint32_t seed) : state_(seed != 0 ? seed : 1) {}
    std::uint32_t operator()() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // A number from 0 to n - 1.
    std::uint32_t below(std::uint32_t n) { return (*this)() % n; }

  private:
    std::uint32_t state_;
};

}  // namespace veltra::test

#endif  // VELTRA_TESTS_STRESS_HPP
