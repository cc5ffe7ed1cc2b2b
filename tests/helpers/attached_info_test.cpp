// Information attached to the suite's exception: a copy by value (the thrown object, a raised
// copy) shares the store and holds one more reference to it; a deep construction (the wrapper
// built by throw_wrapped, duplicate()) gets a store of its own; every reference taken is dropped.
// No library attaches any, so the tests put a store of their own in place through a peer.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "veltra/exception.hpp"

namespace veltra::exception_detail {

struct info_peer_tag {};

// The wrapper's templates are friends of veltra::exception; this one is the tests'.
template <>
class clone_impl<info_peer_tag> {
  public:
    static void attach(veltra::exception& e, info_store_ptr store) {
        e.attached_info_ = std::move(store);
    }
    static const info_store* attached(const veltra::exception& e) { return e.attached_info_.get(); }
};

}  // namespace veltra::exception_detail

namespace veltra {
namespace {

using exception_detail::clone_base;
using exception_detail::info_store;
using exception_detail::info_store_ptr;
using peer = exception_detail::clone_impl<exception_detail::info_peer_tag>;
using injected = exception_detail::error_info_injector<std::runtime_error>;
using wrapped = exception_detail::clone_impl<injected>;

struct store_counts {
    int live = 0;
    int deep_copies = 0;
    bool copies_fail = false;
};

class counting_store final : public info_store {
  public:
    explicit counting_store(store_counts& counts) : counts_(counts) { ++counts_.live; }
    void add_ref() const noexcept override { ++references_; }
    bool release() const noexcept override {
        if (--references_ > 0)
            return false;
        delete this;
        return true;
    }
    info_store_ptr deep_copy() const override {
        if (counts_.copies_fail)
            throw std::bad_alloc();
        ++counts_.deep_copies;
        return info_store_ptr(new counting_store(counts_));
    }
    int references() const { return references_; }

  private:
    ~counting_store() { --counts_.live; }

    store_counts& counts_;
    mutable int references_ = 1;
};

int references_of(const veltra::exception& e) {
    return static_cast<const counting_store*>(peer::attached(e))->references();
}

// An exception about to be wrapped, with a store attached.
class AttachedInfo : public ::testing::Test {
  protected:
    AttachedInfo() { peer::attach(source_, info_store_ptr(new counting_store(counts_))); }

    store_counts counts_;
    injected source_{std::runtime_error("attached")};
};

TEST_F(AttachedInfo, TheWrapperGetsACopyOfItsOwn) {
    {
        const wrapped thrown(source_);
        ASSERT_NE(peer::attached(thrown), nullptr);
        EXPECT_NE(peer::attached(thrown), peer::attached(source_));
        EXPECT_EQ(counts_.deep_copies, 1);
        EXPECT_EQ(counts_.live, 2);
        EXPECT_EQ(references_of(thrown), 1);
        EXPECT_EQ(references_of(source_), 1);
        EXPECT_STREQ(thrown.what(), "attached");
    }
    EXPECT_EQ(counts_.live, 1);
}

TEST_F(AttachedInfo, CopiesByValueShareTheStore) {
    const wrapped original(source_);
    {
        const wrapped copy(original);
        EXPECT_EQ(peer::attached(copy), peer::attached(original));
        EXPECT_EQ(references_of(original), 2);
    }
    EXPECT_EQ(references_of(original), 1);
    try {
        original.raise_copy();
    } catch (const veltra::exception& e) {
        EXPECT_EQ(peer::attached(e), peer::attached(original));
        EXPECT_EQ(references_of(original), 2);
    }
    EXPECT_EQ(references_of(original), 1);
    EXPECT_EQ(counts_.deep_copies, 1);
    EXPECT_EQ(counts_.live, 2);
}

TEST_F(AttachedInfo, DuplicateIsIndependentOfItsSource) {
    auto original = std::make_unique<const wrapped>(source_);
    std::unique_ptr<const clone_base> duplicate(original->duplicate());
    const auto& copy = dynamic_cast<const veltra::exception&>(*duplicate);
    ASSERT_NE(peer::attached(copy), nullptr);
    EXPECT_NE(peer::attached(copy), peer::attached(*original));
    EXPECT_EQ(counts_.deep_copies, 2);
    EXPECT_EQ(references_of(copy), 1);
    original.reset();  // the duplicate outlives what it was made from
    EXPECT_EQ(counts_.live, 2);
    try {
        duplicate->raise_copy();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "attached");
        EXPECT_EQ(references_of(copy), 2);
    }
    duplicate.reset();
    EXPECT_EQ(counts_.live, 1);
}

TEST_F(AttachedInfo, AFailedDeepCopyLeavesNothingBehind) {
    const wrapped original(source_);
    counts_.copies_fail = true;
    EXPECT_THROW(static_cast<void>(original.duplicate()), std::bad_alloc);
    EXPECT_THROW(wrapped{source_}, std::bad_alloc);
    EXPECT_EQ(counts_.live, 2);
    EXPECT_EQ(references_of(original), 1);
    EXPECT_EQ(references_of(source_), 1);
}

}  // namespace
}  // namespace veltra
