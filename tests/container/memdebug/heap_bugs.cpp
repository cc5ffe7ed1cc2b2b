// Programs that misuse heapcore blocks, one misuse per case, for the memory debuggers' tests:
// `heap_bugs <case>` commits the misuse named and exits 0, leaving it to Memcheck or
// AddressSanitizer to report it; `heap_bugs clean` uses every kind of block correctly.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "veltra/container/heapcore.hpp"

namespace {

using namespace veltra::container;

// Accesses the optimiser keeps.
void touch(void* block, std::ptrdiff_t offset) {
    static_cast<volatile char*>(block)[offset] = 1;
}
char peek(const void* block, std::ptrdiff_t offset) {
    return static_cast<const volatile char*>(block)[offset];
}

// A block written in full, so that every later read of it is of initialised bytes.
void* filled(std::size_t bytes) {
    void* block = heapcore_malloc(bytes);
    std::memset(block, 0x5a, heapcore_size(block));
    return block;
}

void use_after_free() {
    void* block = filled(40);
    heapcore_free(block);
    touch(block, 8);
}

void read_past_end() {
    void* block = filled(40);
    std::printf("%d\n", peek(block, static_cast<std::ptrdiff_t>(heapcore_size(block))));
    heapcore_free(block);
}

void write_past_end() {
    void* block = filled(40);
    touch(block, static_cast<std::ptrdiff_t>(heapcore_size(block)));
    heapcore_free(block);
}

// The chunk header just below the block.
void read_before_start() {
    void* block = filled(40);
    std::printf("%d\n", peek(block, -1));
    heapcore_free(block);
}

// The only pointer to the block is overwritten.
void* volatile kept;
void leak() {
    kept = filled(100);
    kept = nullptr;
}

// The heap ends the process on it (abort); the test looks at the debugger's report only.
void double_free() {
    std::signal(SIGABRT, [](int) { std::_Exit(0); });
    void* block = filled(40);
    heapcore_free(block);
    heapcore_free(block);
}

void aligned_read_past_end() {
    void* block = heapcore_memalign(100, 256);
    std::memset(block, 0, heapcore_size(block));
    std::printf("%d\n", peek(block, static_cast<std::ptrdiff_t>(heapcore_size(block))));
    heapcore_free(block);
}

// The tail that a shrink gave back is no longer the block's.
void read_shrunk_tail() {
    void* block = filled(400);
    std::size_t received = 0;
    heapcore_shrink(block, 40, 40, &received, 1);
    std::printf("%d\n", peek(block, static_cast<std::ptrdiff_t>(received) + 8));
    heapcore_free(block);
}

// A block grown in place ends at its new size.
void write_past_grown_end() {
    void* block = filled(40);
    std::size_t received = 0;
    heapcore_grow(block, 200, 200, &received);
    touch(block, static_cast<std::ptrdiff_t>(received));
    heapcore_free(block);
}

void chain_node_after_release() {
    veltra_cont_memchain_impl chain{0, nullptr, nullptr};
    chain.last_link = &chain.first_link;
    heapcore_multialloc_nodes(10, 24, 0, &chain);
    void* node = chain.first_link;
    heapcore_multidealloc(&chain);
    touch(node, 8);
}

void lock_after_destroy() {
    void* sync = heapcore_sync_create();
    heapcore_sync_destroy(sync);
    heapcore_sync_lock(sync);
}

// Every entry point that hands out, resizes or takes back blocks, used as documented, with
// each byte written before it is read.
void clean() {
    unsigned sum = 0;
    auto use = [&sum](void* block) {
        const std::size_t usable = heapcore_size(block);
        std::memset(block, 1, usable);
        for (std::size_t i = 0; i < usable; ++i)
            sum += peek(block, static_cast<std::ptrdiff_t>(i));
    };
    void* small = heapcore_malloc(20);
    void* large = heapcore_malloc(1 << 20);  // mapped by itself
    void* aligned = heapcore_memalign(300, 1024);
    std::size_t received = 0;
    void* preferred = heapcore_alloc(100, 1000, &received);
    for (void* block : {small, large, aligned, preferred})
        use(block);
    heapcore_grow(small, 500, 600, &received);
    use(small);
    heapcore_shrink(preferred, 50, 50, &received, 1);
    use(preferred);

    // Backwards into the free chunk below: the old contents stay where they were.
    void* below = heapcore_malloc(200);
    void* block = filled(64);
    void* guard = heapcore_malloc(16);
    heapcore_free(below);
    const auto moved = heapcore_allocation_command(CMD_GROW_DOWN, 8, 200, 200, &received, block);
    if (moved.block != nullptr)
        block = moved.block;
    use(block);

    veltra_cont_memchain_impl chain{0, nullptr, nullptr};
    chain.last_link = &chain.first_link;
    heapcore_multialloc_nodes(300, 24, 0, &chain);
    const std::size_t lengths[] = {3, 70, 1000};
    heapcore_multialloc_arrays(3, lengths, 4, 0, &chain);
    for (void* node = chain.first_link; node != nullptr; node = *static_cast<void**>(node)) {
        const auto last = static_cast<std::ptrdiff_t>(heapcore_size(node)) - 1;
        touch(node, last);
        sum += peek(node, last);
    }
    heapcore_multidealloc(&chain);

    void* sync = heapcore_sync_create();
    heapcore_sync_lock(sync);
    heapcore_sync_unlock(sync);
    heapcore_sync_destroy(sync);

    sum +=
        static_cast<unsigned>(heapcore_allocated_memory() + heapcore_malloc_stats().bytes_in_use);
    for (void* held : {small, large, aligned, preferred, block, guard})
        heapcore_free(held);
    heapcore_trim(0);
    std::printf("%u %d\n", sum, heapcore_all_deallocated());
}

struct bug_case {
    std::string_view name;
    void (*run)();
};

constexpr bug_case cases[] = {
    {"use_after_free", use_after_free},
    {"read_past_end", read_past_end},
    {"write_past_end", write_past_end},
    {"read_before_start", read_before_start},
    {"leak", leak},
    {"double_free", double_free},
    {"aligned_read_past_end", aligned_read_past_end},
    {"read_shrunk_tail", read_shrunk_tail},
    {"write_past_grown_end", write_past_grown_end},
    {"chain_node_after_release", chain_node_after_release},
    {"lock_after_destroy", lock_after_destroy},
    {"clean", clean},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        for (const bug_case& c : cases) {
            if (c.name == argv[1]) {
                c.run();
                return 0;
            }
        }
    }
    std::fprintf(stderr, "usage: heap_bugs <case>\n");
    return 2;
}
