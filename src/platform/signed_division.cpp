// Decoding the divisor of a faulting div or idiv, on both systems: the instruction set is the
// same, and only reading memory safely and a segment's base are the system's
// (linux/signed_division.cpp, windows/signed_division.cpp). Signal-safe.
#include "platform/signed_division.hpp"

#include <cstring>

namespace veltra::platform::detail {
namespace {

constexpr unsigned char operand_size_prefix = 0x66;
// Segment overrides: es, cs, ss, ds, fs, gs.
constexpr unsigned char segment_prefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};
constexpr unsigned char divide_byte = 0xF6;  // F6 /6, /7: div, idiv r/m8
constexpr unsigned char divide_word = 0xF7;  // F7 /6, /7: div, idiv r/m16, r/m32, r/m64
constexpr unsigned div_extension = 6;        // the ModRM reg fields that select div and idiv
constexpr unsigned idiv_extension = 7;
constexpr unsigned sib_follows = 4;       // ModRM rm (and SIB index) value
constexpr unsigned no_base = 5;           // ModRM rm / SIB base value with mod 0
constexpr unsigned register_operand = 3;  // ModRM mod value

// REX (x86-64): 0100WRXB.
constexpr unsigned rex_w = 0x8, rex_x = 0x2, rex_b = 0x1;

struct modrm_fields {
    unsigned mod, reg, rm;
};

modrm_fields fields_of(unsigned char byte) noexcept {
    return {static_cast<unsigned>(byte >> 6), static_cast<unsigned>((byte >> 3) & 7),
            static_cast<unsigned>(byte & 7)};
}

// Reads a little-endian displacement at `code`, sign-extended, and steps over it.
template <class Displacement>
std::uintptr_t displacement(const unsigned char*& code) noexcept {
    Displacement value;
    std::memcpy(&value, code, sizeof value);
    code += sizeof value;
    return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(value));
}

bool is_segment_prefix(unsigned char byte) noexcept {
    for (const unsigned char prefix : segment_prefixes) {
        if (byte == prefix)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::uint64_t> faulting_divisor(const unsigned char* instruction,
                                              const general_registers& registers) noexcept {
    const unsigned char* code = instruction;
    bool operand_size_16 = false;
    unsigned char segment = 0;  // the last override counts
    // At most 14 prefixes: an instruction is at most 15 bytes.
    for (; code - instruction < 14; ++code) {
        if (*code == operand_size_prefix)
            operand_size_16 = true;
        else if (is_segment_prefix(*code))
            segment = *code;
        else
            break;
    }
    bool has_rex = false;
    unsigned rex = 0;
#if defined(__x86_64__)
    if ((*code & 0xF0) == 0x40) {
        has_rex = true;
        rex = *code++ & 0x0F;
    }
#endif
    const unsigned char opcode = *code++;
    if (opcode != divide_byte && opcode != divide_word)
        return std::nullopt;
    const modrm_fields modrm = fields_of(*code++);
    if (modrm.reg != div_extension && modrm.reg != idiv_extension)
        return std::nullopt;
    const std::size_t size = opcode == divide_byte ? 1
                             : (rex & rex_w) != 0  ? 8
                             : operand_size_16     ? 2
                                                   : 4;
    const unsigned rex_base = (rex & rex_b) != 0 ? 8 : 0;

    std::uint64_t value = 0;
    if (modrm.mod == register_operand) {
        const unsigned number = modrm.rm | rex_base;
        // Without REX the byte registers 4 to 7 are ah, ch, dh, bh.
        if (size == 1 && !has_rex && number >= 4)
            value = registers[number - 4] >> 8;
        else
            value = registers[number];
    } else {
        std::uintptr_t address = 0;
        if (modrm.rm == sib_follows) {
            const modrm_fields sib = fields_of(*code++);  // scale, index, base
            const unsigned index = sib.reg | ((rex & rex_x) != 0 ? 8 : 0);
            if (index != sib_follows)
                address += registers[index] << sib.mod;
            if (modrm.mod == 0 && sib.rm == no_base)
                address += displacement<std::int32_t>(code);
            else
                address += registers[sib.rm | rex_base];
        } else if (modrm.mod == 0 && modrm.rm == no_base) {
            address = displacement<std::int32_t>(code);
#if defined(__x86_64__)
            // Relative to the next instruction; an idiv has no immediate after the displacement.
            address += reinterpret_cast<std::uintptr_t>(code);
#endif
        } else {
            address = registers[modrm.rm | rex_base];
        }
        if (modrm.mod == 1)
            address += displacement<std::int8_t>(code);
        else if (modrm.mod == 2)
            address += displacement<std::int32_t>(code);
        const std::optional<std::uintptr_t> base = segment_base(segment);
        if (!base || !read_memory_safely(*base + address, &value, size))
            return std::nullopt;
    }
    return size < 8 ? value & ((std::uint64_t{1} << (size * 8)) - 1) : value;
}

}  // namespace veltra::platform::detail
