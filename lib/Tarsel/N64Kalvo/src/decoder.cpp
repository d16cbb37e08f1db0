// Decoding: the opcode, and for the opcode groups the function, rt or rs field,
// selects one candidate row, whose match and mask then decide; a word that fails
// its row is invalid, except in a coprocessor's operation space, where it is
// that coprocessor's generic operation.
#include <array>
#include <mutex>

#include "instruction_table.h"

namespace N64Kalvo {
namespace detail {
namespace {

using enum Format;
using CK = ControlKind;

// Row i is read as the description of the id with value i, so the list and the enum must run in
// the same order. The assertion below compares only the number of rows.
constexpr InstrInfo kInfo[] = {
#define N64KALVO_INFO(id, mnemonic, format, control, flags, ...) \
    InstrInfo{mnemonic, format, CK::control, static_cast<uint8_t>(flags), __VA_ARGS__},
    N64KALVO_INSTRUCTION_LIST(N64KALVO_INFO)
#undef N64KALVO_INFO
};
static_assert(std::size(kInfo) == static_cast<size_t>(InstrId::Count));

// One candidate id per encoding slot (Invalid where the slot is empty).
struct DecodeTables {
    // The empty braces give unused slots the id with value 0, so Invalid has to be that id. infoOf
    // relies on row 0 in the same way.
    std::array<InstrId, 64> primary{};
    std::array<InstrId, 64> special{};
    std::array<InstrId, 32> regimm{};
    std::array<std::array<InstrId, 16>, 3> copMove{};    // by rs below 16, coprocessors 0..2
    std::array<std::array<InstrId, 32>, 3> copBranch{};  // by rt when rs is 8
    std::array<InstrId, 64> cop0Operation{};             // by function
    std::array<std::array<InstrId, 64>, 16> fpuOperation{};  // by format - 16, then function
};

DecodeTables g_tables;
// Lets tables() fill g_tables exactly once even when several threads decode for the first time
// together; after that the tables are only read.
std::once_flag g_tablesBuilt;

// Files a row under the slot that its match bits select, by the same field tests as candidateFor,
// so the two have to change together. A match of 0x00000021, for example, has op 0 and function 33
// and goes to special[33]. If two rows shared a slot, the later one would win.
void buildTables() {
    for (int i = 0; i < instrIdCount; ++i) {
        const InstrId id = static_cast<InstrId>(i);
        const InstrInfo& info = kInfo[i];
        // Skipped rows never become candidates. An id without a slot can still come out of
        // decodeId, which narrows a matched id (Sll to Nop) or falls back to a generic coprocessor
        // id.
        if (id == InstrId::Invalid || (info.flags & Pseudo) || info.format == CopOperation) continue;
        const uint32_t m = info.match;
        const uint32_t op = m >> 26;
        const uint32_t rs = (m >> 21) & 31;
        const uint32_t rt = (m >> 16) & 31;
        if (op == 0) {
            g_tables.special[m & 63] = id;
        } else if (op == 1) {
            g_tables.regimm[rt] = id;
        } else if (op >= 0x10 && op <= 0x12) {
            const uint32_t cop = op - 0x10;
            if (rs == 8) {
                g_tables.copBranch[cop][rt] = id;
            } else if (rs < 16) {
                g_tables.copMove[cop][rs] = id;
            } else if (cop == 0) {
                g_tables.cop0Operation[m & 63] = id;
            } else {
                g_tables.fpuOperation[rs - 16][m & 63] = id;
            }
        } else {
            g_tables.primary[op] = id;
        }
    }
}

const DecodeTables& tables() {
    std::call_once(g_tablesBuilt, buildTables);
    return g_tables;
}

// The result is only a candidate, because the slot is chosen from a few fields; decodeId still has
// to compare the remaining fixed bits.
InstrId candidateFor(const DecodeTables& t, uint32_t word) {
    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    switch (op) {
    case 0x00:
        return t.special[word & 63];
    case 0x01:
        return t.regimm[rt];
    case 0x10:
    case 0x11:
    case 0x12: {
        const uint32_t cop = op - 0x10;
        // Tested before the range below, which also contains 8.
        if (rs == 8) return t.copBranch[cop][rt];
        if (rs < 16) return t.copMove[cop][rs];
        if (cop == 0) return t.cop0Operation[word & 63];
        if (cop == 1) return t.fpuOperation[rs - 16][word & 63];
        // Coprocessor 2 has no operation rows to search. Since rs is 16 or more here, bit 25 is
        // set and decodeId turns this into Cop2.
        return InstrId::Invalid;
    }
    default:
        return t.primary[op];
    }
}

InstrId decodeId(uint32_t word) {
    const DecodeTables& t = tables();
    InstrId id = candidateFor(t, word);
    const InstrInfo& info = kInfo[static_cast<int>(id)];
    if (id == InstrId::Invalid || (word & info.mask) != info.match) {
        id = InstrId::Invalid;
        // Bit 25 set under a coprocessor opcode is its operation space: the
        // coprocessor itself decides what an operation code means.
        const uint32_t op = word >> 26;
        // The bit tested is the top bit of rs. For 0x4A000001 the opcode is 0x12 and the bit is
        // set, which gives Cop2.
        if (op >= 0x10 && op <= 0x12 && (word & 0x02000000)) {
            static constexpr InstrId generic[] = {InstrId::Cop0, InstrId::Cop1, InstrId::Cop2};
            id = generic[op - 0x10];
        }
        return id;
    }
    // Only a word that passed its row gets here, so the special forms need no more than a look at
    // their operands.
    switch (id) {
    case InstrId::Sll:
        return word == 0 ? InstrId::Nop : id;
    case InstrId::Beq:
        // The mask covers rs and rt. Comparing zero with zero always holds, so 0x1000FFFF becomes
        // B, which the translator handles as a jump instead of a condition.
        return (word & 0x03FF0000) == 0 ? InstrId::B : id;
    case InstrId::Subu:
        return ((word >> 21) & 31) == 0 ? InstrId::Negu : id;
    default:
        return id;
    }
}

}  // namespace

// An id outside the table gets row 0 instead of reading past the end.
const InstrInfo& infoOf(InstrId id) {
    const auto i = static_cast<size_t>(id);
    return i < std::size(kInfo) ? kInfo[i] : kInfo[0];
}

}  // namespace detail

const char* mnemonicOf(InstrId id) { return detail::infoOf(id).mnemonic; }

// Builds the decode tables ahead of time; without this call the first decode builds them.
void initLiveTranslator() { detail::tables(); }

Instruction::Instruction(uint32_t word, uint32_t vram) : m_word(word), m_vram(vram), m_id(detail::decodeId(word)) {}

// Image words are big-endian and the swap is unconditional, so the host is taken to be
// little-endian. The bytes 03 E0 00 08 load as 0x0800E003 and become 0x03E00008, jr ra.
Instruction decodeImageWord(uint32_t imageWord, uint32_t vram) { return Instruction(__builtin_bswap32(imageWord), vram); }

ControlKind Instruction::controlKind() const { return detail::infoOf(m_id).control; }

bool Instruction::isBranchLikely() const { return (detail::infoOf(m_id).flags & detail::Likely) != 0; }

bool Instruction::writesRd() const { return (detail::infoOf(m_id).flags & detail::WritesRd) != 0; }

bool Instruction::writesRt() const { return (detail::infoOf(m_id).flags & detail::WritesRt) != 0; }

uint32_t Instruction::branchTarget() const {
    switch (controlKind()) {
    case ControlKind::Branch:
        // The offset counts instructions from the delay slot. At 0x80001000 an immediate of -1
        // gives 0x80001000 + 4 - 4, the branch itself; unsigned arithmetic makes the negative
        // offset wrap correctly.
        return m_vram + 4 + static_cast<uint32_t>(signedImmediate()) * 4;
    case ControlKind::Jump:
    case ControlKind::Call:
        // The index supplies 28 bits, and the top four come from the delay slot's address, not
        // from the jump's own.
        return ((m_vram + 4) & 0xF0000000) | (jumpIndex() << 2);
    default:
        // Zero stands for no target, which lets disassemble() ask without checking the kind first.
        return 0;
    }
}

}  // namespace N64Kalvo
