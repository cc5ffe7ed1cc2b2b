// The layer over the real Windows services: the system's message texts, its cryptographic
// providers by name, its placement of memory regions, and the test seam in front of each.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.hpp"
#include "wine.hpp"

namespace veltra::platform {
namespace {

// The fixture holds no state of its own; it only guarantees that a failure armed with fail_next
// and not used up by a failing test cannot strike the next test's calls.
class WindowsServices : public ::testing::Test {
  protected:
    void TearDown() override { clear_failures(); }
};

// MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), as the system category asks.
constexpr std::uint32_t neutral_default_language = 0x0400;

// The system allocates the text buffer, so its characters are copied into a string before the
// buffer goes back through local_free. A null buffer gives an empty string, which lets callers
// tell a missing text from a real one.
std::string message_of(std::uint32_t number) {
    char* text = nullptr;
    const std::uint32_t length = format_message(number, neutral_default_language, &text);
    std::string result = text == nullptr ? std::string() : std::string(text, length);
    local_free(text);
    return result;
}

TEST_F(WindowsServices, MessagesAreTheSystemsOwnTextsEndingInALineBreak) {
    for (std::uint32_t number : {error_file_not_found, error_access_denied, error_not_enough_memory,
                                 error_invalid_parameter}) {
        SCOPED_TRACE(number);
        const std::string text = message_of(number);
        // Three characters are the line break and at least one character of text. The assertion
        // also has to stop the test here, since size() - 2 would wrap around for a shorter text.
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    }
}

TEST_F(WindowsServices, MessageTextsAreWindowsSentences) {
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    EXPECT_EQ(message_of(error_file_not_found), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(message_of(error_access_denied), "Access is denied.\r\n");
    EXPECT_EQ(message_of(error_invalid_parameter), "The parameter is incorrect.\r\n");
}

TEST_F(WindowsServices, ANumberWithoutTextGivesNoBufferAndALastError) {
    // Clearing the last error first means that a value other than error_success at the end was set
    // by this call and not left by an earlier one.
    set_last_error(error_success);
    // The pointer starts as a non-null dummy, so finding null afterwards proves that the call
    // itself cleared it. The dummy is never dereferenced.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(format_message(0x0FFF'FFFF, neutral_default_language, &text), 0u);
    EXPECT_EQ(text, nullptr);
    EXPECT_NE(get_last_error(), error_success);
}

TEST_F(WindowsServices, InjectedMessageFailureReportsTheGivenError) {
    fail_next(operation::format_message, error_not_enough_memory);
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(format_message(error_file_not_found, neutral_default_language, &text), 0u);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(get_last_error(), error_not_enough_memory);
    EXPECT_FALSE(message_of(error_file_not_found).empty());  // only the next call failed
}

// The three providers the libraries name, each by its exact name and type.
TEST_F(WindowsServices, TheNamedProvidersDrawBytes) {
    // The type has to fit the name: the first two providers are of the RSA full type, the last of
    // the RSA and AES type.
    const struct {
        const char* name;
        std::uint32_t type;
    } providers[] = {
        {"Microsoft Base Cryptographic Provider v1.0", prov_rsa_full},
        {"Microsoft Enhanced Cryptographic Provider v1.0", prov_rsa_full},
        {"Microsoft Enhanced RSA and AES Cryptographic Provider", prov_rsa_aes},
    };
    for (const auto& provider : providers) {
        SCOPED_TRACE(provider.name);
        crypt_provider context = 0;
        // A verify context needs no stored key container, hence the null container name, and the
        // silent flag keeps the provider from showing any user interface. A failure ends the test,
        // because the calls below need a valid context.
        ASSERT_TRUE(crypt_acquire_context(&context, nullptr, provider.name, provider.type,
                                          crypt_verifycontext | crypt_silent));
        unsigned char bytes[32] = {};
        unsigned char zeros[32] = {};
        EXPECT_TRUE(crypt_gen_random(context, sizeof bytes, bytes));
        // The buffer starts zeroed, so a provider that reports success without writing is caught.
        // Thirty-two random bytes that are all zero by chance have a probability of 2 to the power
        // of -256.
        EXPECT_NE(std::memcmp(bytes, zeros, sizeof bytes), 0);
        EXPECT_TRUE(crypt_release_context(context, 0));
    }
}

TEST_F(WindowsServices, AnUnknownProviderNameIsRefused) {
    crypt_provider context = 0;
    EXPECT_FALSE(crypt_acquire_context(&context, nullptr, "No Such Cryptographic Provider",
                                       prov_rsa_full, crypt_verifycontext | crypt_silent));
    EXPECT_EQ(get_last_error(), nte_keyset_not_def);
}

TEST_F(WindowsServices, InjectedProviderFailuresReportTheGivenErrors) {
    crypt_provider context = 0;
    // The injected error differs from the one an unknown name gives, so the value read back can
    // only come from the seam. The name used here is a real one, which lets the same call succeed
    // below.
    fail_next(operation::crypt_acquire_context, nte_fail);
    EXPECT_FALSE(crypt_acquire_context(&context, nullptr,
                                       "Microsoft Base Cryptographic Provider v1.0", prov_rsa_full,
                                       crypt_verifycontext | crypt_silent));
    EXPECT_EQ(get_last_error(), nte_fail);
    // The repeated call must really succeed, both to show that the failure was used up and to give
    // the random draw below a valid context.
    ASSERT_TRUE(crypt_acquire_context(&context, nullptr,
                                      "Microsoft Base Cryptographic Provider v1.0", prov_rsa_full,
                                      crypt_verifycontext | crypt_silent));
    unsigned char byte = 0;
    fail_next(operation::crypt_gen_random, nte_bad_flags);
    EXPECT_FALSE(crypt_gen_random(context, 1, &byte));
    EXPECT_EQ(get_last_error(), nte_bad_flags);
    // The failed draw leaves the context usable, so it is still released properly.
    EXPECT_TRUE(crypt_release_context(context, 0));
}

constexpr std::uint32_t reserve_and_commit = mem_reserve | mem_commit;

// Regions bottom-up unless top-down is asked for; each one whole, committed, and free again
// once released.
TEST_F(WindowsServices, RegionsArePlacedBottomUpUnlessTopDownIsAsked) {
    // Three pages are 12288 bytes, enough to query from the middle of a region and see its
    // remaining two pages.
    constexpr std::size_t length = 3 * 4096;
    char* const low =
        static_cast<char*>(virtual_alloc(nullptr, length, reserve_and_commit, page_readwrite));
    char* const high = static_cast<char*>(
        virtual_alloc(nullptr, length, reserve_and_commit | mem_top_down, page_readwrite));
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    // Both regions are held at the same time, so their addresses can be compared: the top-down one
    // must lie above the other.
    EXPECT_LT(low, high);
    for (char* region : {low, high}) {
        memory_basic_information info{};
        // The query starts at the second page. The base address is then that page, the allocation
        // base is still the start of the region, and the size counts only from the queried page
        // on: 12288 - 4096 = 8192 bytes.
        ASSERT_EQ(virtual_query(region + 4096, info, sizeof info), sizeof info);
        EXPECT_EQ(info.base_address, region + 4096);
        EXPECT_EQ(info.allocation_base, region);
        EXPECT_EQ(info.state, mem_commit);
        EXPECT_EQ(info.region_size, length - 4096);
        // The last byte, at offset 12287, lies in the third page, so this read and the write after
        // it also show that the region is committed to its end.
        EXPECT_EQ(region[length - 1], 0);  // zeroed
        region[length - 1] = 1;            // and writable
    }
    EXPECT_TRUE(virtual_free(low, 0, mem_release));
    EXPECT_TRUE(virtual_free(high, 0, mem_release));
    memory_basic_information info{};
    // The address is only queried here, never read, since the region no longer exists after the
    // release.
    ASSERT_EQ(virtual_query(low, info, sizeof info), sizeof info);
    EXPECT_EQ(info.state, mem_free);
}

TEST_F(WindowsServices, ARegionIsReleasedOnlyWholeByItsBase) {
    char* const region =
        static_cast<char*>(virtual_alloc(nullptr, 2 * 4096, reserve_and_commit, page_readwrite));
    ASSERT_NE(region, nullptr);
    // The system's own numbers: an address that is not a region's base is an invalid address.
    EXPECT_FALSE(virtual_free(region + 4096, 0, mem_release));
    EXPECT_EQ(get_last_error(), error_invalid_address);
    // A release must pass a size of zero, because it takes the whole reservation; even the base
    // address is refused together with a size.
    EXPECT_FALSE(virtual_free(region, 4096, mem_release));
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
    memory_basic_information info{};
    ASSERT_EQ(virtual_query(region, info, sizeof info), sizeof info);
    // Neither refused call may have changed the region: it is still committed, and the correct
    // release below still works.
    EXPECT_EQ(info.state, mem_commit);
    EXPECT_TRUE(virtual_free(region, 0, mem_release));
}

TEST_F(WindowsServices, AQueryIntoATooSmallRecordIsRefused) {
    memory_basic_information info{};
    set_last_error(error_success);
    // One byte less than the record is already too small. The address queried is that of a live
    // local variable, so only the size can be the reason for the refusal.
    EXPECT_EQ(virtual_query(&info, info, sizeof info - 1), 0u);
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
}

TEST_F(WindowsServices, InjectedRegionFailuresReportTheGivenErrors) {
    fail_next(operation::virtual_alloc, error_not_enough_memory);
    EXPECT_EQ(virtual_alloc(nullptr, 4096, reserve_and_commit, page_readwrite), nullptr);
    EXPECT_EQ(get_last_error(), error_not_enough_memory);
    // The injected failure covered one call, so this one reaches the system and gives a real
    // region for the query and release cases below.
    void* const region = virtual_alloc(nullptr, 4096, reserve_and_commit, page_readwrite);
    ASSERT_NE(region, nullptr);
    memory_basic_information info{};
    fail_next(operation::virtual_query, error_invalid_address);
    EXPECT_EQ(virtual_query(region, info, sizeof info), 0u);
    EXPECT_EQ(get_last_error(), error_invalid_address);
    fail_next(operation::virtual_free, error_invalid_parameter);
    EXPECT_FALSE(virtual_free(region, 0, mem_release));
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
    // An injected release failure does not touch the region, so it has to be released again here
    // or it would leak.
    EXPECT_TRUE(virtual_free(region, 0, mem_release));
}

TEST_F(WindowsServices, SystemInformationIsTheSystemsOrTheInjectedResult) {
    system_info info{};
    get_system_info(info);
    EXPECT_EQ(info.page_size, 4096u);
    EXPECT_EQ(info.allocation_granularity, 64u * 1024);
    // The arguments are the error, the number of calls and the result. The result replaces both
    // sizes: 3 * 4096 = 12288 is neither the real page size of 4096 nor the real granularity of
    // 65536, so it cannot be confused with the system's values.
    fail_next(operation::get_system_info, 0, 1, 3 * 4096);
    get_system_info(info);
    EXPECT_EQ(info.page_size, 3u * 4096);
    EXPECT_EQ(info.allocation_granularity, 3u * 4096);
}

}  // namespace
}  // namespace veltra::platform
