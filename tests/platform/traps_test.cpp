// Guarded regions: the records of processor traps, and exceptions passing through.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

#include "emulator.hpp"
#include "platform/platform.hpp"
#include "sanitizers.hpp"

namespace veltra::platform {
namespace {

// The record a filter receives, and the order in which the regions are asked.
struct seen_record {
    exception_record record = {};
    int asked = 0;
};

int record_and_decline(void* seen, const exception_record& record) noexcept {
    static_cast<seen_record*>(seen)->record = record;
    static_cast<seen_record*>(seen)->asked = 1;
    return exception_continue_search;
}

int take(void* seen, const exception_record&) noexcept {
    static_cast<seen_record*>(seen)->asked = 2;
    return exception_execute_handler;
}

volatile std::uintptr_t address_0x20 = 0x20;
volatile std::uintptr_t address_0x30 = 0x30;

TEST(PlatformTraps, RecordsOfAccessViolations) {
    VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
    VELTRA_SKIP_UNLESS(tests::trap_records_saved(), "the page fault's error code with its signal");
    const long page = sysconf(_SC_PAGESIZE);
    static void* data_page = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const struct {
        const char* name;
        void (*fault)(void*);
        std::uintptr_t access;
        std::uintptr_t address;
    } cases[] = {
        {"read", [](void*) { (void)*reinterpret_cast<volatile int*>(address_0x20); }, 0, 0x20},
        {"write", [](void*) { *reinterpret_cast<volatile int*>(address_0x30) = 0; }, 1, 0x30},
        {"execute", [](void*) { reinterpret_cast<void (*)()>(data_page)(); }, 8,
         reinterpret_cast<std::uintptr_t>(data_page)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen_record inner, outer;
        struct region {
            void (*fault)(void*);
            seen_record* inner;
        } nested = {c.fault, &inner};
        const auto run_inner = [](void* context) {
            region& r = *static_cast<region*>(context);
            run_guarded(r.fault, nullptr, &record_and_decline, r.inner);
        };
        EXPECT_EQ(run_guarded(run_inner, &nested, &take, &outer), guarded_result::handled);
        EXPECT_EQ(inner.asked, 1);
        EXPECT_EQ(outer.asked, 2);
        EXPECT_EQ(inner.record.exception_code, exception_access_violation);
        EXPECT_EQ(inner.record.number_parameters, 2u);
        EXPECT_EQ(inner.record.exception_information[0], c.access);
        EXPECT_EQ(inner.record.exception_information[1], c.address);
    }
    munmap(data_page, static_cast<std::size_t>(page));
}

TEST(PlatformTraps, ExceptionsPassThroughAndTheRegionCloses) {
    struct sigaction before = {};
    sigaction(SIGSEGV, nullptr, &before);
    seen_record seen;
    EXPECT_THROW(run_guarded([](void*) { throw 5; }, nullptr, &take, &seen), int);
    struct sigaction after = {};
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_EQ(run_guarded([](void*) {}, nullptr, &take, &seen), guarded_result::returned);
    EXPECT_EQ(seen.asked, 0);
}

}  // namespace
}  // namespace veltra::platform
