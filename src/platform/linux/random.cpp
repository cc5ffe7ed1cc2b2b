// Cryptographic providers over the kernel's random source (getrandom). The layer lists a fixed
// set of providers, all backed by that source; none keeps a generator of its own. A provider
// context is one page of a private mapping of its own, which the kernel wipes in a child after
// fork and leaves out of core dumps; it buffers kernel bytes so that small draws need no system
// call, refilled by one getrandom call: each byte is handed out once and erased when taken, and
// no byte buffered before a fork is handed out after it in the parent or in the child (the next
// draw on either side refills). A failing refill fails the draw that needed it: ENOSYS gives
// error_not_supported, any other error nte_fail. Names are compared exactly, and a name listed
// with another type, 0 included, gives nte_prov_type_no_match.
#include <sys/mman.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/detail/native.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/platform.hpp"

namespace veltra::platform {
namespace {

struct provider_entry {
    const char* name;
    std::uint32_t type;
};

// Every provider draws from the same kernel source; they differ only in name and type.
constexpr provider_entry providers[] = {
    {"Microsoft Base Cryptographic Provider v1.0", prov_rsa_full},
    {"Microsoft Enhanced Cryptographic Provider v1.0", prov_rsa_full},
    {"Microsoft Enhanced RSA and AES Cryptographic Provider", prov_rsa_aes},
};

// A context fills one page, and the pool takes what the counters leave of it: one refill then
// serves a thousand 4-byte draws, so the system call's cost all but vanishes from a draw.
// getrandom may return less than that when a signal arrives; fill_from_kernel asks again.
constexpr std::size_t context_bytes = 4096;
constexpr std::uint32_t pool_size =
    context_bytes - sizeof(std::uint64_t) - 2 * sizeof(std::uint32_t);

// An open context. Zero-filled is the empty state, so a child after fork, whose copy of the
// page the kernel has wiped, finds no bytes and refills from the kernel itself.
//
//   generation  the fork generation the pool's bytes were drawn in
//   available   the number of bytes not yet handed out: always the last `available` of pool;
//               handed-out bytes are zero
//   unbuffered  1 without both guards against sharing bytes across a fork (the wiped page, the
//               fork generation): then every call goes to the kernel and pool stays unused (a
//               child sees 0 only where the page is wiped)
struct crypt_context {
    std::uint64_t generation;
    std::uint32_t available;
    std::uint32_t unbuffered;
    unsigned char pool[pool_size];
};
static_assert(sizeof(crypt_context) == context_bytes);

// The forks the process has seen, counted after each one in the parent and in the child: bytes
// are handed out only in the generation they were drawn in. Unlike the wiped page this does not
// rest on the kernel honouring advice it accepted, which not every one does (the i386 user-mode
// emulator returns 0 and ignores it); and the parent drops its bytes too, so no byte drawn
// before a fork is handed out after it in either process, whatever the child's memory holds.
constinit std::atomic<std::uint64_t> fork_generation = 0;

void next_fork_generation() noexcept {
    fork_generation.fetch_add(1, std::memory_order_relaxed);
}

// Registered with the first context; false when the C library cannot keep the handlers.
bool fork_generation_counted() noexcept {
    static const bool registered =
        register_fork_handlers(nullptr, &next_fork_generation, &next_fork_generation);
    return registered;
}

// Pages of released contexts, erased and with their advice in place, kept for the next
// acquisitions: a fresh page costs a mapping, two pieces of advice and a page fault, which a
// random device would otherwise pay on every construction. A slot holds one page or null; single
// exchanges need no lock, and in a child after fork the pages are wiped, still empty contexts.
constexpr std::size_t cached_pages = 8;
constinit std::atomic<void*> page_cache[cached_pages] = {};

void* cached_page() noexcept {
    for (std::atomic<void*>& slot : page_cache) {
        if (slot.load(std::memory_order_relaxed) == nullptr)
            continue;
        if (void* page = slot.exchange(nullptr, std::memory_order_acquire))
            return page;
    }
    return nullptr;
}

bool cache_page(void* page) noexcept {
    for (std::atomic<void*>& slot : page_cache) {
        void* empty = nullptr;
        if (slot.compare_exchange_strong(empty, page, std::memory_order_release,
                                         std::memory_order_relaxed))
            return true;
    }
    return false;
}

// A new empty context: a cached page (all zero, the empty state) or a fresh one.
crypt_context* new_context() noexcept {
    if (void* page = cached_page())
        return static_cast<crypt_context*>(page);
    void* page = ::mmap(nullptr, sizeof(crypt_context), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return nullptr;
    crypt_context* opened = new (page) crypt_context{};
    // Parent and child must never share bytes: without both guards the context goes without a
    // pool. Keeping the bytes out of core dumps is a courtesy; its failure changes nothing.
    if (::madvise(page, sizeof(crypt_context), MADV_WIPEONFORK) != 0 || !fork_generation_counted())
        opened->unbuffered = 1;
    ::madvise(page, sizeof(crypt_context), MADV_DONTDUMP);
    return opened;
}

bool fail(std::uint32_t error) noexcept {
    set_last_error(error);
    return false;
}

const provider_entry* find_provider(const char* name) noexcept {
    for (const provider_entry& entry : providers) {
        if (std::strcmp(entry.name, name) == 0)
            return &entry;
    }
    return nullptr;
}

// Fills `length` bytes from the kernel, or sets the last error and returns false.
bool fill_from_kernel(unsigned char* out, std::size_t length) noexcept {
    if (detail::injected_with_last_error(operation::get_random))
        return false;
    while (length > 0) {
        const ssize_t got = ::getrandom(out, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno == ENOSYS ? error_not_supported : nte_fail);
        }
        out += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

// Hands out `length` bytes from the pool, refilling it whenever it runs dry.
bool take_from_pool(crypt_context& context, unsigned char* out, std::uint32_t length) noexcept {
    const std::uint64_t generation = fork_generation.load(std::memory_order_relaxed);
    if (context.generation != generation) [[unlikely]] {
        // A fork came between: what is left was drawn before it.
        std::memset(context.pool + (pool_size - context.available), 0, context.available);
        context.available = 0;
        context.generation = generation;
    }
    // The usual draw, one 32-bit number from a pool that holds it: moves of a fixed size, which
    // compile to a load and two stores instead of two library calls.
    if (length == sizeof(std::uint32_t) && context.available >= length) [[likely]] {
        unsigned char* first = context.pool + (pool_size - context.available);
        std::memcpy(out, first, sizeof(std::uint32_t));
        std::memset(first, 0, sizeof(std::uint32_t));
        context.available -= sizeof(std::uint32_t);
        return true;
    }
    while (length > 0) {
        if (context.available == 0) {
            if (!fill_from_kernel(context.pool, pool_size)) {
                // A partial refill is never handed out; it is not left behind either.
                std::memset(context.pool, 0, pool_size);
                return false;
            }
            context.available = pool_size;
        }
        const std::uint32_t taken = length < context.available ? length : context.available;
        unsigned char* first = context.pool + (pool_size - context.available);
        std::memcpy(out, first, taken);
        // The context lives on, so these stores are not dead and stay.
        std::memset(first, 0, taken);
        context.available -= taken;
        out += taken;
        length -= taken;
    }
    return true;
}

}  // namespace

bool detail::native::enum_providers(std::uint32_t index, std::uint32_t* provider_type, char* name,
                                    std::uint32_t* name_size) noexcept {
    if (index >= std::size(providers))
        return fail(error_no_more_items);
    const provider_entry& entry = providers[index];
    const std::uint32_t needed = static_cast<std::uint32_t>(std::strlen(entry.name) + 1);
    const bool fits = *name_size >= needed;
    *name_size = needed;
    if (!fits)
        return fail(error_more_data);
    std::memcpy(name, entry.name, needed);
    *provider_type = entry.type;
    return true;
}

bool detail::native::acquire_context(crypt_provider* context, const char* provider_name,
                                     std::uint32_t provider_type, std::uint32_t) noexcept {
    const provider_entry* entry = find_provider(provider_name);
    if (entry == nullptr)
        return fail(nte_keyset_not_def);
    if (entry->type != provider_type)
        return fail(nte_prov_type_no_match);
    crypt_context* opened = new_context();
    if (opened == nullptr)
        return fail(nte_no_memory);
    *context = reinterpret_cast<crypt_provider>(opened);
    return true;
}

bool detail::native::gen_random(crypt_provider context, std::uint32_t length,
                                unsigned char* buffer) noexcept {
    crypt_context& open = *reinterpret_cast<crypt_context*>(context);
    return open.unbuffered ? fill_from_kernel(buffer, length)
                           : take_from_pool(open, buffer, length);
}

bool detail::native::release_context(crypt_provider context) noexcept {
    void* page = reinterpret_cast<void*>(context);
    // Only a page the kernel wipes in a child is kept: erased, it is a new empty context.
    const bool reusable = reinterpret_cast<crypt_context*>(page)->unbuffered == 0;
    // explicit_bzero: the compiler may not drop the erasure of memory about to be unmapped.
    ::explicit_bzero(page, sizeof(crypt_context));
    if (reusable && cache_page(page))
        return true;
    if (::munmap(page, sizeof(crypt_context)) != 0)
        return fail(error_invalid_handle);
    return true;
}

}  // namespace veltra::platform
