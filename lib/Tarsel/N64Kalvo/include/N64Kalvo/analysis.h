// Function analysis: one forward pass over a function's instructions that
// follows what is known of each general register and 4-byte stack slot, and
// finds the jump tables through which the function dispatches with jr.
//
// How each jr picks its target is decided here too. A table whose every path
// to the jr passes the add of its index and the load of its entry dispatches on
// that index (the compiler's switch). A jr that other paths reach as well (a
// computed goto whose handlers load the next target themselves) dispatches on
// the register's value: a lookup among the labels the table holds. A jr through
// a table of function addresses is an indirect tail call, and so is any other
// jr that is not a return, unless the function's relocations show labels of it
// whose addresses are taken: then the register's value is looked up among them
// first.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "N64Kalvo/context.h"
#include "N64Kalvo/instruction.h"

namespace N64Kalvo {

// What the pass knows of one register or stack slot; all zero: nothing.
struct TrackedValue {
    uint32_t upperValue = 0;  // a lui's immediate shifted left by 16
    int32_t lowValue = 0;     // an addiu's immediate, sign-extended
    uint32_t addendVram = 0;  // the addu that added an index
    uint8_t addendReg = 0;    // the register that addu added
    uint32_t gotOffset = 0;   // offset of the lw from r28 that loaded a GOT slot
    bool hasUpper = false;
    bool hasLow = false;
    bool hasAddend = false;
    bool isGotEntry = false;
    uint32_t loadVram = 0;        // the lw that loaded a jump-table entry
    uint32_t loadAddendVram = 0;  // addendVram of the base register at that lw
    uint32_t loadAddress = 0;     // address read (absolute tables) or the lw's offset (GOT-relative)
    uint8_t loadAddendReg = 0;    // addendReg of the base register at that lw
    bool isTableEntry = false;
    bool isGotTableEntry = false;
    uint32_t gpAddVram = 0;  // the addu that added r28 to a GOT-relative entry
    uint8_t loadSize = 0;    // 4 (lw) or 8 (ld of 64-bit code's .dword tables)
};

struct JumpTable {
    uint32_t vram = 0;
    uint32_t addendReg = 0;   // the register holding the scaled index
    uint32_t rom = 0;         // offset of the table in romBytes
    uint32_t loadVram = 0;    // the lw that loads the entry
    uint32_t addendVram = 0;  // the addu that adds the index
    uint32_t gpAddVram = 0;   // the addu that adds r28 to the entry (GOT-relative); 0 otherwise
    uint32_t jrVram = 0;
    uint16_t sectionIndex = 0;
    uint32_t gotOffset = 0;
    bool isGotRelative = false;
    std::vector<uint32_t> entries;  // target addresses in table order
    uint32_t entrySize = 4;         // 8 for 64-bit code's .dword entries
    // The jr compares its register's value with the entries instead of
    // indexing them with the value kept at the addu; its entry's load is then
    // translated as the load it is. `entries` are then the labels of the
    // function that the value may name, ascending.
    bool dispatchOnTarget = false;
    // A value that no entry holds leaves the dispatch and goes on with an
    // indirect tail call (a jr without a table of its own, vram 0), instead of
    // calling switch_error.
    bool missFallsThrough = false;
};

using RegisterValues = std::array<TrackedValue, 32>;

// Runs the pass over `instructions` (the function's words decoded in order)
// and fills `tables`, sorted by address with their entries (several jr may use
// one table), then the jr without a table that dispatch among the function's
// address-taken labels. False when a stack check fails or a table's size cannot
// be determined; the tables found so far stay in the list.
bool analyzeFunction(const TranslationContext& context, const FunctionInfo& function,
                     std::span<const Instruction> instructions, std::vector<JumpTable>& tables);

// One step of the pass; false stops it.
bool analyzeInstruction(const Instruction& instruction, std::vector<JumpTable>& tables, RegisterValues& registers,
                        std::vector<TrackedValue>& stackSlots, bool usesGot);

}  // namespace N64Kalvo
