// Windows: the system's provider list read from a registry without one. HKEY_LOCAL_MACHINE stands
// for an empty key of the test's own, so the system answers every index of the list with the same
// failure; the search for a provider ends there instead of going on for ever.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.hpp"
#include "support/support.hpp"
#include "veltra/random/random_device.hpp"
#include "veltra/system/error_code.hpp"

namespace veltra::random {
namespace {

TEST(UnreadableProviderList, EndsTheSearchAndFailsTheAcquisition) {
    const test::scoped_registry empty_machine_key;
    char name[80];
    std::uint32_t size = sizeof name;
    std::uint32_t type = 0;
    ASSERT_FALSE(platform::crypt_enum_providers(0, nullptr, 0, &type, name, &size));
    const std::uint32_t error = platform::get_last_error();
    ASSERT_NE(error, platform::error_no_more_items);
    ASSERT_NE(error, platform::error_more_data);
    EXPECT_THROW(random_device(), system::system_error);
}

}  // namespace
}  // namespace veltra::random
