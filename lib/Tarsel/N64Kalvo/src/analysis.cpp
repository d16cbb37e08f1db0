// Jump-table discovery. The pass has no control flow: it follows registers and
// stack slots in program order and forgets what an unmodelled instruction
// overwrites, which is enough for the sequences compilers emit for a switch.
#include <algorithm>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "N64Kalvo/analysis.h"

namespace N64Kalvo {

namespace {

constexpr uint32_t kGp = 28;
constexpr uint32_t kSp = 29;
constexpr uint32_t kRa = 31;

// The stack slot of an r29-based access, or nothing after printing why the
// offset cannot be one (misaligned is reported before negative).
std::optional<size_t> stackSlot(const Instruction& instruction, const char* access,
                                std::vector<TrackedValue>& stackSlots) {
    const int32_t offset = instruction.signedImmediate();
    if (offset % 4 != 0) {
        fmt::print(stderr, "Invalid alignment on offset for {} stack: {}\n", access, offset);
        return std::nullopt;
    }
    if (offset < 0) {
        fmt::print(stderr, "Negative offset for {} stack: {}\n", access, offset);
        return std::nullopt;
    }
    const size_t slot = static_cast<size_t>(offset / 4);
    if (stackSlots.size() < slot + 1) stackSlots.resize(slot + 1);
    return slot;
}

// Big-endian word at `vram` of the function's section, read through romBytes;
// nothing when it lies outside the section's image or romBytes.
std::optional<uint32_t> sectionWord(const TranslationContext& context, const FunctionInfo& function,
                                    const SectionInfo& section, uint32_t vram) {
    const int64_t rom = static_cast<int64_t>(vram) + function.rom - function.vram;
    const int64_t imageStart = section.rom;
    const int64_t imageEnd = std::min<int64_t>(static_cast<int64_t>(section.rom) + section.size,
                                               static_cast<int64_t>(context.romBytes.size()));
    if (rom < imageStart || rom + 4 > imageEnd) return std::nullopt;
    const uint8_t* p = context.romBytes.data() + rom;
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

void reportUnsizedTable(const JumpTable& table) {
    fmt::print(stdout, "Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n", table.vram,
               table.jrVram);
}

}  // namespace

bool analyzeInstruction(const Instruction& instruction, std::vector<JumpTable>& tables, RegisterValues& registers,
                        std::vector<TrackedValue>& stackSlots, bool usesGot) {
    const uint32_t rs = instruction.rs();
    const uint32_t rt = instruction.rt();
    const uint32_t rd = instruction.rd();
    const uint32_t address = instruction.vram();
    const uint16_t imm = instruction.immediate();

    switch (instruction.id()) {
    case InstrId::Lui:
        registers[rt] = TrackedValue{};
        registers[rt].upperValue = static_cast<uint32_t>(imm) << 16;
        registers[rt].hasUpper = true;
        return true;

    case InstrId::Addiu:
        registers[rt] = registers[rs];
        if (!registers[rt].hasLow) {
            registers[rt].lowValue = instruction.signedImmediate();
            registers[rt].hasLow = true;
        } else {
            registers[rt] = TrackedValue{};
        }
        return true;

    case InstrId::Addu: {
        const TrackedValue a = registers[rs];
        const TrackedValue b = registers[rt];
        // The operand that carries `flag` becomes the result, with the other
        // operand's register recorded as the added index.
        auto withAddend = [&](bool aIsSource) {
            registers[rd] = aIsSource ? a : b;
            registers[rd].addendVram = address;
            registers[rd].addendReg = static_cast<uint8_t>(aIsSource ? rt : rs);
            registers[rd].hasAddend = true;
        };
        if (a.isGotEntry != b.isGotEntry) {
            withAddend(a.isGotEntry);
        } else if ((rs == kGp || rt == kGp) && a.isGotTableEntry != b.isGotTableEntry) {
            registers[rd] = a.isGotTableEntry ? a : b;
            registers[rd].gpAddVram = address;
        } else if (a.hasUpper != b.hasUpper) {
            withAddend(a.hasUpper);
        } else if (rs == 0) {
            registers[rd] = b;
        } else if (rt == 0) {
            registers[rd] = a;
        } else {
            registers[rd] = TrackedValue{};
        }
        return true;
    }

    case InstrId::Or:
    case InstrId::Daddu:
        if (rs == 0) {
            registers[rd] = registers[rt];
        } else if (rt == 0) {
            registers[rd] = registers[rs];
        } else {
            registers[rd] = TrackedValue{};
        }
        return true;

    case InstrId::Lw: {
        if (rs == kSp) {
            const std::optional<size_t> slot = stackSlot(instruction, "lw from", stackSlots);
            if (!slot) return false;
            registers[rt] = stackSlots[*slot];
            return true;
        }
        const TrackedValue base = registers[rs];
        if (base.hasUpper && base.hasAddend) {
            if (base.hasLow && imm != 0) {
                registers[rt] = TrackedValue{};
                return true;
            }
            const uint32_t tableAddress = imm == 0 ? base.upperValue + static_cast<uint32_t>(base.lowValue)
                                                   : base.upperValue + static_cast<uint32_t>(instruction.signedImmediate());
            TrackedValue& value = registers[rt];
            value = TrackedValue{};
            value.loadVram = address;
            value.loadAddendVram = base.addendVram;
            value.loadAddress = tableAddress;
            value.loadAddendReg = base.addendReg;
            value.isTableEntry = true;
        } else if (base.isGotEntry && base.hasAddend) {
            TrackedValue& value = registers[rt];
            value = TrackedValue{};
            value.gotOffset = base.gotOffset;
            value.loadVram = address;
            value.loadAddendVram = base.addendVram;
            value.loadAddress = imm;
            value.loadAddendReg = base.addendReg;
            value.isGotTableEntry = true;
        } else {
            registers[rt] = TrackedValue{};
            if (rs == kGp && usesGot) {
                registers[rt].gotOffset = imm;
                registers[rt].isGotEntry = true;
            }
        }
        return true;
    }

    case InstrId::Sw:
        if (rs == kSp) {
            const std::optional<size_t> slot = stackSlot(instruction, "sw to", stackSlots);
            if (!slot) return false;
            stackSlots[*slot] = registers[rt];
        }
        return true;

    case InstrId::Jr: {
        if (rs == kRa) return true;
        const TrackedValue& target = registers[rs];
        if (!target.isTableEntry && !target.isGotTableEntry) return true;
        JumpTable table;
        table.vram = target.loadAddress;
        table.addendReg = target.loadAddendReg;
        table.loadVram = target.loadVram;
        table.addendVram = target.loadAddendVram;
        table.gpAddVram = target.gpAddVram;
        table.jrVram = address;
        if (!target.isTableEntry) {
            table.gotOffset = target.gotOffset;
            table.isGotRelative = true;
        }
        tables.push_back(std::move(table));
        return true;
    }

    default:
        if (instruction.writesRd()) registers[rd] = TrackedValue{};
        if (instruction.writesRt()) registers[rt] = TrackedValue{};
        return true;
    }
}

bool analyzeFunction(const TranslationContext& context, const FunctionInfo& function,
                     std::span<const Instruction> instructions, std::vector<JumpTable>& tables) {
    if (function.sectionIndex >= context.sections.size()) return false;
    const SectionInfo& section = context.sections[function.sectionIndex];

    RegisterValues registers{};
    std::vector<TrackedValue> stackSlots;
    const size_t firstNew = tables.size();
    for (const Instruction& instruction : instructions) {
        if (!analyzeInstruction(instruction, tables, registers, stackSlots, section.usesGot)) return false;
    }

    if (section.usesGot) {
        for (size_t i = firstNew; i < tables.size(); ++i) {
            JumpTable& table = tables[i];
            if (!table.isGotRelative) continue;
            const std::optional<uint32_t> slot = sectionWord(context, function, section, section.gotAddress + table.gotOffset);
            if (!slot) {
                reportUnsizedTable(table);
                return false;
            }
            table.vram += *slot + section.vram;
        }
    }

    std::stable_sort(tables.begin() + static_cast<std::ptrdiff_t>(firstNew), tables.end(),
                     [](const JumpTable& a, const JumpTable& b) { return a.vram < b.vram; });

    const uint64_t start = function.vram;
    const uint64_t end = start + 4 * static_cast<uint64_t>(function.words.size());
    for (size_t i = firstNew; i < tables.size(); ++i) {
        JumpTable& table = tables[i];
        const uint64_t bound = i + 1 < tables.size() ? tables[i + 1].vram : 0xFFFFFFFFu;
        table.rom = table.vram + function.rom - function.vram;
        table.sectionIndex = function.sectionIndex;
        // The table cannot run past the section's image: reads stop there.
        for (uint64_t at = table.vram; at < bound; at += 4) {
            const std::optional<uint32_t> word = sectionWord(context, function, section, static_cast<uint32_t>(at));
            if (!word) break;
            const uint32_t target = *word + (section.usesGot && table.isGotRelative ? section.gotAddress : 0);
            if (target < start || target >= end) break;
            table.entries.push_back(target);
        }
        if (table.entries.empty()) {
            reportUnsizedTable(table);
            return false;
        }
    }
    return true;
}

}  // namespace N64Kalvo
