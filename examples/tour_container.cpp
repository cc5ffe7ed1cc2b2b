// Memory resources: a small container whose nodes come from a pool resource, and words copied
// into a monotonic resource over a stack buffer.
#include <cstring>
#include <iostream>
#include <new>

#include "tour.hpp"
#include "veltra/container/pmr/monotonic_buffer_resource.hpp"
#include "veltra/container/pmr/unsynchronized_pool_resource.hpp"

namespace {

namespace pmr = veltra::container::pmr;

// A stack of ints in linked nodes, each node taken from and given back to a memory resource.
class int_stack {
  public:
    explicit int_stack(pmr::memory_resource& resource) : resource_(resource) {}
    int_stack(const int_stack&) = delete;
    int_stack& operator=(const int_stack&) = delete;
    ~int_stack() {
        while (!empty())
            pop();
    }

    void push(int value) {
        void* const storage = resource_.allocate(sizeof(node), alignof(node));
        top_ = new (storage) node{value, top_};
    }
    int pop() {
        node* const old_top = top_;
        const int value = old_top->value;
        top_ = old_top->next;
        resource_.deallocate(old_top, sizeof(node), alignof(node));
        return value;
    }
    bool empty() const { return top_ == nullptr; }

    struct node {
        int value;
        node* next;
    };

  private:
    pmr::memory_resource& resource_;
    node* top_ = nullptr;
};

}  // namespace

void tour_container() {
    std::cout << "\n== memory resources (examples/tour_container.cpp)\n";
    pmr::unsynchronized_pool_resource pool;
    {
        int_stack squares(pool);
        for (int i = 1; i <= 5; ++i)
            squares.push(i * i);
        std::cout << "popped:";
        while (!squares.empty())
            std::cout << ' ' << squares.pop();
        std::cout << '\n';
    }
    const std::size_t node_pool = pool.pool_index(sizeof(int_stack::node));
    std::cout << "nodes of " << sizeof(int_stack::node) << " bytes use the pool of "
              << pool.pool_block(node_pool) << "-byte blocks, which now caches "
              << pool.pool_cached_blocks(node_pool) << " of them for reuse\n";

    // Everything comes from the stack buffer; the null upstream refuses anything beyond it.
    alignas(8) char buffer[64];
    pmr::monotonic_buffer_resource arena(buffer, sizeof buffer, pmr::null_memory_resource());
    std::cout << "copied into the stack buffer:";
    for (const char* word : {"pools", "and", "arenas"}) {
        const std::size_t length = std::strlen(word) + 1;
        auto* const copy = static_cast<char*>(arena.allocate(length, 1));
        std::memcpy(copy, word, length);
        std::cout << ' ' << copy;
    }
    std::cout << "; " << arena.remaining_storage(1) << " of " << sizeof buffer << " bytes left\n";
    try {
        (void)arena.allocate(100, 8);
    } catch (const std::bad_alloc& e) {
        std::cout << "100 more bytes: " << e.what() << '\n';
    }
}
