// Jump-table discovery. The pass has no control flow: it follows registers and
// stack slots in program order and forgets what an unmodelled instruction
// overwrites, which is enough for the sequences compilers emit for a switch.
// Because it has none, a dispatch on the index kept at a table's addu is only
// used where no other path can reach the jr (see classifyDispatch).
#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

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

// The big-endian doubleword at `vram` as the address it holds: 64-bit code
// keeps addresses sign-extended, so the upper word must repeat the sign of the
// lower; nothing otherwise.
std::optional<uint32_t> sectionDwordAddress(const TranslationContext& context, const FunctionInfo& function,
                                            const SectionInfo& section, uint32_t vram) {
    const std::optional<uint32_t> high = sectionWord(context, function, section, vram);
    const std::optional<uint32_t> low = sectionWord(context, function, section, vram + 4);
    if (!high || !low || *high != ((*low & 0x80000000u) ? 0xFFFFFFFFu : 0u)) return std::nullopt;
    return low;
}

// Whether the table word at `vram` names a function rather than a place in
// the current one: a function of the context starts at `target`, or the
// word's relocation names a symbol outside the mod (a game function, an
// import).
bool namesFunction(const TranslationContext& context, const SectionInfo& section, uint32_t vram, uint32_t target) {
    if (context.functionsByVram.contains(target)) return true;
    for (const RelocInfo& reloc : section.relocations) {
        if (reloc.address == vram && reloc.referenceSymbol) return true;
    }
    return false;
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
    case InstrId::Daddiu:  // 64-bit code forms its table addresses with daddiu and daddu
        registers[rt] = registers[rs];
        if (!registers[rt].hasLow) {
            registers[rt].lowValue = instruction.signedImmediate();
            registers[rt].hasLow = true;
        } else {
            registers[rt] = TrackedValue{};
        }
        return true;

    case InstrId::Addu:
    case InstrId::Daddu: {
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
        if (rs == 0) {
            registers[rd] = registers[rt];
        } else if (rt == 0) {
            registers[rd] = registers[rs];
        } else {
            registers[rd] = TrackedValue{};
        }
        return true;

    case InstrId::Lw:
    case InstrId::Ld: {
        const bool dword = instruction.id() == InstrId::Ld;
        if (dword && rs == kSp) {
            // Stack slots follow words only.
            registers[rt] = TrackedValue{};
            return true;
        }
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
            value.loadSize = dword ? 8 : 4;
        } else if (base.isGotEntry && base.hasAddend) {
            TrackedValue& value = registers[rt];
            value = TrackedValue{};
            value.gotOffset = base.gotOffset;
            value.loadVram = address;
            value.loadAddendVram = base.addendVram;
            value.loadAddress = imm;
            value.loadAddendReg = base.addendReg;
            value.isGotTableEntry = true;
            value.loadSize = dword ? 8 : 4;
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
        table.entrySize = target.loadSize == 8 ? 8 : 4;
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

namespace {

// The addresses inside the function (its start excepted, which names the
// function itself) that the context's relocations take as values: a word of
// data (a table of labels) or a lui/addiu pair. Only code whose address is
// taken can be the target of a computed jump.
std::set<uint32_t> addressTakenLabels(const TranslationContext& context, const FunctionInfo& function) {
    std::set<uint32_t> labels;
    const uint64_t start = function.vram;
    const uint64_t end = start + 4 * static_cast<uint64_t>(function.words.size());
    // Only relocations into the function's own section can name its labels.
    const uint64_t base = context.sections[function.sectionIndex].vram;
    for (const SectionInfo& section : context.sections) {
        for (const RelocInfo& reloc : section.relocations) {
            if (reloc.referenceSymbol || reloc.targetSection != function.sectionIndex) continue;
            if (reloc.type != kRelocMips32 && reloc.type != kRelocMipsHi16 && reloc.type != kRelocMipsLo16 &&
                reloc.type != kRelocMips64) {
                continue;
            }
            const uint64_t target = base + reloc.targetSectionOffset;
            if (target > start && target < end && target % 4 == 0) labels.insert(static_cast<uint32_t>(target));
        }
    }
    return labels;
}

// Decides how each table's jr picks its target. Dispatching on the index kept
// at the table's addu is right only when every path to the jr runs that addu
// and the entry's load: no label may lie after the addu, up to the jr itself.
// Otherwise (a computed goto whose handlers load the next target and jump to a
// shared jr) the index would be stale, and the jr compares its register's
// value with the labels instead. A load that serves such a jr stays a load for
// every table that shares it.
void classifyDispatch(std::span<const Instruction> instructions, std::span<JumpTable> tables,
                      const std::set<uint32_t>& taken) {
    std::set<uint32_t> labels(taken);
    for (const Instruction& instruction : instructions) {
        if (instruction.isBranch() || instruction.id() == InstrId::J) labels.insert(instruction.branchTarget());
    }
    for (const JumpTable& table : tables) labels.insert(table.entries.begin(), table.entries.end());
    std::set<uint32_t> targetLoads;
    for (JumpTable& table : tables) {
        if (table.isGotRelative) continue;
        const auto reached = labels.upper_bound(table.addendVram);
        if (table.addendVram >= table.jrVram || (reached != labels.end() && *reached <= table.jrVram)) {
            table.dispatchOnTarget = true;
            targetLoads.insert(table.loadVram);
        }
    }
    for (JumpTable& table : tables) {
        if (!table.isGotRelative && targetLoads.contains(table.loadVram)) table.dispatchOnTarget = true;
    }
}

}  // namespace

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
    std::vector<bool> functionTables(tables.size(), false);
    for (size_t i = firstNew; i < tables.size(); ++i) {
        JumpTable& table = tables[i];
        // Several jr may use one table (a dispatch repeated in every handler):
        // each reads it up to the next table at another address.
        uint64_t bound = 0xFFFFFFFFu;
        for (size_t k = i + 1; k < tables.size(); ++k) {
            if (tables[k].vram != table.vram) {
                bound = tables[k].vram;
                break;
            }
        }
        table.rom = table.vram + function.rom - function.vram;
        table.sectionIndex = function.sectionIndex;
        // The table cannot run past the section's image: reads stop there.
        std::optional<uint32_t> first;
        for (uint64_t at = table.vram; at < bound; at += table.entrySize) {
            const std::optional<uint32_t> word =
                table.entrySize == 8 ? sectionDwordAddress(context, function, section, static_cast<uint32_t>(at))
                                     : sectionWord(context, function, section, static_cast<uint32_t>(at));
            if (!word) break;
            const uint32_t target = *word + (section.usesGot && table.isGotRelative ? section.gotAddress : 0);
            if (!first) first = target;
            if (target < start || target >= end) break;
            table.entries.push_back(target);
        }
        if (table.entries.empty()) {
            // A table of function addresses: the jr is a tail call through it.
            if (first && namesFunction(context, section, table.vram, *first)) {
                functionTables[i] = true;
                continue;
            }
            reportUnsizedTable(table);
            return false;
        }
    }
    size_t kept = firstNew;
    for (size_t i = firstNew; i < tables.size(); ++i) {
        if (functionTables[i]) continue;
        if (kept != i) tables[kept] = std::move(tables[i]);
        ++kept;
    }
    tables.resize(kept);

    const std::span<JumpTable> found(tables.begin() + static_cast<std::ptrdiff_t>(firstNew), tables.end());
    std::vector<uint32_t> tableless;
    for (const Instruction& instruction : instructions) {
        if (instruction.id() != InstrId::Jr || instruction.rs() == kRa) continue;
        const bool hasTable = std::any_of(found.begin(), found.end(),
                                          [&](const JumpTable& t) { return t.jrVram == instruction.vram(); });
        if (!hasTable) tableless.push_back(instruction.vram());
    }
    if (found.empty() && tableless.empty()) return true;
    // Labels whose address is taken are reached from elsewhere too.
    const std::set<uint32_t> taken = addressTakenLabels(context, function);
    classifyDispatch(instructions, found, taken);

    // The jr that compare their register with labels: those of a table that
    // other paths reach, and those without a table in a function some of whose
    // labels have their address taken.
    for (JumpTable& table : found) {
        if (!table.dispatchOnTarget) continue;
        std::set<uint32_t> labels(table.entries.begin(), table.entries.end());
        labels.insert(taken.begin(), taken.end());
        table.entries.assign(labels.begin(), labels.end());
    }
    if (taken.empty()) return true;
    for (uint32_t jr : tableless) {
        JumpTable table;
        table.jrVram = jr;
        table.sectionIndex = function.sectionIndex;
        table.dispatchOnTarget = true;
        table.missFallsThrough = true;
        table.entries.assign(taken.begin(), taken.end());
        tables.push_back(std::move(table));
    }
    return true;
}

}  // namespace N64Kalvo
