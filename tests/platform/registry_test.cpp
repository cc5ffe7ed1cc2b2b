// The registry: keys and text values, read from a registry of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/platform.hpp"
#include "support/support.hpp"

namespace veltra::platform {
namespace {

// Opens, reads and closes registry keys through the platform layer, against a registry that the
// fixture holds. SetUp stores three text values under the AeDebug key and counts the open
// descriptors; TearDown counts them again, so a test that leaks one fails there. Tests on the
// fixture get their handle from open_debugger_key and close it themselves. The tests under _WIN32
// conditions cover what differs: the system's own keys on Windows, and refused names and handles
// elsewhere.
class PlatformRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        registry_.set_debugger("dbg -p %ld");
        registry_.set_debugger_key_value("Plain", "no newline");
        registry_.set_debugger_key_value("Empty", "");
        // Counted once registry_ exists and is filled, so that descriptors it keeps open itself
        // belong to the baseline.
        descriptors_ = test::open_descriptor_count();
    }
    void TearDown() override { EXPECT_EQ(test::open_descriptor_count(), descriptors_); }

    hkey open_debugger_key() {
        hkey key = 0;
        // An ASSERT would need a void function, so a failed open is only recorded here and the
        // caller carries on with the returned key.
        EXPECT_EQ(reg_open_key(hkey_local_machine, debugger_key, &key), 0);
        return key;
    }

    static constexpr char debugger_key[] =
        "Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";
    test::scoped_registry registry_;

  private:
    int descriptors_ = 0;
};

TEST_F(PlatformRegistry, ReadsValuesAsText) {
    const hkey key = open_debugger_key();
    const struct {
        const char* name;
        std::string text;
    } cases[] = {{"Debugger", "dbg -p %ld"}, {"Plain", "no newline"}, {"Empty", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t type = 0;
        std::uint32_t length = 0;
        // With no buffer the call succeeds and reports just the size, terminator included: 11 for
        // the ten characters of "no newline", 1 for the empty text.
        EXPECT_EQ(reg_query_value(key, c.name, nullptr, &type, nullptr, &length), 0);
        EXPECT_EQ(length, c.text.size() + 1);
        char data[64];
        // The length goes in as the buffer's capacity and comes back as the value's size, so it is
        // set again before each read.
        length = sizeof data;
        EXPECT_EQ(reg_query_value(key, c.name, nullptr, &type,
                                  reinterpret_cast<unsigned char*>(data), &length),
                  0);
        EXPECT_EQ(type, reg_sz);
        EXPECT_EQ(length, c.text.size() + 1);
        EXPECT_EQ(std::string(data), c.text);
    }
    EXPECT_EQ(reg_close_key(key), 0);
}

TEST_F(PlatformRegistry, Failures) {
    const hkey key = open_debugger_key();
    char data[64];
    // Four bytes cannot hold the value: the read fails, yet length still comes back as the size
    // needed, ten characters and the terminator.
    std::uint32_t length = 4;
    EXPECT_EQ(reg_query_value(key, "Debugger", nullptr, nullptr,
                              reinterpret_cast<unsigned char*>(data), &length),
              static_cast<std::int32_t>(error_more_data));
    EXPECT_EQ(length, 11u);
    std::uint32_t reserved = 0;
    // Room enough again, so that the non-null reserved argument is the one reason left to refuse
    // the call.
    length = sizeof data;
    EXPECT_EQ(reg_query_value(key, "Debugger", &reserved, nullptr,
                              reinterpret_cast<unsigned char*>(data), &length),
              static_cast<std::int32_t>(error_invalid_parameter));
    EXPECT_EQ(reg_query_value(key, "Missing", nullptr, nullptr, nullptr, &length),
              static_cast<std::int32_t>(error_file_not_found));
    hkey other = 0;
    EXPECT_EQ(reg_open_key(hkey_local_machine, "Software\\Missing", &other),
              static_cast<std::int32_t>(error_file_not_found));
    EXPECT_EQ(reg_close_key(key), 0);
}

#if defined(_WIN32)
// The system's own hive, read where no registry of the test's own stands for it.
TEST(PlatformRegistryOfTheSystem, ReadsTheMachinesKeysUnlessATestsOwnStandsForThem) {
    constexpr char current_version[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    hkey key = 0;
    ASSERT_EQ(reg_open_key(hkey_local_machine, current_version, &key), 0);
    std::uint32_t length = 0;
    EXPECT_EQ(reg_query_value(key, "CurrentVersion", nullptr, nullptr, nullptr, &length), 0);
    // More than the terminator alone, so the value holds some text.
    EXPECT_GT(length, 1u);
    EXPECT_EQ(reg_close_key(key), 0);
    {
        // Stands in for the system's registry until the end of this block; it is left empty, so a
        // path that opened just before is not found.
        const test::scoped_registry registry;
        EXPECT_EQ(reg_open_key(hkey_local_machine, current_version, &key),
                  static_cast<std::int32_t>(error_file_not_found));
    }
    ASSERT_EQ(reg_open_key(hkey_local_machine, current_version, &key), 0);
    EXPECT_EQ(reg_close_key(key), 0);
}
#endif

#if !defined(_WIN32)
// Names that would leave a key's directory, and handles that are not opened keys: what the
// layer's registry in the file system must refuse. The system's registry has no such names,
// and its predefined keys are keys to read and to close.
TEST_F(PlatformRegistry, NamesAndHandlesOutsideTheRegistryFolder) {
    const hkey key = open_debugger_key();
    std::uint32_t length = 0;
    // "../AeDebug/Debugger" would reach an existing value if it were followed as a path, so the
    // error shows the name itself being refused.
    for (const char* name : {"..", ".", "../AeDebug/Debugger", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(reg_query_value(key, name, nullptr, nullptr, nullptr, &length),
                  static_cast<std::int32_t>(error_file_not_found));
    }
    hkey other = 0;
    EXPECT_EQ(reg_open_key(key, "..\\AeDebug", &other),
              static_cast<std::int32_t>(error_file_not_found));
    // Empty names between backslashes are skipped (the system refuses a leading one).
    ASSERT_EQ(reg_open_key(hkey_local_machine, "\\Software\\", &other), 0);
    EXPECT_EQ(reg_close_key(other), 0);
    // A predefined key serves as a root to open from, but here it is not a handle to read or
    // close.
    EXPECT_EQ(reg_query_value(hkey_local_machine, "Debugger", nullptr, nullptr, nullptr, &length),
              static_cast<std::int32_t>(error_invalid_handle));
    EXPECT_EQ(reg_close_key(key), 0);
    EXPECT_EQ(reg_close_key(key), static_cast<std::int32_t>(error_invalid_handle));
    EXPECT_EQ(reg_close_key(hkey_local_machine), static_cast<std::int32_t>(error_invalid_handle));
}
#endif

TEST_F(PlatformRegistry, OpensSubkeysOfAnOpenedKey) {
    hkey software = 0;
    ASSERT_EQ(reg_open_key(hkey_local_machine, "Software", &software), 0);
    hkey key = 0;
    // The rest of debugger_key, resolved from the opened Software key instead of from the root.
    ASSERT_EQ(reg_open_key(software, "Microsoft\\Windows NT\\CurrentVersion\\AeDebug", &key), 0);
    std::uint32_t length = 0;
    EXPECT_EQ(reg_query_value(key, "Debugger", nullptr, nullptr, nullptr, &length), 0);
    hkey same = 0;
    // A null subkey name opens the key itself; outside Windows this gives a further handle that
    // needs its own close.
    ASSERT_EQ(reg_open_key(key, nullptr, &same), 0);
    EXPECT_EQ(reg_query_value(same, "Debugger", nullptr, nullptr, nullptr, &length), 0);
#if defined(_WIN32)
    // The system hands back the key itself, to be closed once.
    EXPECT_EQ(same, key);
    for (hkey opened : {software, key})
#else
    for (hkey opened : {software, key, same})
#endif
        EXPECT_EQ(reg_close_key(opened), 0);
}

}  // namespace
}  // namespace veltra::platform
