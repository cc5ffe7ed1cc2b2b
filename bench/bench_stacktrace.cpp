// Stack traces against glibc's. Capture: collect of 32 frames against backtrace() of 32 (goal:
// at most 0.1 times), on a stack of this program's frames and on one that hops through three
// shared libraries (the tests' frame chain: without frame pointers, with them, with frames of
// run-time size). Text: detail::to_string of 32 frames, whose modules are found from
// the loaded modules' program headers, against the same text built with dladdr, which searches
// the module's symbols (goal: at most 0.2 times), on a real stack (this program's frames, then
// the benchmark library's, main's and the C library's start-up) and on frames of this program
// only, where dladdr is at its fastest. The single-address benchmarks show where dladdr's cost
// comes from.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/frame_chain.hpp"
#include "veltra/stacktrace/frame.hpp"

namespace {

using veltra::stacktrace::frame;
using veltra::stacktrace::detail::this_thread_frames;

constexpr unsigned frames_per_trace = 32;

// Recurses `depth` times, then runs the benchmark's loop.
template <class Body>
__attribute__((noinline)) void at_depth(unsigned depth, Body& body) {
    if (depth == 0)
        body();
    else
        at_depth(depth - 1, body);
    benchmark::ClobberMemory();  // no tail call: every level keeps its frame
}

void collect_32(benchmark::State& state) {
    const void* frames[frames_per_trace];
    auto body = [&] {
        for (auto _ : state) {
            if (this_thread_frames::collect(frames, frames_per_trace, 0) != frames_per_trace)
                state.SkipWithError("the stack is not deep enough");
            benchmark::DoNotOptimize(frames);
        }
    };
    at_depth(frames_per_trace, body);
}
BENCHMARK(collect_32);

void glibc_backtrace_32(benchmark::State& state) {
    void* frames[frames_per_trace];
    auto body = [&] {
        for (auto _ : state) {
            if (::backtrace(frames, frames_per_trace) != int{frames_per_trace})
                state.SkipWithError("the stack is not deep enough");
            benchmark::DoNotOptimize(frames);
        }
    };
    at_depth(frames_per_trace, body);
}
BENCHMARK(glibc_backtrace_32);

// Runs `body` below a chain of `depth` frames through the three libraries.
template <class Body>
void through_three_libraries(unsigned depth, Body& body) {
    frame_chain chain{{veltra_frame_chain_a, veltra_frame_chain_b, veltra_frame_chain_c},
                      [](void* argument) { (*static_cast<Body*>(argument))(); },
                      &body};
    veltra_frame_chain_a(depth, chain);
}

void collect_32_three_libraries(benchmark::State& state) {
    const void* frames[frames_per_trace];
    auto body = [&] {
        for (auto _ : state) {
            if (this_thread_frames::collect(frames, frames_per_trace, 0) != frames_per_trace)
                state.SkipWithError("the stack is not deep enough");
            benchmark::DoNotOptimize(frames);
        }
    };
    through_three_libraries(frames_per_trace, body);
}
BENCHMARK(collect_32_three_libraries);

void glibc_backtrace_32_three_libraries(benchmark::State& state) {
    void* frames[frames_per_trace];
    auto body = [&] {
        for (auto _ : state) {
            if (::backtrace(frames, frames_per_trace) != int{frames_per_trace})
                state.SkipWithError("the stack is not deep enough");
            benchmark::DoNotOptimize(frames);
        }
    };
    through_three_libraries(frames_per_trace, body);
}
BENCHMARK(glibc_backtrace_32_three_libraries);

// 32 frames of this program's stack. The real stack is deep enough that its last frames lie in
// the benchmark library, in main and in the C library; the other one holds only frames of this
// program, where dladdr is at its fastest.
std::vector<frame> stack_of_32(bool program_only) {
    const void* addresses[frames_per_trace + 1];
    unsigned count = 0;
    auto below = [&] { count = this_thread_frames::collect(addresses, frames_per_trace, 0); };
    at_depth(0, below);
    const unsigned needed = program_only               ? frames_per_trace + 1
                            : count < frames_per_trace ? frames_per_trace - count
                                                       : 0;
    auto deep = [&] { count = this_thread_frames::collect(addresses, frames_per_trace + 1, 0); };
    at_depth(needed, deep);
    // The program's frames start after collect's own, which lies in the stack-trace library.
    const unsigned first = program_only ? 1 : 0;
    return std::vector<frame>(addresses + first,
                              addresses + std::min(count, first + frames_per_trace));
}

// The same text, with the module named by dladdr.
void append_hex_address(std::string& text, const void* address) {
    constexpr char digits[] = "0123456789ABCDEF";
    char hex[2 * sizeof(void*)];
    std::uintptr_t value = reinterpret_cast<std::uintptr_t>(address);
    for (std::size_t i = sizeof hex; i > 0; --i, value >>= 4)
        hex[i - 1] = digits[value & 0xF];
    text += "0x";
    text.append(hex, sizeof hex);
}

std::string dladdr_trace(const std::vector<frame>& frames) {
    std::string text;
    text.reserve(frames.size() * 64);
    for (unsigned i = 0; i < frames.size(); ++i) {
        if (i < 10)
            text += ' ';
        text += std::to_string(i);
        text += "# ";
        append_hex_address(text, frames[i].address());
        Dl_info info;
        if (::dladdr(frames[i].address(), &info) != 0 && info.dli_fname != nullptr &&
            info.dli_fname[0] != '\0') {
            text += " in ";
            text += info.dli_fname;
        }
        text += '\n';
    }
    return text;
}

void to_string_32(benchmark::State& state) {
    const std::vector<frame> frames = stack_of_32(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(veltra::stacktrace::detail::to_string(
            frames.data(), static_cast<unsigned>(frames.size())));
}
BENCHMARK(to_string_32)->ArgName("program_only")->Arg(0)->Arg(1);

void dladdr_text_32(benchmark::State& state) {
    const std::vector<frame> frames = stack_of_32(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(dladdr_trace(frames));
}
BENCHMARK(dladdr_text_32)->ArgName("program_only")->Arg(0)->Arg(1);

// One address: in this program, and in the C library.
void function_in_this_program() {}
const void* const addresses[] = {reinterpret_cast<const void*>(&function_in_this_program),
                                 reinterpret_cast<const void*>(&std::strlen)};

void frame_to_string(benchmark::State& state) {
    const frame f(addresses[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(veltra::stacktrace::to_string(f));
}
BENCHMARK(frame_to_string)->ArgName("libc")->Arg(0)->Arg(1);

void dladdr_lookup(benchmark::State& state) {
    const void* address = addresses[state.range(0)];
    for (auto _ : state) {
        Dl_info info;
        benchmark::DoNotOptimize(::dladdr(address, &info));
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(dladdr_lookup)->ArgName("libc")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
