// The lock pool as lock-based atomics use it: four threads run a fixed number of loads, stores,
// exchanges, compare-exchanges and additions on many objects too wide for the processor, spread
// over every slot, each operation under the scoped_lock of its object's address. A torn object
// (its three words not written together) or a lost addition would show. (Increments of one
// counter under one slot are lockpool_test.cpp's.)
//
// Longer runs on demand: VELTRA_STRESS_SCALE=<factor> in the environment of
// veltra_atomic_stress_tests multiplies the operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "stress.hpp"
#include "veltra/atomic/lockpool.hpp"

namespace veltra::atomics::detail {
namespace {

using scoped_lock = lockpool::scoped_lock;

constexpr unsigned thread_count = 4;
constexpr unsigned base_operations = 1000000;  // per thread
// 24-byte objects, so consecutive ones fall on slots 24 apart: 128 of them cover all 41 slots
// three times over.
constexpr unsigned object_count = 128;

// Three words that are only ever written together: `complement` is ~value and `triple` is
// 3 * value.
struct wide {
    std::uint64_t value;
    std::uint64_t complement;
    std::uint64_t triple;

    static wide of(std::uint64_t v) { return {v, ~v, 3 * v}; }
    bool whole() const { return complement == ~value && triple == 3 * value; }
};
static_assert(sizeof(wide) == 24);

// What lock-based atomic operations on a wide object do: each one under its address's lock.
wide load(const wide& object) {
    const scoped_lock lock(&object);
    return object;
}
void store(wide& object, std::uint64_t v) {
    const scoped_lock lock(&object);
    object = wide::of(v);
}
wide exchange(wide& object, std::uint64_t v) {
    const scoped_lock lock(&object);
    const wide old = object;
    object = wide::of(v);
    return old;
}
bool compare_exchange(wide& object, wide& expected, std::uint64_t v) {
    const scoped_lock lock(&object);
    if (object.value != expected.value) {
        expected = object;
        return false;
    }
    object = wide::of(v);
    return true;
}
wide fetch_add(wide& object, std::uint64_t v) {
    const scoped_lock lock(&object);
    const wide old = object;
    object = wide::of(old.value + v);
    return old;
}

TEST(LockPoolStress, WideObjectsOnEverySlotAreNeverTornAndNoAdditionIsLost) {
    // The first half of the objects only ever get additions, so that their sums can be checked;
    // the second half get every other operation.
    std::vector<wide> objects(object_count, wide::of(0));
    std::set<std::uint32_t> slots;
    for (const wide& object : objects)
        slots.insert(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&object)) % 41);
    ASSERT_EQ(slots.size(), 41u);

    constexpr unsigned counters = object_count / 2;
    const unsigned long operations = base_operations * test::stress_scale();
    std::vector<std::uint64_t> added[thread_count];
    std::size_t torn[thread_count] = {};
    test::run_together(thread_count, [&](unsigned t) {
        test::xorshift random(2463534242u * (t + 1));
        added[t].assign(counters, 0);
        for (unsigned long i = 0; i < operations; ++i) {
            const std::uint32_t roll = random.below(100);
            if (roll < 30) {
                const unsigned k = random.below(counters);
                const std::uint64_t amount = 1 + random.below(1000);
                if (!fetch_add(objects[k], amount).whole())
                    ++torn[t];
                added[t][k] += amount;
                continue;
            }
            wide& object = objects[counters + random.below(object_count - counters)];
            const std::uint64_t v = (std::uint64_t{random()} << 32) | random();
            if (roll < 55) {
                if (!load(object).whole())
                    ++torn[t];
            } else if (roll < 70) {
                store(object, v);
            } else if (roll < 85) {
                if (!exchange(object, v).whole())
                    ++torn[t];
            } else {
                wide expected = load(object);
                while (!compare_exchange(object, expected, expected.value + v)) {
                    if (!expected.whole())
                        ++torn[t];
                }
            }
            if (roll % 10 == 0)
                lockpool::thread_fence();
            lockpool::signal_fence();
        }
    });
    for (unsigned t = 0; t < thread_count; ++t)
        EXPECT_EQ(torn[t], 0u) << "thread " << t;
    for (unsigned k = 0; k < object_count; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(objects[k].whole());
        if (k < counters) {
            std::uint64_t sum = 0;
            for (unsigned t = 0; t < thread_count; ++t)
                sum += added[t][k];
            EXPECT_EQ(objects[k].value, sum);
        }
    }
}

}  // namespace
}  // namespace veltra::atomics::detail
