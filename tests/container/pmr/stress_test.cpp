// One synchronized pool resource shared by four threads that hand blocks to each other: a block
// is often given back by another thread than the one that took it, every byte of it checked
// first, and between rounds the resource gives everything back to upstream and grows again. The
// blocks span every pool and the large requests that go upstream. (Threads that give back only
// their own blocks, and the racing first allocations, are in synchronized_pool_resource_test.cpp.)
//
// Longer runs on demand: VELTRA_STRESS_SCALE=<factor> in the environment of
// veltra_pmr_stress_tests multiplies the rounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "container/pmr/recording_resource.hpp"
#include "stress.hpp"
#include "veltra/container/pmr/synchronized_pool_resource.hpp"

namespace veltra::container::pmr {
namespace {

using testing::recording_resource;

constexpr unsigned thread_count = 4;
constexpr unsigned steps_per_round = 5000;  // per thread
constexpr unsigned base_rounds = 10;
constexpr std::size_t most_blocks_held = 300;  // per thread

// Every pool of the default options (8 to 4096 bytes) and large blocks beyond them.
constexpr std::size_t sizes[] = {1,   8,   9,   16,   24,   32,   40,   64,   100,   128,  200,
                                 256, 500, 512, 1000, 1024, 2000, 4096, 4097, 10000, 70000};
constexpr std::size_t alignments[] = {1, 2, 4, 8};

struct held_block {
    unsigned char* p;
    std::size_t bytes;
    std::size_t alignment;
    unsigned char fill;
};

bool intact(const held_block& b) {
    // Compared a piece at a time with the run-time's memcmp, which the sanitizers check as a
    // range rather than byte by byte.
    static const std::vector<unsigned char> fills = [] {
        std::vector<unsigned char> all(256 * 1024);
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<unsigned char>(i / 1024);
        return all;
    }();
    const unsigned char* expected = fills.data() + std::size_t{b.fill} * 1024;
    for (std::size_t at = 0; at < b.bytes; at += 1024)
        if (std::memcmp(b.p + at, expected, std::min<std::size_t>(1024, b.bytes - at)) != 0)
            return false;
    return true;
}

// Blocks sent to a thread, which checks and gives them back.
struct mailbox {
    std::mutex lock;
    std::vector<held_block> blocks;
};

TEST(SynchronizedPoolResourceStress, BlocksHandedBetweenThreadsStayIntact) {
    recording_resource upstream;
    std::size_t damaged = 0, misaligned = 0, not_released = 0;
    {
        synchronized_pool_resource resource(&upstream);
        mailbox mailboxes[thread_count];
        std::vector<held_block> held[thread_count];
        std::size_t damaged_by[thread_count] = {}, misaligned_by[thread_count] = {};
        test::meeting_point meeting(thread_count);
        const unsigned long rounds = base_rounds * test::stress_scale();

        test::run_together(thread_count, [&](unsigned t) {
            test::xorshift random(2463534242u * (t + 1));
            std::vector<held_block>& mine = held[t];
            const auto give_back = [&](const held_block& b) {
                if (!intact(b))
                    ++damaged_by[t];
                resource.deallocate(b.p, b.bytes, b.alignment);
            };
            const auto empty_mailbox = [&] {
                std::vector<held_block> arrived;
                {
                    const std::lock_guard hold(mailboxes[t].lock);
                    arrived.swap(mailboxes[t].blocks);
                }
                for (const held_block& b : arrived)
                    give_back(b);
            };
            for (unsigned long round = 0; round < rounds; ++round) {
                for (unsigned step = 0; step < steps_per_round; ++step) {
                    const std::uint32_t roll = random.below(100);
                    if (roll < 10) {
                        empty_mailbox();
                    } else if (roll < 45 && !mine.empty()) {
                        const std::size_t i = random.below(static_cast<std::uint32_t>(mine.size()));
                        const held_block b = mine[i];
                        mine[i] = mine.back();
                        mine.pop_back();
                        const unsigned to = random.below(thread_count);
                        if (to == t) {
                            give_back(b);
                        } else {
                            const std::lock_guard hold(mailboxes[to].lock);
                            mailboxes[to].blocks.push_back(b);
                        }
                    } else if (mine.size() < most_blocks_held) {
                        held_block b{nullptr, sizes[random.below(std::size(sizes))],
                                     alignments[random.below(std::size(alignments))],
                                     static_cast<unsigned char>(random())};
                        b.p = static_cast<unsigned char*>(resource.allocate(b.bytes, b.alignment));
                        if (reinterpret_cast<std::uintptr_t>(b.p) % b.alignment != 0)
                            ++misaligned_by[t];
                        std::memset(b.p, b.fill, b.bytes);
                        mine.push_back(b);
                    }
                }
                // Every block goes back; once all mailboxes are empty too, one thread has the
                // resource give everything to upstream, and the next round starts from nothing.
                for (const held_block& b : mine)
                    give_back(b);
                mine.clear();
                meeting.arrive_and_wait();
                empty_mailbox();
                meeting.arrive_and_wait();
                if (t == 0) {
                    resource.release();
                    if (upstream.live_blocks() != 1)  // only the pool array is left
                        ++not_released;
                }
                meeting.arrive_and_wait();
            }
        });
        for (unsigned t = 0; t < thread_count; ++t) {
            damaged += damaged_by[t];
            misaligned += misaligned_by[t];
        }
    }
    EXPECT_EQ(damaged, 0u);
    EXPECT_EQ(misaligned, 0u);
    EXPECT_EQ(not_released, 0u);
    EXPECT_FALSE(upstream.saw_overlapping_calls());
    EXPECT_EQ(upstream.live_blocks(), 0u);
}

}  // namespace
}  // namespace veltra::container::pmr
