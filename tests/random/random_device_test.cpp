/*
 * Exercises random_device from construction through draws to destruction, checking the error
 * number, and often the exact message, when a step fails. Failures come either from a provider
 * name that cannot be acquired or from platform::fail_next, which makes a chosen system operation
 * fail with a given error. Armed failures are state shared by the whole process, so the moment of
 * arming matters: before construction for enumeration and acquisition, after it for draws and
 * release. The last tests look at the numbers themselves: their spread, and their difference
 * between devices and across a fork.
 */
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "platform/platform.hpp"
#include "veltra/exception.hpp"
#include "veltra/random/random_device.hpp"
#include "veltra/system/error_code.hpp"
#include "wine.hpp"

namespace veltra::random {
namespace {

using system::system_error;

// Also the provider of a default-constructed device: the acquisition and release tests expect this
// name in its messages.
const std::string base_provider = "Microsoft Base Cryptographic Provider v1.0";
const std::string aes_provider = "Microsoft Enhanced RSA and AES Cryptographic Provider";

// With "Could not acquire CSP context" and "Access is denied" this gives "veltra::random_device:
// Could not acquire CSP context Cryptographic Service Provider <provider>: Access is denied".
std::string expected_what(const std::string& message, const std::string& provider,
                          const std::string& system_text) {
    return "veltra::random_device: " + message + " Cryptographic Service Provider " + provider +
           ": " + system_text;
}

class RandomDevice : public ::testing::Test {
  protected:
    // Runs after a failed assertion too, so a failure armed but not used up cannot reach the next
    // test.
    void TearDown() override { platform::clear_failures(); }
};

static_assert(!std::is_copy_constructible_v<random_device>);
static_assert(!std::is_copy_assignable_v<random_device>);

TEST_F(RandomDevice, OpensEveryListedProviderByItsExactName) {
    const std::string names[] = {base_provider, "Microsoft Enhanced Cryptographic Provider v1.0",
                                 aes_provider};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        random_device device(name);
        EXPECT_EQ(device.entropy(), 10.0);
        // The number is dropped: the draw only has to succeed, since an exception here fails the
        // test.
        device();
    }
    random_device by_default;
    EXPECT_EQ(by_default.entropy(), 10.0);
}

TEST_F(RandomDevice, ANameNotListedCannotBeAcquired) {
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    // Near misses of a listed name: other case, a trailing space, the last character cut off. The
    // padded row adds 38 spaces to the 42 characters of the name to make exactly 80; a name longer
    // than 80 would wrap the unsigned subtraction.
    const std::string cases[] = {
        "",
        "microsoft base cryptographic provider v1.0",
        base_provider + " ",
        base_provider.substr(0, base_provider.size() - 1),
        std::string(79, 'x'),
        std::string(80, 'x'),
        base_provider + std::string(80 - base_provider.size(), ' '),
        std::string(300, 'M'),
    };
    for (const std::string& token : cases) {
        SCOPED_TRACE(token);
        try {
            random_device device(token);
            // Unlike FAIL, this does not return from the test, so the remaining names are still
            // tried.
            ADD_FAILURE() << "constructed";
        } catch (const system_error& e) {
            // The platform codes are unsigned; one with its top bit set becomes a negative int,
            // hence the cast before comparing.
            EXPECT_EQ(e.code().number(), static_cast<int>(platform::nte_keyset_not_def));
            EXPECT_EQ(&e.code().category(), &system::system_category());
            EXPECT_EQ(e.what(), expected_what("Could not acquire CSP context", token,
                                              "The keyset is not defined"));
        }
    }
}

TEST_F(RandomDevice, FailuresAreCaughtAsTheSuitesTypes) {
    EXPECT_THROW(random_device("none"), std::runtime_error);
    EXPECT_THROW(random_device("none"), veltra::exception);
    // A handler for a base class matches only if that base is unambiguous, so this would fail if
    // the thrown type held two separate std::exception bases.
    EXPECT_THROW(random_device("none"), std::exception);
}

// The enumeration decides the type passed on: an entry whose name does not fit is passed over,
// any other failure ends the search as the end of the list does, and a name not found goes on
// with the type of the last provider listed (none here: a type of 0, which has no providers).
TEST_F(RandomDevice, EnumerationFailuresDecideTheTypeAcquired) {
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    const unsigned every_index = std::numeric_limits<unsigned>::max();
    // The two rows for aes_provider show the difference: two entries too long are stepped over and
    // the name is still found further on, while a single access error ends the search before
    // reaching it.
    const struct {
        const char* what;
        std::string token;
        std::uint32_t error;
        unsigned times;
        std::uint32_t expected;  // 0: constructed
    } cases[] = {
        {"base entry too long for the buffer", base_provider, platform::error_more_data, 1,
         platform::nte_prov_type_no_match},
        {"later entry found past names too long", aes_provider, platform::error_more_data, 2, 0},
        {"base entry unreadable", base_provider, platform::error_access_denied, 1,
         platform::nte_prov_type_no_match},
        {"later entry not reached past an unreadable one", aes_provider,
         platform::error_access_denied, 1, platform::nte_prov_type_no_match},
        {"empty list", base_provider, platform::error_no_more_items, 1,
         platform::nte_prov_type_no_match},
        {"list unreadable at every index", base_provider, platform::nte_fail, every_index,
         platform::nte_prov_type_no_match},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::fail_next(platform::operation::crypt_enum_providers, c.error, c.times);
        try {
            random_device device(c.token);
            // Reaching this line is right only for rows expecting 0; a row expecting 0 that throws
            // instead fails the comparison in the handler.
            EXPECT_EQ(c.expected, 0u);
        } catch (const system_error& e) {
            EXPECT_EQ(e.code().number(), static_cast<int>(c.expected));
        }
        // A search that stops early leaves part of the armed count unused, which would otherwise
        // fail the enumeration of a following row.
        platform::clear_failures();
    }
}

TEST_F(RandomDevice, AcquisitionFailureReportsTheLastError) {
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    platform::fail_next(platform::operation::crypt_acquire_context, platform::error_access_denied);
    try {
        random_device device;
        FAIL() << "constructed";
    } catch (const system_error& e) {
        EXPECT_EQ(e.code().number(), static_cast<int>(platform::error_access_denied));
        EXPECT_EQ(e.what(), expected_what("Could not acquire CSP context", base_provider,
                                          "Access is denied"));
    }
}

TEST_F(RandomDevice, ReadingFailureLeavesTheDeviceUsable) {
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    const struct {
        platform::operation op;
        std::uint32_t error;
        const char* text;
    } cases[] = {
        {platform::operation::crypt_gen_random, platform::nte_fail, "An internal error occurred"},
        {platform::operation::get_random, platform::error_not_supported,
         "The request is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        random_device device(aes_provider);  // a fresh device, whose first draw needs the kernel
        platform::fail_next(c.op, c.error);
        try {
            device();
            ADD_FAILURE() << "drew a number";
        } catch (const system_error& e) {
            EXPECT_EQ(e.code().number(), static_cast<int>(c.error));
            EXPECT_EQ(e.what(), expected_what("error while reading", aes_provider, c.text));
        }
        // The armed failure was spent on the draw above, so the same device must now deliver: a
        // failed read may not leave it broken.
        EXPECT_NO_THROW(device());
    }
}

TEST_F(RandomDevice, ReleaseFailureIsThrownFromTheDestructor) {
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    try {
        random_device device;
        // Armed once the device is open, just before the closing brace destroys it inside the try
        // block. The exception can reach the handler only if the destructor is noexcept(false);
        // otherwise the program would terminate.
        platform::fail_next(platform::operation::crypt_release_context,
                            platform::error_invalid_handle);
    } catch (const system_error& e) {
        EXPECT_EQ(e.code().number(), static_cast<int>(platform::error_invalid_handle));
        EXPECT_EQ(e.what(), expected_what("Could not release CSP context", base_provider,
                                          "The handle is invalid"));
        return;
    }
    FAIL() << "no exception";
}

TEST_F(RandomDevice, ReleaseFailureDuringUnwindingIsDropped) {
    try {
        random_device device;
        platform::fail_next(platform::operation::crypt_release_context,
                            platform::error_invalid_handle);
        // Unwinding destroys the device while this exception is in flight. A second one leaving
        // the destructor would call std::terminate, so the release error has to be swallowed and
        // "first" must arrive unchanged.
        throw std::logic_error("first");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    // The release was tried and failed: the one failure armed is used up, so the next device is
    // released without it.
    EXPECT_NO_THROW({ random_device next; });
}

TEST_F(RandomDevice, DrawsCoverTheRangeWithBalancedBits) {
    random_device device;
    constexpr int draws = 4096;
    int ones[32] = {};
    unsigned int low = device.max();
    unsigned int high = 0;
    int upper_half = 0;
    for (int i = 0; i < draws; ++i) {
        const unsigned int value = device();
        low = std::min(low, value);
        high = std::max(high, value);
        // 2147483648 is 2^31, so this counts the same draws as ones[31].
        upper_half += value >= 2147483648u;
        for (int bit = 0; bit < 32; ++bit)
            ones[bit] += (value >> bit) & 1;
    }
    // Each bound cuts off about 1/256 of the range. The chance that 4096 fair draws all miss it is
    // (255/256)^4096, about one in ten million.
    EXPECT_LT(low, 0x01000000u);
    EXPECT_GT(high, 0xFF000000u);
    // Six standard deviations (32 for 4096 fair bits) either side of half.
    EXPECT_NEAR(upper_half, draws / 2, 192);
    // Each bit must be set in 1856 to 2240 of the draws.
    for (int bit = 0; bit < 32; ++bit) {
        SCOPED_TRACE(bit);
        EXPECT_NEAR(ones[bit], draws / 2, 192);
    }
}

TEST_F(RandomDevice, SeparateDevicesDrawSeparateNumbers) {
    random_device first;
    random_device second;
    std::array<unsigned int, 4> a{}, b{};
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = first();
        b[i] = second();
    }
    // Four 32-bit numbers make 128 bits, so equal arrays by chance are out of the question.
    EXPECT_NE(a, b);
}

#if !defined(_WIN32)
// A child after fork must not draw what the parent draws, though it shares the parent's
// already open device. (Windows has no fork.)
TEST_F(RandomDevice, ParentAndChildNeverDrawTheSameNumbers) {
    random_device device;
    // Drawing before the fork means the child inherits a copy of whatever the first draw left in
    // memory, not just an unused device.
    device();
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    std::array<unsigned int, 4> drawn{};
    // Runs in both processes, each filling its own copy of the array.
    for (unsigned int& value : drawn)
        value = device();
    // The child must leave through _exit: returning would carry on with the test run in a second
    // process.
    if (child == 0) {
        const bool sent = ::write(channel[1], drawn.data(), sizeof drawn) == sizeof drawn;
        ::_exit(sent ? 0 : 1);
    }
    std::array<unsigned int, 4> from_child{};
    // Blocks until the child has written its 16 bytes, so no other synchronisation is needed.
    EXPECT_EQ(::read(channel[0], from_child.data(), sizeof from_child), sizeof from_child);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(channel[0]);
    ::close(channel[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(drawn, from_child);
}
#endif

}  // namespace
}  // namespace veltra::random
