// A device whose release fails still frees what it holds, whether the failure is thrown from its
// destructor or dropped because another exception is on its way. The C library's heap counts
// show it; under AddressSanitizer, which keeps its own heap, the leak check at exit does.
#include <gtest/gtest.h>
#include <malloc.h>

#include <stdexcept>

#include "platform/platform.hpp"
#include "veltra/random/random_device.hpp"
#include "veltra/system/error_code.hpp"

namespace veltra::random {
namespace {

void fail_the_release() {
    platform::fail_next(platform::operation::crypt_release_context, platform::error_invalid_handle);
}

TEST(RandomDeviceMemory, AFailedReleaseFreesTheDevice) {
    const struct {
        const char* name;
        void (*release_fails)();
    } cases[] = {
        {"thrown",
         [] {
             try {
                 random_device device;
                 fail_the_release();
             } catch (const system::system_error&) {
             }
         }},
        {"dropped while unwinding",
         [] {
             try {
                 random_device device;
                 fail_the_release();
                 throw std::logic_error("first");
             } catch (const std::logic_error&) {
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.release_fails();  // what is made once (the exception machinery's first use)
        const std::size_t in_use = mallinfo2().uordblks;
        for (int i = 0; i < 100; ++i)
            c.release_fails();
        EXPECT_EQ(mallinfo2().uordblks, in_use);
    }
    platform::clear_failures();
}

}  // namespace
}  // namespace veltra::random
