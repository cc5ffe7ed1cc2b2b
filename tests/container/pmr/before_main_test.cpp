// The process-wide resources and the default resource are set up statically: a program may use
// them before any initialisation code has run. This program's own .preinit_array entry runs
// before the initialisation of every shared library, the container library's included, and
// keeps what it saw for the test below.
#include <gtest/gtest.h>

#include <cstring>

#include "veltra/container/pmr/memory_resource.hpp"

namespace veltra::container::pmr {
namespace {

struct seen_before_initialisation {
    bool ran = false;
    memory_resource* new_delete = nullptr;
    memory_resource* null = nullptr;
    memory_resource* default_resource = nullptr;
    memory_resource* previous_default = nullptr;
    memory_resource* installed_default = nullptr;
    bool allocated = false;
    bool equal_to_itself = false;
    bool equal_to_null = true;
};

seen_before_initialisation seen;

void use_the_resources() {
    seen.ran = true;
    seen.new_delete = new_delete_resource();
    seen.null = null_memory_resource();
    seen.default_resource = get_default_resource();
    seen.previous_default = set_default_resource(seen.null);
    seen.installed_default = get_default_resource();
    set_default_resource(nullptr);
    void* block = seen.new_delete->allocate(64, 8);
    if (block != nullptr) {
        std::memset(block, 0x5A, 64);
        seen.allocated = true;
        seen.new_delete->deallocate(block, 64, 8);
    }
    seen.equal_to_itself = seen.new_delete->is_equal(*seen.new_delete);
    seen.equal_to_null = seen.new_delete->is_equal(*seen.null);
}

[[gnu::used,
  gnu::section(".preinit_array")]] void (*const before_initialisation)() = use_the_resources;

TEST(GlobalResources, AreUsableBeforeAnyInitialisation) {
    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(seen.new_delete, new_delete_resource());
    EXPECT_EQ(seen.null, null_memory_resource());
    EXPECT_EQ(seen.default_resource, new_delete_resource());
    EXPECT_EQ(seen.previous_default, new_delete_resource());
    EXPECT_EQ(seen.installed_default, null_memory_resource());
    EXPECT_TRUE(seen.allocated);
    EXPECT_TRUE(seen.equal_to_itself);
    EXPECT_FALSE(seen.equal_to_null);
    EXPECT_EQ(get_default_resource(), new_delete_resource());
}

}  // namespace
}  // namespace veltra::container::pmr
