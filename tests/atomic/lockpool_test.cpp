#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/single_threaded.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "handshake.hpp"
#include "veltra/atomic/lockpool.hpp"

namespace veltra::atomics::detail {
namespace {

using scoped_lock = lockpool::scoped_lock;

const volatile void* address(std::uintptr_t value) {
    return reinterpret_cast<const volatile void*>(value);
}

// A scoped_lock is one pointer, to the lock byte of the slot it holds.
static_assert(sizeof(scoped_lock) == sizeof(void*));
const unsigned char* lock_byte(const scoped_lock& lock) {
    const unsigned char* byte = nullptr;
    std::memcpy(&byte, &lock, sizeof byte);
    return byte;
}
const unsigned char* lock_byte_of(std::uintptr_t value) {
    scoped_lock lock(address(value));
    return lock_byte(lock);
}
unsigned char read_byte(const unsigned char* byte) {
    return std::atomic_ref<unsigned char>(*const_cast<unsigned char*>(byte))
        .load(std::memory_order_acquire);
}

TEST(LockPool, SlotIsTheAddressAsAn32BitNumberModulo41) {
    const struct {
        std::uintptr_t a;
        std::uintptr_t b;
        bool same;
    } cases[] = {
        {0, 41, true},
        {40, 81, true},
        {1, 2, false},
        {7, 7 + 41 * 1000003, true},
        {0, 40, false},
        // 2^32 - 1 = 41 * 104755299 + 36
        {0xFFFFFFFFu, 36, true},
#if UINTPTR_MAX > 0xFFFFFFFFu
        // Only the low 32 bits count.
        {std::uintptr_t{1} << 32, 0, true},
        {(std::uintptr_t{5} << 40) | 81, 40, true},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
        EXPECT_EQ(lock_byte_of(c.a) == lock_byte_of(c.b), c.same);
    }
}

TEST(LockPool, FortyOneSlotsOfACacheLineEach) {
    std::set<const unsigned char*> bytes;
    for (std::uintptr_t value = 0; value < 41; ++value)
        bytes.insert(lock_byte_of(value));
    ASSERT_EQ(bytes.size(), 41u);
    const auto first = reinterpret_cast<std::uintptr_t>(*bytes.begin());
    const auto last = reinterpret_cast<std::uintptr_t>(*bytes.rbegin());
    EXPECT_EQ(first % 64, 0u);
    EXPECT_EQ(last - first, 40u * 64);
    for (const unsigned char* byte : bytes)
        EXPECT_EQ((reinterpret_cast<std::uintptr_t>(byte) - first) % 64, 0u);
}

TEST(LockPool, TheByteIsHeldThenFreeAgain) {
    const unsigned char* byte = nullptr;
    {
        scoped_lock lock(address(81));
        byte = lock_byte(lock);
        EXPECT_EQ(read_byte(byte), 1);
    }
    EXPECT_EQ(read_byte(byte), 0);
    scoped_lock next(address(40));  // the same slot, taken without waiting
    EXPECT_EQ(lock_byte(next), byte);
}

// A second thread locking a congruent address waits as long as the first lock is held and
// goes on once it is released.
TEST(LockPool, ASecondLockOnTheSlotWaitsForTheFirst) {
    tests::announcement about_to_lock;
    std::atomic<bool> acquired{false};
    std::thread waiter;
    {
        scoped_lock lock(address(0));
        waiter = std::thread([&] {
            about_to_lock.announce();
            scoped_lock second(address(41));
            acquired = true;
        });
        about_to_lock.await();
        EXPECT_FALSE(acquired);
    }
    waiter.join();
    EXPECT_TRUE(acquired);
}

#if !defined(_WIN32)
// While the process has one thread the lock is taken without an atomic exchange; a thread
// created while it is held must still wait for the release. Runs in a fresh process. (glibc
// knows whether a process has one thread; on Windows the lock always takes the atomic path.)
TEST(LockPool, AThreadCreatedWhileTheLockIsHeldWaitsForTheRelease) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!__libc_single_threaded) {
                std::fprintf(stderr, "not a single-threaded process\n");
                std::exit(2);
            }
            std::atomic<bool> acquired{false};
            tests::announcement about_to_lock;
            std::thread waiter;
            bool early;
            {
                scoped_lock lock(address(0));
                waiter = std::thread([&] {
                    about_to_lock.announce();
                    scoped_lock second(address(41));
                    acquired = true;
                });
                about_to_lock.await();
                early = acquired.load();
            }
            waiter.join();
            std::exit(!early && acquired.load() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// Non-atomic updates guarded by the pool are never lost, whether the threads lock one address
// or different addresses of one slot.
TEST(LockPool, GuardedUpdatesAreNeverLost) {
    constexpr int thread_count = 4;
    constexpr int increments = 20000;
    alignas(64) static char area[41 * thread_count + 64];
    std::vector<const volatile void*> congruent;
    const std::uint32_t wanted = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(area));
    for (char& c : area) {
        if (static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&c)) % 41 == wanted % 41)
            congruent.push_back(&c);
    }
    ASSERT_GE(congruent.size(), std::size_t{thread_count});

    for (bool same_address : {true, false}) {
        SCOPED_TRACE(same_address ? "same address" : "congruent addresses");
        struct {
            std::uint64_t count = 0;
            std::uint64_t twice = 0;  // always 2 * count
        } guarded;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < thread_count; ++t) {
            const volatile void* lock_address = same_address ? congruent[0] : congruent[t];
            threads.emplace_back([&, lock_address] {
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                for (int i = 0; i < increments; ++i) {
                    scoped_lock lock(lock_address);
                    const std::uint64_t count = guarded.count;
                    guarded.twice = 2 * count + 2;
                    guarded.count = count + 1;
                }
            });
        }
        go.store(true, std::memory_order_release);
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(guarded.count, std::uint64_t{thread_count} * increments);
        EXPECT_EQ(guarded.twice, 2 * guarded.count);
    }
}

static_assert(std::is_same_v<decltype(&lockpool::thread_fence), void (*)() noexcept>);
static_assert(std::is_same_v<decltype(&lockpool::signal_fence), void (*)() noexcept>);

TEST(LockPool, FencesCanBeCalledWithOrWithoutALock) {
    lockpool::thread_fence();
    lockpool::signal_fence();
    scoped_lock lock(address(3));
    lockpool::thread_fence();
    lockpool::signal_fence();
    EXPECT_EQ(read_byte(lock_byte(lock)), 1);
}

// Where two threads meet before each batch of a litmus test: each posts the batch it reached,
// then waits for the other's. Both leave once they have read the other's post, one cache
// transfer after it was written, so that on processors of their own they leave within a few
// nanoseconds of each other (a meeting that one thread leaves as soon as it has signalled lets it
// run ahead by a transfer, and the rounds no longer overlap). A waiter that spins long gives its
// processor away.
class batch_start {
  public:
    void arrive(int thread, int batch) {
        posted_[thread].value.store(batch);
        for (unsigned polls = 0; posted_[1 - thread].value.load() < batch; ++polls) {
            if (polls >= 4096)
                std::this_thread::yield();
        }
    }

  private:
    struct alignas(64) line {
        std::atomic<int> value{0};
    };
    line posted_[2];
};

// Store buffering: each thread stores to its flag, fences, then loads the other's flag. Without
// a full fence both loads may see 0 (the stores still wait in the store buffers); with
// thread_fence() at least one thread must see the other's store. The threads meet before every
// batch of rounds, so that they run each round at about the same moment: left to drift apart,
// they rarely meet in a round at all, and a fence that is only a compiler barrier passed. A flag
// holds the number of the batch that stored it, so it needs no reset between batches.
TEST(LockPool, ThreadFenceOrdersAStoreBeforeALaterLoad) {
    constexpr int batches = 5000;
    constexpr int rounds = 64;  // per batch
    // The flags are accessed through the compiler's builtins with a constant order: unoptimised,
    // std::atomic passes the order at run time and stores with a locked exchange, itself a full
    // fence.
    struct alignas(64) line {
        int value = 0;
    };
    std::vector<line> x(rounds), y(rounds);
    std::vector<char> saw_a(batches * rounds), saw_b(batches * rounds);
    batch_start start;
    auto run = [&](int thread, std::vector<line>& mine, std::vector<line>& other,
                   std::vector<char>& saw) {
        for (int batch = 1; batch <= batches; ++batch) {
            start.arrive(thread, batch);
            for (int i = 0; i < rounds; ++i) {
                __atomic_store_n(&mine[i].value, batch, __ATOMIC_RELAXED);
                lockpool::thread_fence();
                saw[(batch - 1) * rounds + i] =
                    __atomic_load_n(&other[i].value, __ATOMIC_RELAXED) == batch;
            }
        }
    };
    std::thread a(run, 0, std::ref(x), std::ref(y), std::ref(saw_a));
    std::thread b(run, 1, std::ref(y), std::ref(x), std::ref(saw_b));
    a.join();
    b.join();
    int neither_saw = 0;
    for (std::size_t i = 0; i < saw_a.size(); ++i)
        neither_saw += !saw_a[i] && !saw_b[i];
    EXPECT_EQ(neither_saw, 0) << "rounds in which each thread read the other's old flag";
}

// Objects whose constructors run before main may already use the pool.
struct locks_during_initialisation {
    bool locked = false;
    locks_during_initialisation() {
        static int guarded = 0;
        scoped_lock lock(&guarded);
        locked = read_byte(lock_byte(lock)) == 1;
    }
} const early;

TEST(LockPool, IsReadyBeforeMain) {
    EXPECT_TRUE(early.locked);
}

}  // namespace
}  // namespace veltra::atomics::detail
