// The cryptographic provider: its providers, contexts and the bytes they draw. The buffer of
// kernel bytes, its refills and forks are Linux's; the rest is the contract on both systems.
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace veltra::platform {
namespace {

class CryptProvider : public ::testing::Test {
  protected:
    void TearDown() override {
        clear_failures();
        if (context_ != 0) {
            EXPECT_TRUE(crypt_release_context(context_, 0));
        }
    }
    void open(const char* name = "Microsoft Base Cryptographic Provider v1.0",
              std::uint32_t type = prov_rsa_full) {
        ASSERT_TRUE(crypt_acquire_context(&context_, nullptr, name, type,
                                          crypt_verifycontext | crypt_silent));
        ASSERT_NE(context_, 0u);
    }
    crypt_provider context_ = 0;
};

struct listed_provider {
    std::string name;
    std::uint32_t type;
    bool operator==(const listed_provider&) const = default;
};

// The providers as listed, up to the end of the list, which must be error_no_more_items.
std::vector<listed_provider> list_providers() {
    std::vector<listed_provider> listed;
    for (std::uint32_t index = 0;; ++index) {
        char name[128];
        std::uint32_t size = sizeof name;
        std::uint32_t type = 0;
        if (!crypt_enum_providers(index, nullptr, 0, &type, name, &size))
            break;
        EXPECT_EQ(size, std::strlen(name) + 1);
        listed.push_back({name, type});
    }
    EXPECT_EQ(get_last_error(), error_no_more_items);
    return listed;
}

// The three providers the libraries name are listed with their types: on Linux they are the
// whole list, in this order; the system may list more.
TEST_F(CryptProvider, ListsTheNamedProvidersThenNoMoreItems) {
    const listed_provider named[] = {
        {"Microsoft Base Cryptographic Provider v1.0", prov_rsa_full},
        {"Microsoft Enhanced Cryptographic Provider v1.0", prov_rsa_full},
        {"Microsoft Enhanced RSA and AES Cryptographic Provider", prov_rsa_aes},
    };
    const std::vector<listed_provider> listed = list_providers();
#if defined(_WIN32)
    for (const listed_provider& provider : named) {
        SCOPED_TRACE(provider.name);
        EXPECT_NE(std::find(listed.begin(), listed.end(), provider), listed.end());
    }
#else
    EXPECT_EQ(listed, std::vector<listed_provider>(std::begin(named), std::end(named)));
#endif
}

// A name needs its length plus the NUL: a buffer of as many bytes as the name has characters
// is too small, and nothing is written to it.
TEST_F(CryptProvider, ANameThatDoesNotFitIsReportedWithItsSize) {
    const std::vector<listed_provider> listed = list_providers();
    ASSERT_FALSE(listed.empty());
    const std::uint32_t length = static_cast<std::uint32_t>(listed[0].name.size());
    const struct {
        std::uint32_t size;
        bool fits;
    } cases[] = {{0, false}, {length, false}, {length + 1, true}, {80, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        char name[80];
        std::memset(name, '#', sizeof name);
        std::uint32_t size = c.size;
        std::uint32_t type = 0;
        EXPECT_EQ(crypt_enum_providers(0, nullptr, 0, &type, name, &size), c.fits);
        EXPECT_EQ(size, length + 1);
        if (!c.fits) {
            EXPECT_EQ(get_last_error(), error_more_data);
            EXPECT_EQ(name[0], '#');
            EXPECT_EQ(type, 0u);
        }
    }
}

TEST_F(CryptProvider, EnumerationRejectsBadArguments) {
    char name[80];
    std::uint32_t size = sizeof name;
    std::uint32_t type = 0;
    std::uint32_t reserved = 0;
    EXPECT_FALSE(crypt_enum_providers(0, &reserved, 0, &type, name, &size));
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
    EXPECT_FALSE(crypt_enum_providers(0, nullptr, 0, &type, name, nullptr));
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
    EXPECT_FALSE(crypt_enum_providers(0, nullptr, 1, &type, name, &size));
    EXPECT_EQ(get_last_error(), nte_bad_flags);
}

TEST_F(CryptProvider, AcquisitionFailures) {
    // Windows has no provider of type 0 at all; the layer's own list has the name with another.
#if defined(_WIN32)
    const std::uint32_t no_type_error = nte_bad_prov_type;
#else
    const std::uint32_t no_type_error = nte_prov_type_no_match;
#endif
    crypt_provider unused = 0;
    const char* base = "Microsoft Base Cryptographic Provider v1.0";
    const std::uint32_t flags = crypt_verifycontext | crypt_silent;
    const struct {
        const char* what;
        crypt_provider* context;
        const char* container;
        const char* name;
        std::uint32_t type;
        std::uint32_t flags;
        std::uint32_t error;
    } cases[] = {
        {"unknown name", &unused, nullptr, "Microsoft", prov_rsa_full, flags, nte_keyset_not_def},
        {"other type", &unused, nullptr, base, prov_rsa_aes, flags, nte_prov_type_no_match},
        {"no type", &unused, nullptr, base, 0, flags, no_type_error},
        {"key container", &unused, "keys", base, prov_rsa_full, flags, nte_bad_keyset_param},
        {"without verify", &unused, nullptr, base, prov_rsa_full, crypt_silent,
         nte_bad_keyset_param},
        {"unknown flag", &unused, nullptr, base, prov_rsa_full, flags | 1, nte_bad_flags},
        {"null name", &unused, nullptr, nullptr, prov_rsa_full, flags, error_invalid_parameter},
        {"null output", nullptr, nullptr, base, prov_rsa_full, flags, error_invalid_parameter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(crypt_acquire_context(c.context, c.container, c.name, c.type, c.flags));
        EXPECT_EQ(get_last_error(), c.error);
        EXPECT_EQ(unused, 0u);
    }
}

TEST_F(CryptProvider, FillsRequestsOfAnyLength) {
    open("Microsoft Enhanced RSA and AES Cryptographic Provider", prov_rsa_aes);
    for (std::uint32_t length : {0u, 1u, 3u, 255u, 256u, 257u, 4096u}) {
        SCOPED_TRACE(length);
        std::vector<unsigned char> bytes(length + 1, 0);
        ASSERT_TRUE(crypt_gen_random(context_, length, bytes.data()));
        EXPECT_EQ(bytes[length], 0) << "wrote past the end";
        if (length >= 32) {
            int zero_bytes = 0;
            for (std::uint32_t i = 0; i < length; ++i)
                zero_bytes += bytes[i] == 0;
            EXPECT_LT(zero_bytes, static_cast<int>(length / 16));
        }
    }
}

TEST_F(CryptProvider, GenerationRejectsBadArguments) {
    unsigned char byte = 0;
    EXPECT_FALSE(crypt_gen_random(0, 1, &byte));
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
    open();
    EXPECT_FALSE(crypt_gen_random(context_, 1, nullptr));
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
}

#if !defined(_WIN32)
// The buffer of kernel bytes runs dry some draws after a refill; only the draw that needs the
// failing refill fails, with the buffer zeroed, and the next draw refills.
TEST_F(CryptProvider, AFailingRefillFailsOnlyTheDrawThatNeedsIt) {
    open();
    unsigned char bytes[4];
    ASSERT_TRUE(crypt_gen_random(context_, sizeof bytes, bytes));
    fail_next(operation::get_random, nte_fail);
    int draws = 0;
    while (crypt_gen_random(context_, sizeof bytes, bytes)) {
        ASSERT_LT(++draws, 4096) << "the refill never came";
    }
    EXPECT_EQ(get_last_error(), nte_fail);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);
    EXPECT_TRUE(crypt_gen_random(context_, sizeof bytes, bytes));
}

// A released context's page may serve the next context: that one still starts with no bytes, so
// its first draw goes to the kernel.
TEST_F(CryptProvider, ANewContextNeverHandsOutBytesOfAReleasedOne) {
    unsigned char bytes[4];
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        open();
        fail_next(operation::get_random, nte_fail);
        EXPECT_FALSE(crypt_gen_random(context_, sizeof bytes, bytes));
        EXPECT_TRUE(crypt_gen_random(context_, sizeof bytes, bytes));
        ASSERT_TRUE(crypt_release_context(context_, 0));
        context_ = 0;
    }
}

// A context's page is wiped in a child by a kernel that honours the advice, which not every one
// that accepts it does (the user-mode emulator does not). After a fork neither process hands out
// a byte buffered before it: each side's next draw goes to the kernel.
TEST_F(CryptProvider, NoByteBufferedBeforeAForkIsHandedOutAfterIt) {
    open();
    unsigned char bytes[4];
    ASSERT_TRUE(crypt_gen_random(context_, sizeof bytes, bytes));  // the buffer is full now
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    fail_next(operation::get_random, nte_fail);
    const bool refilled =
        !crypt_gen_random(context_, sizeof bytes, bytes) && get_last_error() == nte_fail;
    if (child == 0)
        ::_exit(refilled ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(refilled) << "the parent handed out a buffered byte";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child handed out a buffered byte";
}

// Without its fork handlers a context would rest on the kernel's wipe alone: it buffers nothing,
// and every draw goes to the kernel. The handlers are registered with the first context, so
// this runs in a fresh process.
TEST_F(CryptProvider, WithoutForkHandlersEveryDrawGoesToTheKernel) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fail_next(operation::register_fork_handlers, error_not_enough_memory);
            open();
            unsigned char bytes[4];
            const bool first = crypt_gen_random(context_, sizeof bytes, bytes);
            fail_next(operation::get_random, nte_fail);
            const bool second = crypt_gen_random(context_, sizeof bytes, bytes);
            std::_Exit(first && !second ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif  // !defined(_WIN32)

TEST_F(CryptProvider, ReleaseRejectsBadArguments) {
    EXPECT_FALSE(crypt_release_context(0, 0));
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
    open();
    EXPECT_FALSE(crypt_release_context(context_, 1));
    EXPECT_EQ(get_last_error(), nte_bad_flags);
}

}  // namespace
}  // namespace veltra::platform
