// Decoding the divisor of an idiv from its encoding, the saved registers and memory: every
// addressing form on made-up bytes. (Real divisions under the monitor are traps_test.cpp's.)
#include "platform/signed_division.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace veltra::test {
namespace {

using platform::detail::general_register_count;
using platform::detail::general_registers;
using platform::detail::signed_divisor;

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

struct decode_case {
    const char* name;
    std::vector<unsigned char> bytes;
    // When not no_word, the instruction ends in a 32-bit displacement, filled in to address this
    // word: relative to the next instruction on x86-64, absolute on x86.
    int displaced_word;
    std::optional<std::int64_t> divisor;
};

const decode_case cases[] = {
    {"idiv ecx", {0xF7, 0xF9}, no_word, -1},
    {"idiv edx", {0xF7, 0xFA}, no_word, 7},
    {"idiv eax", {0xF7, 0xF8}, no_word, -128},
    {"idiv edi", {0xF7, 0xFF}, no_word, 0x1234FFFF},
    {"idiv di", {0x66, 0xF7, 0xFF}, no_word, -1},
    {"idiv di, two prefixes", {0x66, 0x66, 0xF7, 0xFF}, no_word, -1},
    {"idiv al", {0xF6, 0xF8}, no_word, -128},
    {"idiv ah", {0xF6, 0xFC}, no_word, -1},
    {"idiv dh", {0xF6, 0xFE}, no_word, 0},
    {"idiv cl", {0xF6, 0xF9}, no_word, -1},
    {"idiv dword [ebx]", {0xF7, 0x3B}, no_word, -1},
    {"idiv byte [ebx]", {0xF6, 0x3B}, no_word, -1},
    {"idiv dword [ebx+8]", {0xF7, 0x7B, 0x08}, no_word, 9},
    {"idiv dword [ebx+disp32]", {0xF7, 0xBB, 0x10, 0x00, 0x00, 0x00}, no_word, -7},
    {"idiv dword [ebp-8]", {0xF7, 0x7D, 0xF8}, no_word, -1},
    {"idiv word [ebp]", {0x66, 0xF7, 0x7D, 0x00}, no_word, 0x7FFF},
    {"idiv dword [ebx+esi*8]", {0xF7, 0x3C, 0xF3}, no_word, -7},
    {"idiv dword [esp]", {0xF7, 0x3C, 0x24}, no_word, -1},
    {"idiv dword [ebx*1+disp32]", {0xF7, 0x3C, 0x1D, 0x08, 0x00, 0x00, 0x00}, no_word, 9},
    {"idiv dword [ebx+esi*4+disp8]", {0xF7, 0x7C, 0xB3, 0x08}, no_word, -7},
    {"idiv dword [disp32]", {0xF7, 0x3D, 0, 0, 0, 0}, 1, 9},
    {"idiv of an unreadable address", {0xF7, 0x38}, no_word, std::nullopt},
    {"div ecx", {0xF7, 0xF1}, no_word, std::nullopt},
    {"neg ecx", {0xF7, 0xD9}, no_word, std::nullopt},
    {"imul eax, ecx", {0x0F, 0xAF, 0xC1}, no_word, std::nullopt},
    {"fs segment", {0x64, 0xF7, 0x3B}, no_word, std::nullopt},
    {"address-size prefix", {0x67, 0xF7, 0x3B}, no_word, std::nullopt},
    {"lock", {0xF0, 0xF7, 0x3B}, no_word, std::nullopt},
#if defined(__x86_64__)
    {"idiv rcx", {0x48, 0xF7, 0xF9}, no_word, -1},
    {"idiv r8", {0x49, 0xF7, 0xF8}, no_word, -3},
    {"idiv r15d", {0x41, 0xF7, 0xFF}, no_word, -1},
    {"idiv r15", {0x49, 0xF7, 0xFF}, no_word, 0xFFFFFFFF},
    {"idiv r15, REX.W over the operand-size prefix", {0x66, 0x49, 0xF7, 0xFF}, no_word, 0xFFFFFFFF},
    {"idiv sil", {0x40, 0xF6, 0xFE}, no_word, 2},
    {"idiv qword [rbx+24]", {0x48, 0xF7, 0x7B, 0x18}, no_word, 0xFFFFFFFF},
    {"idiv dword [rbx+24]", {0xF7, 0x7B, 0x18}, no_word, -1},
    {"idiv dword [r12]", {0x41, 0xF7, 0x3C, 0x24}, no_word, -1},
    {"idiv dword [r13+8]", {0x41, 0xF7, 0x7D, 0x08}, no_word, -7},
    {"idiv dword [rbx+r14*8]", {0x42, 0xF7, 0x3C, 0xF3}, no_word, 9},
    {"idiv qword [rip+disp32]", {0x48, 0xF7, 0x3D, 0, 0, 0, 0}, 3, 0xFFFFFFFF},
    {"idiv dword [rip+disp32], REX.B", {0x41, 0xF7, 0x3D, 0, 0, 0, 0}, 2, -7},
#else
    {"inc eax, not a REX prefix", {0x40, 0xF7, 0xF9}, no_word, std::nullopt},
#endif
};

// Where the instructions are decoded: beside the words, so that a 32-bit displacement relative
// to it reaches them (heap memory may lie further away).
unsigned char instruction[16];

TEST(PlatformSignedDivision, DivisorOfEachForm) {
    const register_file registers;
    for (const decode_case& c : cases) {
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
        EXPECT_EQ(signed_divisor(instruction, registers.values), c.divisor);
    }
}

}  // namespace
}  // namespace veltra::test
