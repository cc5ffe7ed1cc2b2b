// The divide errors of real divisions in guarded regions, and the decoding of a faulting
// division's divisor from its encoding, the saved registers and memory: every addressing form
// on made-up bytes.
#include "platform/signed_division.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "sanitizers.hpp"
#if defined(_WIN32)
#include "emulator_windows.hpp"
#endif

namespace veltra::test {
namespace {

using platform::detail::faulting_divisor;
using platform::detail::general_register_count;
using platform::detail::general_registers;

// ---- real divisions --------------------------------------------------------------------------

// The dividend of the 32-bit forms is high:low in dx:ax; the divisor comes last.
void idiv_register(std::uint32_t low, std::uint32_t high, std::uint32_t divisor) {
    __asm__ volatile("idivl %2" : "+a"(low), "+d"(high) : "r"(divisor) : "cc");
}

void div_register(std::uint32_t low, std::uint32_t high, std::uint32_t divisor) {
    __asm__ volatile("divl %2" : "+a"(low), "+d"(high) : "r"(divisor) : "cc");
}

#if defined(_WIN32)
// A divisor of the thread's own, addressed through the segment that holds the thread's
// environment block (gs on x86-64, fs on x86): its field for the program's own use
// (ArbitraryUserPointer).
void idiv_thread_local(std::uint32_t low, std::uint32_t high, std::uint32_t divisor) {
#if defined(__x86_64__)
    const std::uint64_t stored = divisor;
    __asm__ volatile("movq %0, %%gs:0x28" : : "r"(stored) : "memory");
    __asm__ volatile("idivl %%gs:0x28" : "+a"(low), "+d"(high) : : "cc", "memory");
#else
    __asm__ volatile("movl %0, %%fs:0x14" : : "r"(divisor) : "memory");
    __asm__ volatile("idivl %%fs:0x14" : "+a"(low), "+d"(high) : : "cc", "memory");
#endif
}
#else
// A thread-local divisor, addressed as compiled code addresses one: through the segment that
// holds the thread's storage (fs on x86-64, gs on x86), at its offset from the thread pointer,
// which the ABI keeps at offset 0 of that segment.
thread_local std::uint32_t thread_divisor;

void idiv_thread_local(std::uint32_t low, std::uint32_t high, std::uint32_t divisor) {
    thread_divisor = divisor;
    std::uintptr_t thread_pointer = 0;
#if defined(__x86_64__)
    __asm__("movq %%fs:0, %0" : "=r"(thread_pointer));
#else
    __asm__("movl %%gs:0, %0" : "=r"(thread_pointer));
#endif
    const std::uintptr_t offset =
        reinterpret_cast<std::uintptr_t>(&thread_divisor) - thread_pointer;
#if defined(__x86_64__)
    __asm__ volatile("idivl %%fs:(%2)" : "+a"(low), "+d"(high) : "r"(offset) : "cc", "memory");
#else
    __asm__ volatile("idivl %%gs:(%2)" : "+a"(low), "+d"(high) : "r"(offset) : "cc", "memory");
#endif
}
#endif

struct division_case {
    const char* name;
    void (*divide)(std::uint32_t, std::uint32_t, std::uint32_t);
    std::uint32_t low, high, divisor;
    std::uint32_t code;
};

constexpr std::uint32_t int_min = 0x80000000, minus_one = 0xFFFFFFFF;

const division_case divisions[] = {
    {"idiv by 0", idiv_register, 7, 0, 0, platform::exception_int_divide_by_zero},
    {"idiv of INT_MIN by -1", idiv_register, int_min, minus_one, minus_one,
     platform::exception_int_overflow},
    {"idiv of 2^32 by 2", idiv_register, 0, 1, 2, platform::exception_int_overflow},
    {"idiv of -2^40 by 3", idiv_register, 0, 0xFFFFFF00, 3, platform::exception_int_overflow},
    {"div by 0", div_register, 7, 0, 0, platform::exception_int_divide_by_zero},
    {"div of 2^32 by 1", div_register, 0, 1, 1, platform::exception_int_overflow},
    {"thread-local idiv by 0", idiv_thread_local, 7, 0, 0, platform::exception_int_divide_by_zero},
    {"thread-local idiv of INT_MIN by -1", idiv_thread_local, int_min, minus_one, minus_one,
     platform::exception_int_overflow},
    {"thread-local idiv of 2^32 by 2", idiv_thread_local, 0, 1, 2,
     platform::exception_int_overflow},
};

int take_code(void* code, const platform::exception_record& record) noexcept {
    *static_cast<std::uint32_t*>(code) = record.exception_code;
    return platform::exception_execute_handler;
}

// x86 raises one divide error for a zero divisor and for a quotient that does not fit; only
// the first is a division by zero.
TEST(PlatformSignedDivision, ADivideErrorWithADivisorOtherThanZeroIsAnOverflow) {
    VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
#if !defined(_WIN32)
    // Another thread set up its storage last: the thread-local divisor must still be this one's.
    std::thread([] { thread_divisor = 5; }).join();
#endif
    for (const division_case& c : divisions) {
        SCOPED_TRACE(c.name);
        std::uint32_t code = 0;
        const auto body = [](void* division) {
            const division_case& d = *static_cast<const division_case*>(division);
            d.divide(d.low, d.high, d.divisor);
        };
        EXPECT_EQ(platform::run_guarded(body, const_cast<division_case*>(&c), &take_code, &code),
                  platform::guarded_result::handled);
        EXPECT_EQ(code, c.code);
    }
}

// ---- decoding ----------------------------------------------------------------------------------

// Eight-byte words in memory that the registers point at.
alignas(8) const std::int64_t words[] = {
    -1,          // 0
    9,           // 1
    -7,          // 2
    0xFFFFFFFF,  // 3: -1 in 32 bits, not in 64
    0x7FFF,      // 4
};

std::uintptr_t address_of_word(int index) {
    return reinterpret_cast<std::uintptr_t>(&words[index]);
}

enum : int { ax, cx, dx, bx, sp, bp, si, di, r8, r9, r10, r11, r12, r13, r14, r15 };

struct register_file {
    general_registers values = {};
    register_file() {
        values[ax] = static_cast<std::uintptr_t>(-128);  // al -128, ah -1
        values[cx] = static_cast<std::uintptr_t>(-1);
        values[dx] = 7;  // dh 0
        values[bx] = address_of_word(0);
        values[sp] = address_of_word(3);
        values[bp] = address_of_word(4);
        values[si] = 2;
        values[di] = 0x1234FFFF;  // -1 in 16 bits
#if defined(__x86_64__)
        values[r8] = static_cast<std::uintptr_t>(-3);
        values[r12] = address_of_word(0);
        values[r13] = address_of_word(1);
        values[r14] = 1;
        values[r15] = 0xFFFFFFFF;
#endif
    }
};

constexpr int no_word = -1;

// A divisor as the operand of its size holds it.
constexpr std::uint64_t in_bits(std::int64_t value, unsigned bits) {
    return bits == 64 ? static_cast<std::uint64_t>(value)
                      : static_cast<std::uint64_t>(value) & ((std::uint64_t{1} << bits) - 1);
}

struct decode_case {
    const char* name;
    std::vector<unsigned char> bytes;
    // When not no_word, the instruction ends in a 32-bit displacement, filled in to address this
    // word: relative to the next instruction on x86-64, absolute on x86.
    int displaced_word;
    std::optional<std::uint64_t> divisor;
};

const decode_case cases[] = {
    {"idiv ecx", {0xF7, 0xF9}, no_word, in_bits(-1, 32)},
    {"idiv edx", {0xF7, 0xFA}, no_word, 7},
    {"idiv eax", {0xF7, 0xF8}, no_word, in_bits(-128, 32)},
    {"idiv edi", {0xF7, 0xFF}, no_word, 0x1234FFFF},
    {"idiv di", {0x66, 0xF7, 0xFF}, no_word, in_bits(-1, 16)},
    {"idiv di, two prefixes", {0x66, 0x66, 0xF7, 0xFF}, no_word, in_bits(-1, 16)},
    {"idiv al", {0xF6, 0xF8}, no_word, in_bits(-128, 8)},
    {"idiv ah", {0xF6, 0xFC}, no_word, in_bits(-1, 8)},
    {"idiv dh", {0xF6, 0xFE}, no_word, 0},
    {"idiv cl", {0xF6, 0xF9}, no_word, in_bits(-1, 8)},
    {"idiv dword [ebx]", {0xF7, 0x3B}, no_word, in_bits(-1, 32)},
    {"idiv byte [ebx]", {0xF6, 0x3B}, no_word, in_bits(-1, 8)},
    {"idiv dword [ebx+8]", {0xF7, 0x7B, 0x08}, no_word, 9},
    {"idiv dword [ebx+disp32]", {0xF7, 0xBB, 0x10, 0x00, 0x00, 0x00}, no_word, in_bits(-7, 32)},
    {"idiv dword [ebp-8]", {0xF7, 0x7D, 0xF8}, no_word, in_bits(-1, 32)},
    {"idiv word [ebp]", {0x66, 0xF7, 0x7D, 0x00}, no_word, 0x7FFF},
    {"idiv dword [ebx+esi*8]", {0xF7, 0x3C, 0xF3}, no_word, in_bits(-7, 32)},
    {"idiv dword [esp]", {0xF7, 0x3C, 0x24}, no_word, in_bits(-1, 32)},
    {"idiv dword [ebx*1+disp32]", {0xF7, 0x3C, 0x1D, 0x08, 0x00, 0x00, 0x00}, no_word, 9},
    {"idiv dword [ebx+esi*4+disp8]", {0xF7, 0x7C, 0xB3, 0x08}, no_word, in_bits(-7, 32)},
    {"idiv dword [disp32]", {0xF7, 0x3D, 0, 0, 0, 0}, 1, 9},
    {"idiv of an unreadable address", {0xF7, 0x38}, no_word, std::nullopt},
    {"div ecx", {0xF7, 0xF1}, no_word, in_bits(-1, 32)},
    {"div byte [ebx]", {0xF6, 0x33}, no_word, in_bits(-1, 8)},
    {"div word [ebp], ss segment", {0x36, 0x66, 0xF7, 0x75, 0x00}, no_word, 0x7FFF},
    {"idiv dword [ebx], ds segment", {0x3E, 0xF7, 0x3B}, no_word, in_bits(-1, 32)},
    {"idiv dword [ebx], es segment after the operand-size prefix",
     {0x66, 0x26, 0xF7, 0x3B},
     no_word,
     in_bits(-1, 16)},
    {"neg ecx", {0xF7, 0xD9}, no_word, std::nullopt},
    {"imul eax, ecx", {0x0F, 0xAF, 0xC1}, no_word, std::nullopt},
    {"address-size prefix", {0x67, 0xF7, 0x3B}, no_word, std::nullopt},
    {"lock", {0xF0, 0xF7, 0x3B}, no_word, std::nullopt},
#if defined(__x86_64__)
    {"idiv rcx", {0x48, 0xF7, 0xF9}, no_word, in_bits(-1, 64)},
    {"idiv r8", {0x49, 0xF7, 0xF8}, no_word, in_bits(-3, 64)},
    {"idiv r15d", {0x41, 0xF7, 0xFF}, no_word, in_bits(-1, 32)},
    {"idiv r15", {0x49, 0xF7, 0xFF}, no_word, 0xFFFFFFFF},
    {"idiv r15, REX.W over the operand-size prefix", {0x66, 0x49, 0xF7, 0xFF}, no_word, 0xFFFFFFFF},
    {"idiv sil", {0x40, 0xF6, 0xFE}, no_word, 2},
    {"idiv qword [rbx+24]", {0x48, 0xF7, 0x7B, 0x18}, no_word, 0xFFFFFFFF},
    {"idiv dword [rbx+24]", {0xF7, 0x7B, 0x18}, no_word, in_bits(-1, 32)},
    {"idiv dword [r12]", {0x41, 0xF7, 0x3C, 0x24}, no_word, in_bits(-1, 32)},
    {"idiv dword [r13+8]", {0x41, 0xF7, 0x7D, 0x08}, no_word, in_bits(-7, 32)},
    {"idiv dword [rbx+r14*8]", {0x42, 0xF7, 0x3C, 0xF3}, no_word, 9},
    {"idiv qword [rip+disp32]", {0x48, 0xF7, 0x3D, 0, 0, 0, 0}, 3, 0xFFFFFFFF},
    {"idiv dword [rip+disp32], REX.B", {0x41, 0xF7, 0x3D, 0, 0, 0, 0}, 2, in_bits(-7, 32)},
#if defined(_WIN32)
    {"idiv dword fs:[rbx], fs not the system's", {0x64, 0xF7, 0x3B}, no_word, std::nullopt},
#else
    {"idiv dword gs:[rbx], gs at base 0 as the C library leaves it",
     {0x65, 0xF7, 0x3B},
     no_word,
     in_bits(-1, 32)},
#endif
#else
    {"inc eax, not a REX prefix", {0x40, 0xF7, 0xF9}, no_word, std::nullopt},
#if defined(_WIN32)
    {"idiv dword gs:[ebx], gs not the system's", {0x65, 0xF7, 0x3B}, no_word, std::nullopt},
#else
    {"idiv dword fs:[ebx], fs not the C library's", {0x64, 0xF7, 0x3B}, no_word, std::nullopt},
#endif
#endif
};

// Where the instructions are decoded: beside the words, so that a 32-bit displacement relative
// to it reaches them (heap memory may lie further away).
unsigned char instruction[16];

TEST(PlatformSignedDivision, DivisorOfEachForm) {
    const register_file registers;
    for (const decode_case& c : cases) {
#if defined(_WIN32)
        if (std::strcmp(c.name, "idiv of an unreadable address") == 0 &&
            !tests::reads_beyond_user_space_fail()) {
            std::printf("not run: %s (this machine lacks failing reads beyond the address space)\n",
                        c.name);
            continue;
        }
#endif
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.bytes.size(), sizeof instruction);
        std::memcpy(instruction, c.bytes.data(), c.bytes.size());
        if (c.displaced_word != no_word) {
            std::uintptr_t target = address_of_word(c.displaced_word);
#if defined(__x86_64__)
            target -= reinterpret_cast<std::uintptr_t>(instruction + c.bytes.size());
#endif
            const auto displacement = static_cast<std::int32_t>(target);
            std::memcpy(instruction + c.bytes.size() - 4, &displacement, 4);
        }
        EXPECT_EQ(faulting_divisor(instruction, registers.values), c.divisor);
    }
}

}  // namespace
}  // namespace veltra::test
