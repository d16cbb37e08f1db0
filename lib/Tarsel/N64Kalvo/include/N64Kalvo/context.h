// The translation context: one body of MIPS code (a mod's, or base-game
// functions being translated again) with its sections, functions, relocations
// and the link-level declarations of a mod. Plain data, moved as a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace N64Kalvo {

// Special relocation target sections.
inline constexpr uint16_t kSectionEvent = 0xFFFC;     // an event the mod declares (eventSymbols)
inline constexpr uint16_t kSectionImport = 0xFFFD;    // an import (importSymbols)
inline constexpr uint16_t kSectionAbsolute = 0xFFFE;  // an absolute address

// MIPS ELF relocation types the translator handles.
inline constexpr uint8_t kRelocMips32 = 2;
inline constexpr uint8_t kRelocMips26 = 4;
inline constexpr uint8_t kRelocMipsHi16 = 5;
inline constexpr uint8_t kRelocMipsLo16 = 6;
// A 64-bit word holding an address (64-bit code's .dword); like kRelocMips32
// it only names the address the translation reads from the word.
inline constexpr uint8_t kRelocMips64 = 18;

struct RelocInfo {
    uint32_t address = 0;              // console address of the relocated word (section vram + offset)
    uint32_t targetSectionOffset = 0;  // 0 for imports and events
    uint32_t symbolIndex = 0;          // into importSymbols (0xFFFD) or eventSymbols (0xFFFC)
    uint16_t targetSection = 0;        // local, base-game, or one of the special sections above
    uint8_t type = 0;                  // MIPS ELF relocation type
    bool referenceSymbol = false;      // the target lies outside the mod's own sections
};

struct SectionInfo {
    uint32_t rom = 0;      // offset of the image in romBytes (a base-game section: its ROM address)
    uint32_t vram = 0;     // console address the section was linked at
    uint32_t size = 0;     // bytes of the image
    uint32_t bssSize = 0;  // zero-initialised bytes placed after the image
    std::vector<RelocInfo> relocations;  // ascending addresses
    std::string name;
    bool relocatable = false;
    bool fixedAddress = false;
    bool globallyLoaded = false;
    uint32_t gotAddress = 0;
    bool usesGot = false;
};

struct FunctionInfo {
    uint32_t vram = 0;
    uint32_t rom = 0;             // a multiple of 4
    std::vector<uint32_t> words;  // the code in the image's byte order (big-endian words)
    std::string name;             // the export name, empty when not exported
    uint16_t sectionIndex = 0;
    bool stubbed = false;
    std::map<int32_t, std::string> hookTexts;  // instruction index to text; -1 at entry
};

struct ReferenceSymbol {
    std::string name;
    uint16_t sectionIndex = 0;
    uint32_t sectionOffset = 0;
    bool isFunction = false;
};

// An import: section 0xFFFD, offset 0, a function.
struct ImportSymbol : ReferenceSymbol {
    size_t dependencyIndex = 0;
};

// An event the mod declares: section 0xFFFC, offset 0, a function.
struct EventSymbol : ReferenceSymbol {};

struct SymbolReference {
    uint16_t sectionIndex = 0;
    size_t symbolIndex = 0;
};

struct ReferenceSection {
    uint32_t rom = 0;
    bool relocatable = false;
};

struct DependencyEvent {
    size_t dependencyIndex = 0;
    std::string eventName;
};

// Replacements and hooks share one layout. flags bit 0: a forced replacement,
// or a hook that runs when the function returns.
struct FunctionReplacement {
    uint32_t functionIndex = 0;
    uint32_t gameSectionVrom = 0;
    uint32_t gameVram = 0;
    uint32_t flags = 0;
};
using FunctionHook = FunctionReplacement;

struct Callback {
    size_t functionIndex = 0;
    size_t dependencyEventIndex = 0;
};

class TranslationContext {
public:
    TranslationContext() = default;
    TranslationContext(const TranslationContext&) = delete;
    TranslationContext& operator=(const TranslationContext&) = delete;
    TranslationContext(TranslationContext&& other) noexcept;
    // Takes every member and leaves `other` as freshly constructed; moving a
    // context into itself changes nothing.
    TranslationContext& operator=(TranslationContext&& other) noexcept;
    ~TranslationContext() = default;

    std::vector<ReferenceSection> referenceSections;
    std::vector<ReferenceSymbol> referenceSymbols;
    std::unordered_map<std::string, SymbolReference> referenceSymbolsByName;
    bool keepReferenceLo16Hi16 = false;
    std::vector<SectionInfo> sections;
    std::vector<FunctionInfo> functions;
    std::vector<std::vector<size_t>> sectionFunctions;
    std::unordered_map<uint32_t, std::vector<size_t>> functionsByVram;
    std::unordered_map<uint16_t, uint16_t> sectionRemap;
    std::vector<uint8_t> romBytes;
    bool allowJalAddends = true;
    bool useLookupForAllCalls = false;
    std::vector<std::string> dependencies;
    std::unordered_map<std::string, size_t> dependenciesByName;
    std::vector<ImportSymbol> importSymbols;
    std::vector<DependencyEvent> dependencyEvents;
    std::vector<std::unordered_map<std::string, size_t>> dependencyEventsByName;
    std::vector<std::unordered_map<std::string, size_t>> dependencyImportsByName;
    std::vector<FunctionReplacement> replacements;
    std::vector<size_t> exportedFunctions;
    std::vector<Callback> callbacks;
    std::vector<EventSymbol> eventSymbols;
    std::vector<FunctionHook> hooks;
    bool traceMode = false;

private:
    void swapMembers(TranslationContext& other) noexcept;
};

}  // namespace N64Kalvo
