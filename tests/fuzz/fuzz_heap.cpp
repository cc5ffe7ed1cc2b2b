// Fuzz target for the heap allocator: the input's bytes make the choices of the randomized heap
// driver (tests/container/heap/random_driver.hpp), which turns them into a sequence of
// entry-point calls (allocation, aligned allocation, free, growth, shrinking, allocation
// commands, batch allocation and release, lock objects, parameters, system calls made to fail)
// with sizes, alignments and flags from the input, huge and odd ones included. After every call
// the consistency walk checks the heap's structure and accounting against a model of the live
// blocks, and every live block's contents are checked. Each input starts from a heap with no
// memory, so a crash reproduces from its input alone.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "container/heap/random_driver.hpp"

namespace {

using namespace veltra::container::testing;

// The driver's choices from the input; a failed check ends the run as a crash.
class input_source final : public choice_source {
  public:
    explicit input_source(FuzzedDataProvider& input) : input_(input) {}

    std::size_t pick(std::size_t low, std::size_t high) override {
        return input_.ConsumeIntegralInRange<std::size_t>(low, high);
    }
    [[noreturn]] void failed(const std::string& what) override {
        std::fprintf(stderr, "heap fuzz check failed: %s\n", what.c_str());
        std::abort();
    }

  private:
    FuzzedDataProvider& input_;
};

void empty_heap_or_fail(input_source& source) {
    if (const std::string problem = empty_heap(); !problem.empty())
        source.failed(problem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    input_source source(input);
    empty_heap_or_fail(source);
    random_heap_driver driver(source);
    while (input.remaining_bytes() > 0)
        driver.step();
    driver.finish();
    empty_heap_or_fail(source);
    return 0;
}
