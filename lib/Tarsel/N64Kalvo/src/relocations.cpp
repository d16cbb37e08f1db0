// What a relocation gives the instruction it lies on, and what a jal without a
// reference symbol calls.
#include <vector>

#include "function_translation.h"

namespace N64Kalvo {

namespace detail {

bool resolveRelocation(const TranslationContext& context, const FunctionInfo& function, size_t cursor,
                       uint32_t address, InstructionRelocation& out) {
    out = InstructionRelocation{};
    if (function.sectionIndex >= context.sections.size()) return true;
    const std::vector<RelocInfo>& relocations = context.sections[function.sectionIndex].relocations;
    if (cursor >= relocations.size() || relocations[cursor].address != address) return true;

    const RelocInfo& reloc = relocations[cursor];
    // The target as stored is used for the tests and look-ups below; the remapped number goes only
    // into the result.
    const uint16_t target = reloc.targetSection;
    const auto remapped = context.sectionRemap.find(target);
    const uint16_t mapped = remapped == context.sectionRemap.end() ? target : remapped->second;
    out.found = true;

    if (!reloc.referenceSymbol) {
        if (target == kSectionAbsolute) {
            out.section = kSectionAbsolute;
            return true;
        }
        if (target >= context.sections.size()) {
            fmt::print(stderr, "Relocation at 0x{:08X} in {} targets section {}, which the context lacks\n", address,
                       function.name, target);
            return false;
        }
        // A section that stays where it was linked needs no relocating: the
        // instruction's own immediate is right.
        if (!context.sections[target].relocatable) {
            // The type keeps its default, so the caller sees a relocation that was found but has
            // nothing to apply.
            out.section = target;
            return true;
        }
        out.type = reloc.type;
        out.section = mapped;
        out.targetOffset = reloc.targetSectionOffset;
        return true;
    }

    out.section = mapped;
    out.targetOffset = reloc.targetSectionOffset;
    const bool eventOrImport = target == kSectionEvent || target == kSectionImport;
    const bool relocatableReference =
        target < context.referenceSections.size() && context.referenceSections[target].relocatable;
    const bool jumpOrHalf = reloc.type >= kRelocMips26 && reloc.type <= kRelocMipsLo16;
    if (jumpOrHalf && (eventOrImport || context.keepReferenceLo16Hi16 || relocatableReference)) {
        out.type = reloc.type;
        out.referenceSymbol = reloc.symbolIndex;
    } else if (reloc.type == kRelocMips26) {
        // A jal into a fixed base-game section still calls the symbol.
        out.type = kRelocMips26;
        out.referenceSymbol = reloc.symbolIndex;
    } else if (!jumpOrHalf) {
        out.type = reloc.type;
    }
    // HI16/LO16 into a fixed base-game section: the immediate is already right (type 0).
    return true;
}

}  // namespace detail

JalTarget resolveJalTarget(const TranslationContext& context, uint16_t sectionIndex, uint32_t target) {
    if (context.useLookupForAllCalls) return {JalTargetKind::RuntimeLookup, 0};
    bool inSection = false;
    if (sectionIndex < context.sections.size()) {
        const SectionInfo& section = context.sections[sectionIndex];
        // The sum is made in 64 bits so that a section reaching the top of the address space
        // works: 0xFFFFF000 + 0x1000 would wrap to 0 in 32 bits and exclude every address.
        inSection = target >= section.vram && uint64_t{target} < uint64_t{section.vram} + section.size;
    }

    // Kept per thread to reuse its storage from call to call, which is why it has to be cleared
    // first.
    thread_local std::vector<size_t> candidates;
    candidates.clear();
    if (const auto found = context.functionsByVram.find(target); found != context.functionsByVram.end()) {
        for (size_t index : found->second) {
            if (index >= context.functions.size()) continue;
            const FunctionInfo& function = context.functions[index];
            // Functions without code exist only by address, except in the
            // manual-patch range 0x8F000000.
            if (function.words.empty() && (function.vram >> 24) != 0x8F) continue;
            // A function of the caller's own section wins at once, whatever was collected before
            // it.
            if (function.sectionIndex == sectionIndex) return {JalTargetKind::Found, index};
            // A relocatable section may be loaded elsewhere, so an equal link-time address proves
            // nothing about the call.
            if (function.sectionIndex < context.sections.size() && context.sections[function.sectionIndex].relocatable) {
                continue;
            }
            candidates.push_back(index);
        }
    }
    // Must come before the candidates are counted: an address inside the caller's own section
    // belongs to it, even when another section has a function there.
    if (inSection) return {JalTargetKind::StaticFunction, 0};
    switch (candidates.size()) {
    case 0:
        return {JalTargetKind::NotFound, 0};
    case 1:
        return {JalTargetKind::Found, candidates[0]};
    // Several fixed sections share the address, so only the running program can tell which one is
    // loaded.
    default:
        return {JalTargetKind::RuntimeLookup, 0};
    }
}

}  // namespace N64Kalvo
