// What the stress tests share: fixed counts, so that every run is bounded and repeatable, scaled
// up on demand by the whole number in VELTRA_STRESS_SCALE (default 1), and threads started
// together.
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
