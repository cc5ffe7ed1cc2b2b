// The caller rule of a return address, read from the unwind tables of the module that holds
// it: the module's .eh_frame_hdr gives a sorted table of its functions' entries (FDEs), the
// entry and its common information entry (CIE) give the call frame instructions, and running
// them up to the call gives where the caller's stack pointer, return address and frame pointer
// are. Only rules of the shapes caller_rule holds are described, among them the two expressions
// a compiler writes for a frame that realigns its stack; anything else (other expressions,
// registers saved in other registers, signal frames, tables in another layout) is reported
// unsupported, and the capture then leaves the stack to the compiler's unwinder.
#include <link.h>

#include <cstring>

#include "platform/detail/unwind_tables.hpp"

namespace veltra::platform::detail {
namespace {

// The DWARF register numbers of the stack pointer, the frame pointer and the return address
// column, as the x86 and x86-64 ABIs number them.
#if defined(__x86_64__)
constexpr std::uint64_t stack_pointer_register = 7;
constexpr std::uint64_t frame_pointer_register = 6;
constexpr std::uint64_t return_address_register = 16;
#elif defined(__i386__)
constexpr std::uint64_t stack_pointer_register = 4;
constexpr std::uint64_t frame_pointer_register = 5;
constexpr std::uint64_t return_address_register = 8;
#else
#error "the unwind tables are read for x86 and x86-64 only"
#endif

// Pointer encodings (DW_EH_PE_*): the format in the low four bits, how it applies above.
constexpr std::uint8_t encoding_omit = 0xFF;
constexpr std::uint8_t encoding_format_mask = 0x0F;
constexpr std::uint8_t encoding_application_mask = 0x70;
constexpr std::uint8_t encoding_pc_relative = 0x10;
constexpr std::uint8_t encoding_data_relative = 0x30;
// The search table's usual encoding: 4-byte signed offsets from the start of .eh_frame_hdr.
constexpr std::uint8_t encoding_data_relative_sdata4 = 0x3B;

// Reads a record of the tables, never past its end.
class table_reader {
  public:
    table_reader(const std::uint8_t* at, const std::uint8_t* end) : at_(at), end_(end) {}

    bool ok() const { return ok_; }
    const std::uint8_t* at() const { return at_; }
    bool at_end() const { return at_ >= end_; }
    void skip_to(const std::uint8_t* at) {
        if (at > end_)
            ok_ = false;
        at_ = at;
    }

    template <class T>
    T fixed() {
        T value{};
        if (end_ - at_ < static_cast<std::ptrdiff_t>(sizeof value)) {
            ok_ = false;
            at_ = end_;
            return value;
        }
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return value;
    }

    std::uint64_t unsigned_leb128() {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t byte = fixed<std::uint8_t>();
            if (!ok_ || shift >= 64) {
                ok_ = false;
                return 0;
            }
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0)
                return value;
        }
    }

    std::int64_t signed_leb128() {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t byte = fixed<std::uint8_t>();
            if (!ok_ || shift >= 64) {
                ok_ = false;
                return 0;
            }
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) {
                if (shift + 7 < 64 && (byte & 0x40) != 0)
                    value |= ~std::uint64_t{0} << (shift + 7);
                return static_cast<std::int64_t>(value);
            }
        }
    }

    // A pointer in `encoding`; `data_base` serves the data-relative application. An indirect
    // pointer is returned as the address it is read from: only the personality routine is
    // stored so, and it is skipped.
    std::uintptr_t encoded(std::uint8_t encoding, std::uintptr_t data_base = 0) {
        const auto field = reinterpret_cast<std::uintptr_t>(at_);
        std::uintptr_t value = 0;
        switch (encoding & encoding_format_mask) {
            case 0x00:
                value = fixed<std::uintptr_t>();
                break;
            case 0x01:
                value = static_cast<std::uintptr_t>(unsigned_leb128());
                break;
            case 0x02:
                value = fixed<std::uint16_t>();
                break;
            case 0x03:
                value = fixed<std::uint32_t>();
                break;
            case 0x04:
                value = static_cast<std::uintptr_t>(fixed<std::uint64_t>());
                break;
            case 0x09:
                value = static_cast<std::uintptr_t>(signed_leb128());
                break;
            case 0x0A:
                value = static_cast<std::uintptr_t>(fixed<std::int16_t>());
                break;
            case 0x0B:
                value = static_cast<std::uintptr_t>(fixed<std::int32_t>());
                break;
            case 0x0C:
                value = static_cast<std::uintptr_t>(fixed<std::int64_t>());
                break;
            default:
                ok_ = false;
                return 0;
        }
        switch (encoding & encoding_application_mask) {
            case 0x00:
                return value;
            case encoding_pc_relative:
                return value + field;
            case encoding_data_relative:
                return value + data_base;
            default:
                ok_ = false;
                return 0;
        }
    }

  private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    bool ok_ = true;
};

// The length field of a CIE or an FDE: where the record's content starts and ends. 64-bit
// lengths and the terminator are not read.
bool record_bounds(const std::uint8_t* record, const std::uint8_t*& begin,
                   const std::uint8_t*& end) {
    std::uint32_t length;
    std::memcpy(&length, record, sizeof length);
    if (length == 0 || length == 0xFFFFFFFF)
        return false;
    begin = record + sizeof length;
    end = begin + length;
    return true;
}

struct common_information {
    std::uint64_t code_alignment = 0;
    std::int64_t data_alignment = 0;
    std::uint8_t address_encoding = 0;  // absolute, word-sized, unless the augmentation says
    bool has_augmentation_data = false;
    const std::uint8_t* instructions = nullptr;
    const std::uint8_t* instructions_end = nullptr;
};

bool read_common_information(const std::uint8_t* record, common_information& cie) {
    const std::uint8_t *begin, *end;
    if (!record_bounds(record, begin, end))
        return false;
    table_reader reader(begin, end);
    if (reader.fixed<std::uint32_t>() != 0)  // the CIE id
        return false;
    const std::uint8_t version = reader.fixed<std::uint8_t>();
    if (version != 1 && version != 3)
        return false;
    const auto* augmentation = reinterpret_cast<const char*>(reader.at());
    const std::size_t augmentation_length =
        ::strnlen(augmentation, static_cast<std::size_t>(end - reader.at()));
    reader.skip_to(reader.at() + augmentation_length + 1);
    cie.code_alignment = reader.unsigned_leb128();
    cie.data_alignment = reader.signed_leb128();
    const std::uint64_t return_column =
        version == 1 ? reader.fixed<std::uint8_t>() : reader.unsigned_leb128();
    if (!reader.ok() || return_column != return_address_register)
        return false;
    if (augmentation_length > 0) {
        if (augmentation[0] != 'z')
            return false;
        cie.has_augmentation_data = true;
        const std::uint64_t data_length = reader.unsigned_leb128();
        const std::uint8_t* const data_end = reader.at() + data_length;
        for (std::size_t i = 1; i < augmentation_length && reader.ok(); ++i) {
            switch (augmentation[i]) {
                case 'R':
                    cie.address_encoding = reader.fixed<std::uint8_t>();
                    break;
                case 'L':
                    reader.fixed<std::uint8_t>();
                    break;
                case 'P':
                    reader.encoded(reader.fixed<std::uint8_t>() & 0x7F);
                    break;
                default:
                    return false;  // 'S' marks a signal frame, and the rest are unknown
            }
        }
        reader.skip_to(data_end);
    }
    cie.instructions = reader.at();
    cie.instructions_end = end;
    return reader.ok();
}

// DWARF expression operations of the two expressions understood.
constexpr std::uint8_t op_breg0 = 0x70;  // DW_OP_breg0 + n: register n plus an offset
constexpr std::uint8_t op_deref = 0x06;

// The rule of the frame pointer or of the return address.
struct register_rule {
    enum class how : std::uint8_t {
        same,
        at_offset,                // saved at the CFA plus offset
        at_frame_pointer_offset,  // saved at the frame pointer plus offset
        undefined,
        other,
    };
    how what = how::same;
    std::int64_t offset = 0;
};

struct frame_state {
    enum class cfa_how : std::uint8_t { register_plus_offset, word_at_frame_pointer, other };
    cfa_how cfa = cfa_how::register_plus_offset;
    std::uint64_t cfa_register = stack_pointer_register;
    std::int64_t cfa_offset = 0;
    register_rule frame_pointer;
    register_rule return_address;
};

// An expression that is exactly "frame pointer plus offset" (`deref` false) or "the word at
// frame pointer plus offset" (`deref` true): what a frame that realigns its stack writes for
// its saved frame pointer and for its CFA.
bool frame_pointer_expression(const std::uint8_t* begin, const std::uint8_t* end, bool deref,
                              std::int64_t& offset) {
    table_reader reader(begin, end);
    if (reader.fixed<std::uint8_t>() != op_breg0 + frame_pointer_register)
        return false;
    offset = reader.signed_leb128();
    if (deref && reader.fixed<std::uint8_t>() != op_deref)
        return false;
    return reader.ok() && reader.at_end();
}

// The depth of DW_CFA_remember_state the rules are kept for; compilers nest one or two.
constexpr int remembered_states = 8;

// Runs call frame instructions while their location is at or before `target`. `initial` is
// the state after the CIE's instructions, which DW_CFA_restore returns to.
bool run_instructions(const std::uint8_t* begin, const std::uint8_t* end,
                      const common_information& cie, std::uintptr_t location, std::uintptr_t target,
                      const frame_state& initial, frame_state& state) {
    frame_state remembered[remembered_states];
    int depth = 0;
    table_reader reader(begin, end);
    auto rule_of = [&](std::uint64_t reg) -> register_rule* {
        if (reg == frame_pointer_register)
            return &state.frame_pointer;
        if (reg == return_address_register)
            return &state.return_address;
        return nullptr;  // a register the walk does not follow
    };
    auto set_offset = [&](std::uint64_t reg, std::int64_t offset) {
        if (register_rule* rule = rule_of(reg))
            *rule = {register_rule::how::at_offset, offset};
    };
    auto set = [&](std::uint64_t reg, register_rule::how what) {
        if (register_rule* rule = rule_of(reg))
            *rule = {what, 0};
    };
    auto restore = [&](std::uint64_t reg) {
        if (reg == frame_pointer_register)
            state.frame_pointer = initial.frame_pointer;
        else if (reg == return_address_register)
            state.return_address = initial.return_address;
    };
    // An expression block: where it starts, and the reader moved past it.
    auto block = [&](const std::uint8_t*& block_end) {
        const std::uint64_t length = reader.unsigned_leb128();
        const std::uint8_t* const block_begin = reader.at();
        reader.skip_to(block_begin + length);
        block_end = reader.at();
        return block_begin;
    };
    auto set_cfa = [&](std::uint64_t reg, std::int64_t offset) {
        state.cfa = frame_state::cfa_how::register_plus_offset;
        state.cfa_register = reg;
        state.cfa_offset = offset;
    };
    while (reader.ok() && !reader.at_end() && location <= target) {
        const std::uint8_t opcode = reader.fixed<std::uint8_t>();
        const std::uint8_t operand = opcode & 0x3F;
        switch (opcode >> 6) {
            case 1:
                location += operand * cie.code_alignment;
                continue;  // DW_CFA_advance_loc
            case 2:        // DW_CFA_offset
                set_offset(operand, static_cast<std::int64_t>(reader.unsigned_leb128()) *
                                        cie.data_alignment);
                continue;
            case 3:
                restore(operand);
                continue;  // DW_CFA_restore
            default:
                break;
        }
        switch (opcode) {
            case 0x00:
                break;  // nop
            case 0x01:  // set_loc
                location = reader.encoded(cie.address_encoding);
                break;
            case 0x02:
                location += reader.fixed<std::uint8_t>() * cie.code_alignment;
                break;
            case 0x03:
                location += reader.fixed<std::uint16_t>() * cie.code_alignment;
                break;
            case 0x04:
                location += reader.fixed<std::uint32_t>() * cie.code_alignment;
                break;
            case 0x05: {  // offset_extended
                const std::uint64_t reg = reader.unsigned_leb128();
                set_offset(
                    reg, static_cast<std::int64_t>(reader.unsigned_leb128()) * cie.data_alignment);
                break;
            }
            case 0x06:  // restore_extended
                restore(reader.unsigned_leb128());
                break;
            case 0x07:  // undefined
                set(reader.unsigned_leb128(), register_rule::how::undefined);
                break;
            case 0x08:  // same_value
                set(reader.unsigned_leb128(), register_rule::how::same);
                break;
            case 0x09: {  // register: saved in another register
                const std::uint64_t reg = reader.unsigned_leb128();
                reader.unsigned_leb128();
                set(reg, register_rule::how::other);
                break;
            }
            case 0x0A:  // remember_state
                if (depth == remembered_states)
                    return false;
                remembered[depth++] = state;
                break;
            case 0x0B:  // restore_state
                if (depth == 0)
                    return false;
                state = remembered[--depth];
                break;
            case 0x0C: {  // def_cfa
                const std::uint64_t reg = reader.unsigned_leb128();
                set_cfa(reg, static_cast<std::int64_t>(reader.unsigned_leb128()));
                break;
            }
            case 0x0D:  // def_cfa_register
                set_cfa(reader.unsigned_leb128(), state.cfa_offset);
                break;
            case 0x0E:  // def_cfa_offset
                state.cfa_offset = static_cast<std::int64_t>(reader.unsigned_leb128());
                break;
            case 0x0F: {  // def_cfa_expression
                const std::uint8_t* expression_end;
                const std::uint8_t* const expression = block(expression_end);
                state.cfa =
                    frame_pointer_expression(expression, expression_end, true, state.cfa_offset)
                        ? frame_state::cfa_how::word_at_frame_pointer
                        : frame_state::cfa_how::other;
                break;
            }
            case 0x10: {  // expression: the register is saved at the address it computes
                const std::uint64_t reg = reader.unsigned_leb128();
                const std::uint8_t* expression_end;
                const std::uint8_t* const expression = block(expression_end);
                std::int64_t offset = 0;
                if (reg == frame_pointer_register &&
                    frame_pointer_expression(expression, expression_end, false, offset))
                    state.frame_pointer = {register_rule::how::at_frame_pointer_offset, offset};
                else
                    set(reg, register_rule::how::other);
                break;
            }
            case 0x16: {  // val_expression
                set(reader.unsigned_leb128(), register_rule::how::other);
                const std::uint8_t* expression_end;
                block(expression_end);
                break;
            }
            case 0x11: {  // offset_extended_sf
                const std::uint64_t reg = reader.unsigned_leb128();
                set_offset(reg, reader.signed_leb128() * cie.data_alignment);
                break;
            }
            case 0x12: {  // def_cfa_sf
                const std::uint64_t reg = reader.unsigned_leb128();
                set_cfa(reg, reader.signed_leb128() * cie.data_alignment);
                break;
            }
            case 0x13:  // def_cfa_offset_sf
                state.cfa_offset = reader.signed_leb128() * cie.data_alignment;
                break;
            case 0x14:  // val_offset
            case 0x15:  // val_offset_sf
                set(reader.unsigned_leb128(), register_rule::how::other);
                reader.unsigned_leb128();  // the offset's size is the same either way
                break;
            case 0x2E:  // GNU_args_size: no effect on the CFA
                reader.unsigned_leb128();
                break;
            case 0x2F: {  // GNU_negative_offset_extended
                const std::uint64_t reg = reader.unsigned_leb128();
                set_offset(
                    reg, -static_cast<std::int64_t>(reader.unsigned_leb128()) * cie.data_alignment);
                break;
            }
            default:
                return false;
        }
    }
    return reader.ok();
}

bool fits(std::int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}

// The rule for `pc` from the FDE at `entry`, once the search table has chosen it.
caller_rule rule_from_entry(const std::uint8_t* entry, std::uintptr_t pc) {
    const std::uint8_t *begin, *end;
    if (!record_bounds(entry, begin, end))
        return {};
    table_reader reader(begin, end);
    const std::uint32_t cie_offset = reader.fixed<std::uint32_t>();
    if (cie_offset == 0)  // a CIE, not an FDE
        return {};
    common_information cie;
    if (!read_common_information(begin - cie_offset, cie))
        return {};
    const std::uintptr_t pc_begin = reader.encoded(cie.address_encoding);
    const std::uintptr_t pc_range = reader.encoded(cie.address_encoding & encoding_format_mask);
    if (!reader.ok() || pc < pc_begin || pc - pc_begin >= pc_range)
        return {};
    if (cie.has_augmentation_data) {
        const std::uint64_t data_length = reader.unsigned_leb128();
        reader.skip_to(reader.at() + data_length);
    }
    if (!reader.ok())
        return {};
    frame_state initial;
    if (!run_instructions(cie.instructions, cie.instructions_end, cie, 0, UINTPTR_MAX, initial,
                          initial))
        return {};
    frame_state state = initial;
    if (!run_instructions(reader.at(), end, cie, pc_begin, pc, initial, state))
        return {};

    caller_rule rule;
    if (state.return_address.what == register_rule::how::undefined) {
        rule.what = caller_rule::kind::outermost;
        return rule;
    }
    using cfa_rule = caller_rule::cfa_rule;
    using frame_pointer_rule = caller_rule::frame_pointer_rule;
    if (state.cfa == frame_state::cfa_how::word_at_frame_pointer)
        rule.cfa = cfa_rule::word_at_frame_pointer_plus_offset;
    else if (state.cfa == frame_state::cfa_how::register_plus_offset &&
             state.cfa_register == stack_pointer_register)
        rule.cfa = cfa_rule::stack_pointer_plus_offset;
    else if (state.cfa == frame_state::cfa_how::register_plus_offset &&
             state.cfa_register == frame_pointer_register)
        rule.cfa = cfa_rule::frame_pointer_plus_offset;
    else
        return {};
    switch (state.frame_pointer.what) {
        case register_rule::how::same:
            rule.frame_pointer = frame_pointer_rule::unchanged;
            break;
        case register_rule::how::at_offset:
            rule.frame_pointer = frame_pointer_rule::word_at_cfa_plus_offset;
            break;
        case register_rule::how::at_frame_pointer_offset:
            rule.frame_pointer = frame_pointer_rule::word_at_frame_pointer_plus_offset;
            break;
        default:
            return {};
    }
    if (state.return_address.what != register_rule::how::at_offset || !fits(state.cfa_offset) ||
        !fits(state.return_address.offset) || !fits(state.frame_pointer.offset))
        return {};
    rule.what = caller_rule::kind::step;
    rule.cfa_offset = static_cast<std::int32_t>(state.cfa_offset);
    rule.return_address_offset = static_cast<std::int32_t>(state.return_address.offset);
    rule.frame_pointer_offset = static_cast<std::int32_t>(state.frame_pointer.offset);
    return rule;
}

// The rule for `pc` from a module's .eh_frame_hdr: its binary search table, sorted by the
// functions' first addresses.
caller_rule rule_from_header(const std::uint8_t* header, std::uintptr_t pc) {
    if (header[0] != 1)  // the version
        return {};
    const std::uint8_t frame_pointer_encoding = header[1];
    const std::uint8_t count_encoding = header[2];
    const std::uint8_t table_encoding = header[3];
    if (frame_pointer_encoding == encoding_omit || count_encoding == encoding_omit ||
        table_encoding != encoding_data_relative_sdata4)
        return {};
    const auto base = reinterpret_cast<std::uintptr_t>(header);
    // The header's own fields are bounded by the table that follows them.
    table_reader reader(header + 4, header + 4 + 2 * sizeof(std::uint64_t));
    reader.encoded(frame_pointer_encoding, base);
    const std::uintptr_t count = reader.encoded(count_encoding, base);
    if (!reader.ok() || count == 0)
        return {};
    struct search_entry {
        std::int32_t first_address;  // from the header's start
        std::int32_t entry;
    };
    const std::uint8_t* const table = reader.at();
    auto entry_at = [&](std::uintptr_t i) {
        search_entry e;
        std::memcpy(&e, table + i * sizeof e, sizeof e);
        return e;
    };
    // The last entry whose function starts at or before pc.
    std::uintptr_t low = 0, high = count;
    while (high - low > 1) {
        const std::uintptr_t middle = low + (high - low) / 2;
        if (base + static_cast<std::uintptr_t>(entry_at(middle).first_address) <= pc)
            low = middle;
        else
            high = middle;
    }
    const search_entry found = entry_at(low);
    if (base + static_cast<std::uintptr_t>(found.first_address) > pc)
        return {};
    return rule_from_entry(header + found.entry, pc);
}

struct rule_search {
    std::uintptr_t pc;
    caller_rule rule;
};

// Under the loader's lock: the module that holds pc cannot be unloaded while its tables are
// read.
int search_module(dl_phdr_info* info, std::size_t, void* argument) {
    rule_search& search = *static_cast<rule_search*>(argument);
    const ElfW(Phdr)* header = nullptr;
    bool holds_pc = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& program_header = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + program_header.p_vaddr;
        if (program_header.p_type == PT_LOAD && start <= search.pc &&
            search.pc - start < program_header.p_memsz)
            holds_pc = true;
        else if (program_header.p_type == PT_GNU_EH_FRAME)
            header = &program_header;
    }
    if (!holds_pc)
        return 0;
    if (header != nullptr)
        search.rule = rule_from_header(
            reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + header->p_vaddr), search.pc);
    return 1;
}

}  // namespace

caller_rule find_caller_rule(std::uintptr_t return_address) noexcept {
    // The return address follows the call; the instruction before it is the one the
    // frame's rule must describe.
    rule_search search{return_address - 1, {}};
    ::dl_iterate_phdr(search_module, &search);
    return search.rule;
}

}  // namespace veltra::platform::detail
