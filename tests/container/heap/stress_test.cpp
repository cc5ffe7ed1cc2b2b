// The heap under four threads: each allocates, resizes and frees blocks of every kind through
// the entry points, every byte of every block it holds filled with its own pattern and checked
// before each change and when it is freed, while all of them also update shared records under
// the allocator's lock objects and its process-wide lock and make lock objects of their own. The
// consistency walk accounts for every block whenever the threads meet. (Random sequences of
// every entry point on one thread are random_test.cpp's.)
//
// Longer runs on demand: VELTRA_STRESS_SCALE=<factor> in the environment of
// veltra_heap_stress_tests multiplies the rounds.
#include <cstring>
#include <string>
#include <vector>

#include "heap_fixture.hpp"
#include "stress.hpp"

namespace veltra::container::testing {
namespace {

using test::xorshift;

constexpr unsigned thread_count = 4;
constexpr unsigned steps_per_round = 2500;  // per thread
constexpr unsigned base_rounds = 8;
constexpr std::size_t most_blocks_held = 200;  // per thread, so that the walk stays cheap
constexpr unsigned shared_lock_count = 8;

// Byte i of a held block is (tag + i) mod 256.
struct held_block {
    unsigned char* data;
    std::size_t length;  // bytes filled
    unsigned char tag;
};

// Two periods of the pattern, so that any run of up to 256 bytes starting anywhere is one piece.
struct pattern_table {
    unsigned char bytes[512];
    pattern_table() {
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(i);
    }
};
const pattern_table pattern;

// Pieces of at most 256 bytes, each one memcpy or memcmp: the run-time's own routines, which
// the sanitizers check as ranges rather than byte by byte.
void write_pattern(const held_block& b, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; at += 256)
        std::memcpy(b.data + at, pattern.bytes + ((b.tag + at) & 255),
                    std::min<std::size_t>(256, to - at));
}
bool intact(const held_block& b) {
    for (std::size_t at = 0; at < b.length; at += 256)
        if (std::memcmp(b.data + at, pattern.bytes + ((b.tag + at) & 255),
                        std::min<std::size_t>(256, b.length - at)) != 0)
            return false;
    return true;
}

// Changed only under its lock: `twice` is always 2 * `count`.
struct shared_record {
    void* sync = nullptr;  // a lock object, or null for the process-wide lock
    std::uint64_t count = 0;
    std::uint64_t twice = 0;
};

class HeapStress : public heap_fixture {
  protected:
    // One thread's work and what it found.
    struct worker {
        xorshift random;
        std::vector<held_block> blocks;
        std::vector<void*> own_locks;
        std::uint64_t updates[shared_lock_count + 1] = {};
        std::size_t damaged_blocks = 0;
        std::size_t torn_records = 0;
        std::size_t failed_requests = 0;

        explicit worker(unsigned t) : random(2463534242u * (t + 1)) {}

        // Mostly small, some large, a few mapped by themselves.
        std::size_t request_size() {
            const std::uint32_t roll = random.below(100);
            if (roll < 70)
                return random.below(257);
            if (roll < 90)
                return 257 + random.below(4096 - 256);
            if (roll < 98)
                return 4097 + random.below(65536 - 4096);
            return 300 * 1024 + random.below(300 * 1024);
        }

        void hold(void* block, std::size_t length) {
            if (block == nullptr) {
                ++failed_requests;
                return;
            }
            held_block b{static_cast<unsigned char*>(block), length,
                         static_cast<unsigned char>(random())};
            write_pattern(b, 0, length);
            blocks.push_back(b);
        }
        // Checks a held block and stops holding it.
        held_block take(std::size_t index) {
            const held_block b = blocks[index];
            if (!intact(b))
                ++damaged_blocks;
            blocks[index] = blocks.back();
            blocks.pop_back();
            return b;
        }
        held_block& any_block() {
            return blocks[random.below(static_cast<std::uint32_t>(blocks.size()))];
        }

        void update(shared_record& record, unsigned index) {
            if (record.sync != nullptr)
                heapcore_sync_lock(record.sync);
            else
                heapcore_global_sync_lock();
            if (record.twice != 2 * record.count)
                ++torn_records;
            record.count += 1;
            record.twice += 2;
            if (record.sync != nullptr)
                heapcore_sync_unlock(record.sync);
            else
                heapcore_global_sync_unlock();
            ++updates[index];
        }

        void step(shared_record (&records)[shared_lock_count + 1]) {
            std::uint32_t roll = random.below(100);
            if (blocks.size() >= most_blocks_held && roll < 45)
                roll = 45;  // give back instead
            if (blocks.empty() && roll >= 45 && roll < 87)
                roll = 0;
            if (roll < 35) {
                const std::size_t n = request_size();
                hold(heapcore_malloc(n), n);
            } else if (roll < 40) {
                const std::size_t n = request_size();
                const std::size_t alignment = std::size_t{16} << random.below(9);
                void* block = heapcore_memalign(n, alignment);
                if (block != nullptr && address(block) % alignment != 0)
                    ++damaged_blocks;
                hold(block, n);
            } else if (roll < 45) {
                veltra_cont_memchain_impl chain{0, nullptr, nullptr};
                chain.last_link = &chain.first_link;
                const std::size_t count = 2 + random.below(7);
                const std::size_t bytes = sizeof(void*) + random.below(200);
                if (heapcore_multialloc_nodes(count, bytes, 0, &chain) != 1) {
                    ++failed_requests;
                    return;
                }
                // Each node is a block of its own, freed like any other.
                for (void* node = chain.first_link; node != nullptr;) {
                    void* const next = *static_cast<void**>(node);
                    hold(node, bytes);
                    node = next;
                }
            } else if (roll < 75) {
                heapcore_free(take(random.below(static_cast<std::uint32_t>(blocks.size()))).data);
            } else if (roll < 82) {
                held_block& b = any_block();
                if (!intact(b))
                    ++damaged_blocks;
                std::size_t received = 0;
                const std::size_t wanted = b.length + 1 + random.below(3000);
                if (heapcore_grow(b.data, wanted, wanted + random.below(3000), &received) == 1) {
                    write_pattern(b, b.length, received);
                    b.length = received;
                }
            } else if (roll < 87) {
                held_block& b = any_block();
                if (!intact(b))
                    ++damaged_blocks;
                std::size_t received = 0;
                const std::size_t wanted = random.below(static_cast<std::uint32_t>(b.length + 1));
                if (heapcore_shrink(b.data, wanted, b.length, &received, 1) == 1)
                    b.length = std::min(b.length, received);
            } else if (roll < 92) {
                if (!own_locks.empty() && random.below(2) == 0) {
                    const std::size_t i =
                        random.below(static_cast<std::uint32_t>(own_locks.size()));
                    heapcore_sync_destroy(own_locks[i]);
                    own_locks[i] = own_locks.back();
                    own_locks.pop_back();
                } else if (void* sync = heapcore_sync_create()) {
                    heapcore_sync_lock(sync);
                    heapcore_sync_unlock(sync);
                    own_locks.push_back(sync);
                } else {
                    ++failed_requests;
                }
            } else {
                const unsigned index = random.below(shared_lock_count + 1);
                update(records[index], index);
            }
        }

        void release_everything() {
            while (!blocks.empty())
                heapcore_free(take(blocks.size() - 1).data);
            for (void* sync : own_locks)
                heapcore_sync_destroy(sync);
            own_locks.clear();
        }
    };
};

TEST_F(HeapStress, ThreadsShareTheHeapAndItsLocksWithEveryBlockChecked) {
    shared_record records[shared_lock_count + 1];
    for (unsigned i = 0; i < shared_lock_count; ++i)
        ASSERT_NE(records[i].sync = keep(heapcore_sync_create()), nullptr);
    std::vector<worker> workers;
    for (unsigned t = 0; t < thread_count; ++t)
        workers.emplace_back(t);
    const unsigned long rounds = base_rounds * test::stress_scale();
    std::string problem;
    test::meeting_point meeting(thread_count);
    test::run_together(thread_count, [&](unsigned t) {
        worker& me = workers[t];
        for (unsigned long round = 0; round < rounds; ++round) {
            for (unsigned step = 0; step < steps_per_round; ++step)
                me.step(records);
            // Meeting point: one thread walks the heap while the others wait.
            meeting.arrive_and_wait();
            if (t == 0 && problem.empty()) {
                std::vector<void*> live = live_;
                for (const worker& w : workers) {
                    for (const held_block& b : w.blocks)
                        live.push_back(b.data);
                    live.insert(live.end(), w.own_locks.begin(), w.own_locks.end());
                }
                problem = heap_consistency_problem(live);
            }
            meeting.arrive_and_wait();
        }
        me.release_everything();
    });
    EXPECT_EQ(problem, "");
    std::uint64_t expected[shared_lock_count + 1] = {};
    for (const worker& w : workers) {
        EXPECT_EQ(w.damaged_blocks, 0u);
        EXPECT_EQ(w.torn_records, 0u);
        EXPECT_EQ(w.failed_requests, 0u);
        for (unsigned i = 0; i <= shared_lock_count; ++i)
            expected[i] += w.updates[i];
    }
    for (unsigned i = 0; i <= shared_lock_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].count, expected[i]);
        EXPECT_EQ(records[i].twice, 2 * expected[i]);
    }
    expect_consistent();
}

}  // namespace
}  // namespace veltra::container::testing
