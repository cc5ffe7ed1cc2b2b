// A randomized differential test: a long random sequence of every entry point against a simple
// model of the live blocks and their contents, with the consistency walk after every step
// (random_driver.hpp).
//
// On demand, for longer runs or another sequence:
//   VELTRA_HEAP_RANDOM_STEPS=10000000 VELTRA_HEAP_RANDOM_SEED=7
//       veltra_heap_tests --gtest_filter='RandomSequence.*'
// (both variables in the environment of the test program).
// The suite runs 100,000 steps with seed 1.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "heap_fixture.hpp"
#include "random_driver.hpp"

namespace veltra::container::testing {
namespace {

std::size_t environment_number(const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// The driver's choices from a seeded generator; its failures are the test's.
class generator_source final : public choice_source {
  public:
    explicit generator_source(std::uint64_t seed) : random_(seed) {}

    std::size_t pick(std::size_t low, std::size_t high) override {
        return std::uniform_int_distribution<std::size_t>(low, high)(random_);
    }
    void failed(const std::string& what) override { ADD_FAILURE() << what; }

  private:
    std::mt19937_64 random_;
};

using RandomSequence = heap_fixture;

TEST_F(RandomSequence, EveryEntryPointAgainstAModel) {
    const std::size_t steps = environment_number("VELTRA_HEAP_RANDOM_STEPS", 100000);
    const std::size_t seed = environment_number("VELTRA_HEAP_RANDOM_SEED", 1);
    generator_source source(seed);
    random_heap_driver driver(source);
    for (std::size_t step = 0; step < steps; ++step)
        ASSERT_TRUE(driver.step()) << "after step " << step << " (seed " << seed << ")";
    EXPECT_TRUE(driver.finish()) << "after the last step (seed " << seed << ")";
    EXPECT_EQ(heapcore_mallopt(param_trim_threshold, static_cast<int>(default_trim_threshold)), 1);
    EXPECT_EQ(heapcore_mallopt(param_granularity, 65536), 1);
    EXPECT_EQ(heapcore_mallopt(param_direct_threshold, static_cast<int>(default_direct_threshold)),
              1);
}

}  // namespace
}  // namespace veltra::container::testing
