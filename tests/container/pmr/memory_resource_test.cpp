/*
 * Checks the process-wide resources: the new/delete resource, the null resource and the default
 * resource, which can be swapped at run time. The program replaces the global array operators;
 * they count calls, keep the last size and can fail once, and the new/delete tests look at this
 * record around a call to the resource. The default resource is shared by the whole program, so
 * the tests that change it use a fixture which puts it back. The last two tests read and install
 * it from several threads.
 */
#include "veltra/container/pmr/memory_resource.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "container/pmr/recording_resource.hpp"
#include "handshake.hpp"
#include "veltra/container/heapcore.hpp"
#include "veltra/exception.hpp"

// The global array operators, replaced for this test program so that the tests see what the
// new/delete resource asks of them.
namespace {
std::atomic<std::size_t> array_new_calls{0};
std::atomic<std::size_t> last_array_new_bytes{0};
// One-shot switch: the next array new consumes it and throws, so a test that arms it leaves later
// allocations working.
std::atomic<bool> fail_array_new{false};
}  // namespace

void* operator new[](std::size_t bytes) {
    ++array_new_calls;
    last_array_new_bytes = bytes;
    if (fail_array_new.exchange(false))
        throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhaustion here; asking for one byte gives
    // a zero-sized request a real pointer.
    if (void* p = std::malloc(bytes != 0 ? bytes : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace veltra::container::pmr {
namespace {

using testing::recording_resource;

// On Windows the container DLL's calls of operator new[] are bound to the C++ run-time's DLL:
// a program's replacement reaches only the program's own calls, so these tests cannot see them.
#ifdef _WIN32
#define VELTRA_SKIP_WHERE_NEW_IS_NOT_REPLACED_FOR_DLLS()                                         \
    GTEST_SKIP() << "a program's replacement of operator new[] does not reach a DLL's calls on " \
                    "Windows"
#else
#define VELTRA_SKIP_WHERE_NEW_IS_NOT_REPLACED_FOR_DLLS() static_cast<void>(0)
#endif

// Restores the default resource whatever a test installed.
class DefaultResource : public ::testing::Test {
  protected:
    // Runs after the locals of the test body are destroyed, so the default does not go on pointing
    // at a recording resource that is gone. Null stands for the new/delete resource.
    ~DefaultResource() override { set_default_resource(nullptr); }
};

TEST(GlobalResources, AreSingletonsComparedByIdentity) {
    memory_resource* const new_delete = new_delete_resource();
    memory_resource* const null = null_memory_resource();
    EXPECT_EQ(new_delete, new_delete_resource());
    EXPECT_EQ(null, null_memory_resource());
    EXPECT_NE(static_cast<void*>(new_delete), static_cast<void*>(null));
    EXPECT_TRUE(new_delete->is_equal(*new_delete));
    EXPECT_TRUE(null->is_equal(*null));
    EXPECT_FALSE(new_delete->is_equal(*null));
    EXPECT_FALSE(null->is_equal(*new_delete));
}

TEST(NewDeleteResource, PassesTheSizeToArrayNewWhateverTheAlignment) {
    VELTRA_SKIP_WHERE_NEW_IS_NOT_REPLACED_FOR_DLLS();
    for (std::size_t alignment : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(alignment);
        const std::size_t calls_before = array_new_calls;
        void* const p = new_delete_resource()->allocate(24, alignment);
        EXPECT_EQ(array_new_calls, calls_before + 1);
        EXPECT_EQ(last_array_new_bytes, 24u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % max_alignment, 0u);
        new_delete_resource()->deallocate(p, 24, alignment);
    }
}

TEST(NewDeleteResource, PassesArrayNewFailureThrough) {
    // The skip returns from the test, so it has to come before the switch is armed: where the
    // resource does not reach the replaced operator, the armed failure would hit some later array
    // new.
    VELTRA_SKIP_WHERE_NEW_IS_NOT_REPLACED_FOR_DLLS();
    fail_array_new = true;
    try {
        (void)new_delete_resource()->allocate(16);
        FAIL() << "no exception";
    } catch (const std::bad_alloc& e) {
        // The operator's own exception, not the resources' "bad allocation".
        EXPECT_STRNE(e.what(), "bad allocation");
    }
}

TEST(NullResource, RefusesEveryRequestWithBadAllocation) {
    for (std::size_t bytes : {0u, 1u, 4096u}) {
        SCOPED_TRACE(bytes);
        try {
            (void)null_memory_resource()->allocate(bytes, 1);
            FAIL() << "no exception";
        } catch (const veltra::exception&) {
            // Handlers are tried in order, so this one must precede std::bad_alloc to catch an
            // exception that is derived from both types.
            FAIL() << "thrown wrapped";
        } catch (const std::bad_alloc& e) {
            EXPECT_STREQ(e.what(), "bad allocation");
        }
    }
}

TEST(NullResource, IgnoresDeallocation) {
    int object = 0;
    // The address is that of a local variable, so passing it on to a real deallocation function
    // would be an error.
    null_memory_resource()->deallocate(&object, sizeof object, alignof(int));
    null_memory_resource()->deallocate(nullptr, 0, 1);
    EXPECT_EQ(object, 0);
}

TEST_F(DefaultResource, StartsAsTheNewDeleteResource) {
    EXPECT_EQ(get_default_resource(), new_delete_resource());
}

TEST_F(DefaultResource, SetReturnsThePreviousAndNullMeansNewDelete) {
    recording_resource first;
    recording_resource second;
    EXPECT_EQ(set_default_resource(&first), new_delete_resource());
    EXPECT_EQ(get_default_resource(), &first);
    EXPECT_EQ(set_default_resource(&first), &first);
    EXPECT_EQ(set_default_resource(&second), &first);
    EXPECT_EQ(set_default_resource(nullptr), &second);
    EXPECT_EQ(get_default_resource(), new_delete_resource());
}

// The getter and the setter wait for the allocator's process-wide lock.
TEST_F(DefaultResource, IsGuardedByTheProcessWideLock) {
    recording_resource installed;
    // Order matters: the set case installs the resource that the get case then expects to read.
    const struct {
        const char* name;
        memory_resource* (*call)(memory_resource*);
        memory_resource* seen;  // what the call returns once the lock is released
    } cases[] = {
        {"set", [](memory_resource* r) { return set_default_resource(r); }, new_delete_resource()},
        {"get", [](memory_resource*) { return get_default_resource(); }, &installed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> done{false};
        memory_resource* returned = nullptr;
        tests::announcement about_to_lock;
        // Taken before the thread exists, so a failed assertion leaves no joinable thread behind.
        ASSERT_TRUE(heapcore_global_sync_lock());
        std::thread caller([&] {
            about_to_lock.announce();
            returned = c.call(&installed);
            done = true;
        });
        about_to_lock.await();
        // The caller cannot finish its call while this thread holds the lock, so done stays false
        // however the threads are scheduled.
        EXPECT_FALSE(done);
        heapcore_global_sync_unlock();
        // The join makes the caller's plain write to returned visible to the checks below.
        caller.join();
        EXPECT_TRUE(done);
        EXPECT_EQ(returned, c.seen);
        EXPECT_EQ(get_default_resource(), &installed);
    }
}

TEST_F(DefaultResource, ConcurrentUseAlwaysSeesAnInstalledResource) {
    recording_resource installed;
    std::atomic<bool> wrong{false};
    std::thread setter([&] {
        // The last round has i = 1999, which installs null, so the new/delete resource is the
        // default again when the setter ends.
        for (int i = 0; i < 2000; ++i)
            set_default_resource(i % 2 == 0 ? &installed : nullptr);
    });
    std::thread getter([&] {
        for (int i = 0; i < 2000; ++i) {
            memory_resource* const seen = get_default_resource();
            if (seen != &installed && seen != new_delete_resource())
                wrong = true;
        }
    });
    setter.join();
    getter.join();
    EXPECT_FALSE(wrong);
}

}  // namespace
}  // namespace veltra::container::pmr
