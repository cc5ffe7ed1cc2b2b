// The word of a thread that is about to block on a lock, for the thread that then checks that it
// is blocked. Waiting for the word and then letting the announcer run a while makes "it is still
// waiting" mean that the lock held it, not that the thread had not reached the lock yet.
#ifndef VELTRA_TESTS_HANDSHAKE_HPP
#define VELTRA_TESTS_HANDSHAKE_HPP

#include <atomic>
#include <chrono>
#include <thread>

namespace veltra::tests {

class announcement {
  public:
    // Called by the thread right before it takes the lock.
    void announce() noexcept { said_.store(true); }

    // Returns once the thread has announced itself and has had the time to take a lock that
    // does not hold it.
    void await() const {
        // Polled rather than waited on: under Wine, MinGW's atomic wait once lost its wake-up
        // (a test hung for its whole time limit), and polling cannot miss the word.
        while (!said_.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

  private:
    std::atomic<bool> said_{false};
};

}  // namespace veltra::tests

#endif  // VELTRA_TESTS_HANDSHAKE_HPP
