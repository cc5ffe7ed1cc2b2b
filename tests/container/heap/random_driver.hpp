// The randomized heap driver of the differential test (random_test.cpp) and the fuzz target
// (tests/fuzz/fuzz_heap.cpp). Each step calls one entry point with sizes, alignments and flags
// it chooses (ordinary ones mostly, huge and odd ones too), follows the live blocks and their
// contents in a model, and then runs the consistency walk and checks every live block's bytes.
// The caller says where the choices come from and where a failed check goes: a seeded
// generator and GoogleTest in the test, the input's bytes and abort() in the fuzz target.
#ifndef VELTRA_TESTS_CONTAINER_HEAP_RANDOM_DRIVER_HPP
#define VELTRA_TESTS_CONTAINER_HEAP_RANDOM_DRIVER_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "block_contents.hpp"
#include "veltra/container/heapcore.hpp"

namespace veltra::container::testing {

class choice_source {
  public:
    // A number from low to high, both included.
    virtual std::size_t pick(std::size_t low, std::size_t high) = 0;
    // A check failed. When this returns, the driver ends the step.
    virtual void failed(const std::string& what) = 0;

  protected:
    ~choice_source() = default;
};

class random_heap_driver {
  public:
    explicit random_heap_driver(choice_source& source) : source_(source) {}

    // One step and the checks after it; false once any check has failed.
    bool step();
    // Frees every live block and checks the heap once more; false once any check has failed.
    bool finish();

  private:
    bool chance(unsigned percent) { return source_.pick(0, 99) < percent; }
    std::size_t any_index() { return source_.pick(0, blocks_.size() - 1); }
    std::size_t request_size();
    std::size_t alignment();
    bool check(bool condition, const std::string& what);
    void check_all();

    void add(void* block, std::size_t length);
    model_block take(std::size_t index);
    void forget(void* block);
    void moved(std::size_t index, void* to, std::size_t length);

    void any_step();
    void step_malloc();
    void step_alloc();
    void step_memalign();
    void step_free();
    void step_grow();
    void step_shrink();
    void step_command();
    void step_nodes();
    void step_arrays();
    template <class length_of_block>
    void adopt_chain(const veltra_cont_memchain_impl& chain, std::size_t count,
                     length_of_block length_of);
    void step_multidealloc();
    void step_sync();
    void step_parameters();
    void step_with_a_failing_system_call();

    choice_source& source_;
    bool failed_ = false;
    std::vector<model_block> blocks_;
    std::vector<void*> live_;  // every counted block: the model's blocks and lock objects
};

// Gives every segment back and puts the heap and its parameters as they are at load, so that a
// run starts from a heap with no memory. Only when nothing is counted in use: returns what
// stood in the way, or "".
std::string empty_heap();

}  // namespace veltra::container::testing

#endif  // VELTRA_TESTS_CONTAINER_HEAP_RANDOM_DRIVER_HPP
