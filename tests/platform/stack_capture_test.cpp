// The platform's capture of the calling thread's return addresses. The capture walks the
// stack from the unwind tables with a cache of the rules it read, and leaves the frames it does
// not follow to the compiler's unwinder: both walks must give the same frames, on deep stacks
// across modules built with and without frame pointers, after a module is replaced by another
// at the same address, from many threads at once, in a signal handler and after fork. On
// Windows the walk is the system's own: what is tested there is the contract (the first
// address, the hash, the 16-bit count, the seam).
#if !defined(_WIN32)
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#if defined(_WIN32)
#include "emulator_windows.hpp"
#else
#include "platform/detail/stack_walk.hpp"
#include "platform/frame_chain.hpp"
#endif
#include "sanitizers.hpp"

namespace veltra::platform {
namespace {

struct capture {
    std::vector<void*> frames;
    void* return_address;  // into the caller of capture_here
    std::uint32_t hash;
};

__attribute__((noinline)) capture capture_here(std::uint32_t skip, std::uint32_t max_count) {
    capture result{std::vector<void*>(max_count + 1, nullptr), __builtin_return_address(0), 0};
    const std::uint16_t count =
        capture_stack_back_trace(skip, max_count, result.frames.data(), &result.hash);
    result.frames.resize(count);
    asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
    return result;
}

TEST(PlatformStackCapture, FirstAddressIsTheReturnAddressInTheCaller) {
#if defined(_WIN32)
    if (!tests::stack_walk_starts_at_the_caller())
        GTEST_SKIP() << "this machine lacks a system stack walk that starts at its caller";
#endif
    std::vector<capture> captures;
    for (std::uint32_t skip : {0u, 1u})  // one call site, so that the stacks are alike
        captures.push_back(capture_here(skip, 8));
    ASSERT_GE(captures[0].frames.size(), 2u);
    EXPECT_EQ(captures[0].frames[1], captures[0].return_address);
    EXPECT_EQ(captures[1].frames[0], captures[1].return_address);
}

TEST(PlatformStackCapture, HashIsTheSumOfTheAddresses) {
    const capture c = capture_here(0, 6);
    std::uint32_t sum = 0;
    for (void* address : c.frames)
        sum += static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
    EXPECT_EQ(c.hash, sum);
}

TEST(PlatformStackCapture, NothingToCaptureWritesNothing) {
    EXPECT_TRUE(capture_here(0, 0).frames.empty());
    fail_next(operation::capture_stack_back_trace, error_not_supported);
    EXPECT_TRUE(capture_here(0, 8).frames.empty());
    EXPECT_FALSE(capture_here(0, 8).frames.empty());
}

// Recurses `depth` times, then captures up to max_count frames.
__attribute__((noinline)) std::uint32_t capture_at_depth(unsigned depth, std::uint32_t max_count) {
    if (depth == 0)
        return static_cast<std::uint32_t>(capture_here(0, max_count).frames.size());
    const std::uint32_t count = capture_at_depth(depth - 1, max_count);
    asm volatile("" ::: "memory");  // no tail call: every level keeps its frame
    return count;
}

// Runs `body` on a thread of its own with a stack of `stack_size` bytes, so that a deep
// recursion does not depend on the main thread's stack limit.
void on_thread_with_stack(std::size_t stack_size, const std::function<void()>& body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_size), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)),
              0);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TEST(PlatformStackCapture, CountIsSixteenBitsAndCapturesNeverExceedIt) {
    VELTRA_SKIP_UNDER_SANITIZERS("a stack of 70000 frames outgrows a sanitizer's frames");
    std::uint32_t shallow = 0, deep = 0;
    // 70000 frames of about a hundred bytes each, with room to spare.
    on_thread_with_stack(64 << 20, [&] {
        shallow = capture_at_depth(200, 1000);
        deep = capture_at_depth(70000, 70000);
    });
    EXPECT_GE(shallow, 200u);
    EXPECT_EQ(deep, 0xFFFFu);
}

// The two walks behind the capture, the modules they cross and the signals and forks they
// survive are Linux's: the Windows walk is the system's.
#if !defined(_WIN32)

// Both walks from one function, so that they see the same stack past their own call sites,
// which each skips: what the table walk gave (-1 when it handed the stack over) and what the
// compiler's unwinder gave. With skip 0 the first frame is the return address in the caller.
struct both_walks {
    int table_count;
    std::vector<void*> table_frames;
    std::vector<void*> unwinder_frames;
};

__attribute__((noinline)) both_walks walk_both(std::uint32_t skip, std::uint32_t max_count) {
    both_walks result{0, std::vector<void*>(max_count), std::vector<void*>(max_count)};
    for (int pass = 0; pass < 2; ++pass) {
        const bool tables = pass == 0;
        const int count = tables ? detail::walk_with_unwind_tables(skip + 1, max_count,
                                                                   result.table_frames.data())
                                 : static_cast<int>(detail::walk_with_compiler_unwinder(
                                       skip + 1, max_count, result.unwinder_frames.data()));
        if (tables)
            result.table_count = count;
        (tables ? result.table_frames : result.unwinder_frames).resize(count < 0 ? 0 : count);
    }
    asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
    return result;
}

// At the bottom of a frame chain: the walks with several skip and maximum counts, each
// compared.
struct chain_check {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> skip_and_max;
    std::vector<both_walks> walks;
};

void check_at_bottom(void* argument) {
    chain_check& check = *static_cast<chain_check*>(argument);
    for (auto [skip, max_count] : check.skip_and_max)
        check.walks.push_back(walk_both(skip, max_count));
}

frame_chain chain_to(chain_check& check) {
    return {{veltra_frame_chain_a, veltra_frame_chain_b, veltra_frame_chain_c},
            check_at_bottom,
            &check};
}

// `at_least`: the frames the stack is known to hold.
void expect_same_walks(const chain_check& check, std::size_t at_least) {
    ASSERT_EQ(check.walks.size(), check.skip_and_max.size());
    for (std::size_t i = 0; i < check.walks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "skip " << check.skip_and_max[i].first << ", max "
                                        << check.skip_and_max[i].second);
        const both_walks& walks = check.walks[i];
        EXPECT_GE(walks.table_count, 0) << "the tables describe every frame of the chain";
        EXPECT_EQ(walks.table_frames, walks.unwinder_frames);
        const auto [skip, max_count] = check.skip_and_max[i];
        if (skip < at_least) {
            EXPECT_GE(walks.unwinder_frames.size(),
                      std::min<std::size_t>(at_least - skip, max_count));
        }
    }
}

TEST(PlatformStackCapture, TableWalkGivesTheUnwindersFramesAcrossModules) {
    for (unsigned depth : {0u, 1u, 2u, 5u, 300u}) {
        SCOPED_TRACE(depth);
        chain_check check{{{0, 2000}, {1, 2000}, {3, 7}, {0, 1}, {depth, 10}, {5000, 10}}, {}};
        frame_chain chain = chain_to(check);
        // Twice: the second walk answers from the rules the first cached.
        for (int round = 0; round < 2; ++round) {
            check.walks.clear();
            veltra_frame_chain_a(depth, chain);
            expect_same_walks(check, depth + 1);
            EXPECT_TRUE(check.walks.back().unwinder_frames.empty()) << "skipping past the end";
        }
    }
}

TEST(PlatformStackCapture, CaptureGivesTheUnwindersFramesOnADeepStack) {
    std::vector<void*> captured, unwound;
    struct bottom_data {
        std::vector<void*>* captured;
        std::vector<void*>* unwound;
    } data{&captured, &unwound};
    chain_check unused;
    frame_chain chain = chain_to(unused);
    chain.bottom = [](void* argument) {
        auto& d = *static_cast<bottom_data*>(argument);
        d.captured->resize(4000);
        d.unwound->resize(4000);
        d.captured->resize(capture_stack_back_trace(0, 4000, d.captured->data(), nullptr));
        d.unwound->resize(detail::walk_with_compiler_unwinder(0, 4000, d.unwound->data()));
        // Past their own call sites, in this function.
        d.captured->erase(d.captured->begin());
        d.unwound->erase(d.unwound->begin());
    };
    chain.argument = &data;
    veltra_frame_chain_b(1000, chain);
    EXPECT_GT(captured.size(), 1000u);
    EXPECT_EQ(captured, unwound);
}

// A module replaced by another of the same layout at the same address, with a larger frame
// around the same return address: the rule cached for the first must not be used for the
// second.
using frame_size_call = void (*)(void (*)(void*), void*);

void walk_both_into(void* argument) {
    *static_cast<both_walks*>(argument) = walk_both(0, 64);
}

TEST(PlatformStackCapture, RuleOfAnUnloadedModuleIsNotUsedForItsSuccessor) {
    const void* first_address = nullptr;
    for (const char* path : {VELTRA_SMALL_FRAME_MODULE_PATH, VELTRA_LARGE_FRAME_MODULE_PATH}) {
        SCOPED_TRACE(path);
        void* module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << ::dlerror();
        auto call = reinterpret_cast<frame_size_call>(::dlsym(module, "veltra_frame_size_call"));
        ASSERT_NE(call, nullptr);
        if (first_address == nullptr)
            first_address = reinterpret_cast<const void*>(call);
        else if (first_address != reinterpret_cast<const void*>(call))
            GTEST_SKIP() << "the second module was not loaded where the first was";
        both_walks walks;
        for (int round = 0; round < 2; ++round) {  // the second from the cache
            call(walk_both_into, &walks);
            EXPECT_GE(walks.table_count, 2);
            EXPECT_EQ(walks.table_frames, walks.unwinder_frames);
        }
        ASSERT_EQ(::dlclose(module), 0);
    }
}

// Many threads capture through the chain at once while another loads and unloads a module.
TEST(PlatformStackCapture, ThreadsCaptureWhileModulesComeAndGo) {
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        while (!stop.load()) {
            void* module = ::dlopen(VELTRA_LOADABLE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
            if (module != nullptr)
                ::dlclose(module);
        }
    });
    constexpr int thread_count = 4;
    std::atomic<int> mismatches{0}, handed_over{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                chain_check check{{{0, 500}, {2, 9}}, {}};
                frame_chain chain = chain_to(check);
                veltra_frame_chain_c(static_cast<unsigned>(t * 7 + round % 11), chain);
                for (const both_walks& walks : check.walks) {
                    handed_over += walks.table_count < 0;
                    mismatches +=
                        walks.table_count >= 0 && walks.table_frames != walks.unwinder_frames;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    stop = true;
    loader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(handed_over.load(), 0);
}

// A capture in a signal handler crosses the signal's frame: the table walk hands such a stack
// to the compiler's unwinder, which follows it. The handler allocates nothing.
constexpr std::uint32_t frames_in_handler = 64;
struct in_handler {
    void* captured[frames_in_handler];
    std::uint16_t captured_count;
    void* table_frames[frames_in_handler];
    int table_count;
    void* unwound[frames_in_handler];
    std::uint32_t unwound_count;
    void* interrupted_return_address;  // into the function that raised the signal
};
in_handler* handler_result = nullptr;

// Realigns its stack: not every deliverer of signals aligns it as SSE2 code needs.
__attribute__((force_align_arg_pointer)) void capture_in_handler(int) {
    in_handler& result = *handler_result;
    result.captured_count =
        capture_stack_back_trace(0, frames_in_handler, result.captured, nullptr);
    result.table_count = detail::walk_with_unwind_tables(0, frames_in_handler, result.table_frames);
    result.unwound_count =
        detail::walk_with_compiler_unwinder(0, frames_in_handler, result.unwound);
}

__attribute__((noinline)) void raise_here(in_handler& result) {
    result.interrupted_return_address = __builtin_return_address(0);
    ::raise(SIGUSR1);
    asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
}

TEST(PlatformStackCapture, CaptureInASignalHandlerCrossesTheSignalFrame) {
    in_handler result{};
    handler_result = &result;
    struct sigaction action {
    }, previous{};
    action.sa_handler = capture_in_handler;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    raise_here(result);
    ::sigaction(SIGUSR1, &previous, nullptr);
    handler_result = nullptr;
    // ThreadSanitizer's run-time calls the handler later, from a frame of its own.
    if (!VELTRA_UNDER_TSAN) {
        EXPECT_EQ(result.table_count, -1) << "the signal frame is left to the unwinder";
    }
    // Past their own call sites in the handler, the capture and the unwinder agree.
    const std::vector<void*> captured(result.captured + 1, result.captured + result.captured_count);
    const std::vector<void*> unwound(result.unwound + 1, result.unwound + result.unwound_count);
    ASSERT_GT(captured.size(), 2u);
    EXPECT_EQ(captured, unwound);
    EXPECT_NE(std::find(captured.begin(), captured.end(), result.interrupted_return_address),
              captured.end())
        << "the capture reaches the function that raised the signal";
}

TEST(PlatformStackCapture, ChildOfForkWalksLikeItsParent) {
    chain_check check{{{0, 200}}, {}};
    frame_chain chain = chain_to(check);
    veltra_frame_chain_a(12, chain);  // the parent fills the cache
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        chain_check in_child{{{0, 200}, {1, 200}}, {}};
        frame_chain child_chain = chain_to(in_child);
        veltra_frame_chain_a(12, child_chain);
        bool same = true;
        for (const both_walks& walks : in_child.walks)
            same = same && walks.table_count >= 0 && walks.table_frames == walks.unwinder_frames;
        ::_exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

#endif  // !defined(_WIN32)

}  // namespace
}  // namespace veltra::platform
