// Reading the mod symbol file. The file comes from a mod and may be hostile:
// every count is checked against the bytes that remain before anything is
// sized, every index against the list it indexes as stored, and every range
// with 64-bit sums.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "N64Kalvo/symbol_file.h"

namespace N64Kalvo {

namespace {

// Exactly eight characters without a terminating zero, so it has to be compared by length and not
// as a C string.
constexpr char kMagic[8] = {'N', '6', '4', 'K', 'S', 'Y', 'M', 'S'};
// Eight bytes of magic and a 32-bit version.
constexpr size_t kHeaderSize = 12;

// Record sizes.
constexpr uint64_t kSectionRecord = 28;
// The sizes are 64 bits wide so that multiplying one by a 32-bit count is done in 64 bits and
// cannot wrap. Each is four times the number of u32 fields in the record; a function has two, its
// offset within the section and its size.
constexpr uint64_t kFunctionRecord = 8;
constexpr uint64_t kRelocRecord = 16;
constexpr uint64_t kDependencyRecord = 12;
constexpr uint64_t kImportRecord = 12;
constexpr uint64_t kDependencyEventRecord = 12;
constexpr uint64_t kReplacementRecord = 16;
constexpr uint64_t kExportRecord = 12;
constexpr uint64_t kCallbackRecord = 8;
constexpr uint64_t kEventRecord = 8;
// Tied to the replacement's size because linkRecord reads both kinds with the same offsets; the
// two must change together.
constexpr uint64_t kHookRecord = kReplacementRecord;

// Puts the value together byte by byte, so it works for any alignment and on hosts of either byte
// order. The casts come before the shifts because a byte promoted to int and shifted left by 24
// could reach the sign bit.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Field `field` (counted in u32) of record `index` of a block of records.
uint32_t field(std::span<const uint8_t> records, uint64_t recordSize, size_t index, size_t fieldIndex) {
    // Nothing is checked here: index and fieldIndex must lie within a block that readRecords has
    // already delivered. Field 1 of record 2 in a block of 16-byte records is read at 2 * 16 + 1 *
    // 4 = 36.
    return le32(records.data() + index * recordSize + fieldIndex * 4);
}

// The counts that head the file's body. stringDataSize is a number of bytes, the others are
// numbers of records.
struct Counts {
    uint32_t sections, dependencies, imports, dependencyEvents, replacements, exports, callbacks, events, hooks,
        stringDataSize;
};

// Whether record i's name (start, size) lies within the string data, computed
// without 32-bit wrap-around; prints why not, naming the record by `what`.
bool nameInStrings(const char* what, size_t i, uint32_t start, uint32_t size, size_t stringSize) {
    // For a start of 0xFFFFFFFF and a size of 2 the sum is 0x100000001 and is refused; in 32 bits
    // it would be 1 and pass.
    if (static_cast<uint64_t>(start) + size <= stringSize) return true;
    std::printf("%s %zu has a name start of %u and size of %u, which extend beyond the string data's total size of "
                "%zu\n",
                what, i, start, size, stringSize);
    return false;
}

// Record i of the replacements or hooks, which share one layout.
FunctionReplacement linkRecord(std::span<const uint8_t> records, size_t i) {
    return FunctionReplacement{field(records, kReplacementRecord, i, 0), field(records, kReplacementRecord, i, 1),
                               field(records, kReplacementRecord, i, 2), field(records, kReplacementRecord, i, 3)};
}

// Whether record i names one of the file's functions; prints why not.
bool functionInFile(const char* what, size_t i, uint32_t functionIndex, size_t functionCount) {
    if (functionIndex < functionCount) return true;
    std::printf("%s %zu has a function index of %u, but the symbol file only has %zu functions\n", what, i,
                functionIndex, functionCount);
    return false;
}

// Reads one list's records, printing "Failed to read <what> (count: n)" when
// the file is too short for them.
bool readList(SymbolFileReader& reader, uint32_t count, uint64_t recordSize, const char* what,
              std::span<const uint8_t>& records) {
    if (reader.readRecords(count, recordSize, records)) return true;
    std::printf("Failed to read %s (count: %zu)\n", what, static_cast<size_t>(count));
    return false;
}

// Copies the name out, so it does not depend on the file's bytes afterwards. The range must have
// passed nameInStrings first, since nothing is checked here.
std::string nameAt(std::span<const uint8_t> strings, uint32_t start, uint32_t size) {
    return std::string(reinterpret_cast<const char*>(strings.data()) + start, size);
}

// In the file each section's record is followed directly by its own functions and then its
// relocations, so the three are read in turn and the order of the reads is the format.
// context.sections must already have counts.sections entries. On failure the context is left half
// filled, and loadSymbolFile throws it away.
bool readSections(SymbolFileReader& reader, const Counts& counts, const GameSectionsByVrom& gameSections,
                  TranslationContext& context, size_t imageSize) {
    uint64_t codeBytes = 0;  // bytes of words sized so far
    // The limit grows with the file, so a small file cannot make the reader allocate without
    // bound.
    const uint64_t memoryCap = symbolFileMemoryCap(reader.size());
    uint64_t memory = counts.sections * sizeof(SectionInfo);  // what the lists take, before each is made
    for (size_t s = 0; s < counts.sections; ++s) {
        std::span<const uint8_t> record;
        if (!reader.readRecords(1, kSectionRecord, record)) return false;
        const uint32_t flags = field(record, kSectionRecord, 0, 0);
        SectionInfo& section = context.sections[s];
        section.rom = field(record, kSectionRecord, 0, 1);
        section.vram = field(record, kSectionRecord, 0, 2);
        section.size = field(record, kSectionRecord, 0, 3);
        section.bssSize = field(record, kSectionRecord, 0, 4);
        const uint32_t functionCount = field(record, kSectionRecord, 0, 5);
        const uint32_t relocCount = field(record, kSectionRecord, 0, 6);
        section.name = "mod_section_" + std::to_string(s);
        section.relocatable = true;
        section.fixedAddress = (flags & 1) != 0;
        section.globallyLoaded = (flags & 2) != 0;
        // Together with the next test this leaves two valid settings of the low flag bits: 0,
        // neither fixed nor globally loaded, and 3, both. Flags of 1 fail here and flags of 2 fail
        // below.
        if (section.fixedAddress && !section.globallyLoaded) {
            std::printf("Fixed address sections that aren't globally loaded aren't currently supported\n");
            return false;
        }
        if (section.globallyLoaded && !section.fixedAddress) {
            std::printf("A globally loaded section must have a fixed address\n");
            return false;
        }

        std::span<const uint8_t> functionRecords;
        if (!reader.readRecords(functionCount, kFunctionRecord, functionRecords)) {
            std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(functionCount));
            return false;
        }
        std::span<const uint8_t> relocRecords;
        if (!reader.readRecords(relocCount, kRelocRecord, relocRecords)) {
            std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(relocCount));
            return false;
        }

        // Added up before any function or relocation of this section is stored, so the limit stops
        // the allocation itself. The total runs over all sections, not each one separately.
        memory += functionCount * kSymbolFunctionCost + relocCount * uint64_t{sizeof(RelocInfo)};
        if (memory > memoryCap) {
            std::printf("The symbol file's functions and relocations would take more than %" PRIu64
                        " MiB to hold\n",
                        memoryCap >> 20);
            return false;
        }

        // Words are only sized for a section that lies inside the image (the
        // caller answers 4 for any other), and only as many as the image holds:
        // functions that overlap could otherwise ask for the image many times.
        const bool imageHoldsSection = static_cast<uint64_t>(section.rom) + section.size <= imageSize;
        for (size_t i = 0; i < functionCount; ++i) {
            const uint32_t offset = field(functionRecords, kFunctionRecord, i, 0);
            const uint32_t size = field(functionRecords, kFunctionRecord, i, 1);
            // The 32-bit sum may wrap, but that does not change the remainder, since 2^32 is a
            // multiple of 4.
            if ((section.rom + offset) % 4 != 0) {
                std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", i, s);
                return false;
            }
            if (size % 4 != 0) {
                std::printf("Function %zu in section %zu size is not a multiple of 4\n", i, s);
                return false;
            }
            // Function sizes are bounded by their section, and a section that gets words lies
            // inside the image, so a single function cannot ask for more than the image. Many
            // overlapping ones still could, which is what the running sum below prevents.
            if (static_cast<uint64_t>(offset) + size > section.size) {
                std::printf("Function %zu in section %zu extends beyond the section's size of %" PRIu32 "\n", i, s,
                            section.size);
                return false;
            }
            if (imageHoldsSection) {
                // Counts the bytes of all functions in all sections. With an image of 0x1000
                // bytes, two functions of 0x800 are accepted and one more of 4 bytes is refused,
                // even if it overlaps them.
                codeBytes += size;
                if (codeBytes > imageSize) {
                    std::printf("Functions add up to more than the %zu bytes of the code image\n", imageSize);
                    return false;
                }
                memory += size;
                if (memory > memoryCap) {
                    std::printf("The symbol file's functions and their code would take more than %" PRIu64
                                " MiB to hold\n",
                                memoryCap >> 20);
                    return false;
                }
            }
            FunctionInfo function;
            function.vram = section.vram + offset;
            function.rom = section.rom + offset;
            // The words are only zeros for now; loadSymbolFile copies the code in once the whole
            // body has been accepted. Size is a multiple of 4 by the test above, so the division
            // loses nothing.
            if (imageHoldsSection) function.words.assign(size / 4, 0);
            function.sectionIndex = static_cast<uint16_t>(s);
            // Taken before push_back, so it is the place the function is about to get. Functions
            // are numbered across all sections in file order, and the exports, replacements,
            // callbacks and hooks refer to them by that number. Several functions may share an
            // address, hence a list for each.
            const size_t index = context.functions.size();
            context.functionsByVram[function.vram].push_back(index);
            context.functions.push_back(std::move(function));
        }

        // The memory for these was already counted against the limit above.
        section.relocations.resize(relocCount);
        for (size_t i = 0; i < relocCount; ++i) {
            const uint32_t offset = field(relocRecords, kRelocRecord, i, 0);
            const uint32_t type = field(relocRecords, kRelocRecord, i, 1);
            const uint32_t target = field(relocRecords, kRelocRecord, i, 2);
            const uint32_t targetSection = field(relocRecords, kRelocRecord, i, 3);
            // The mod system writes through every relocation: it must name a
            // whole word of the section.
            if (static_cast<uint64_t>(offset) + 4 > section.size) {
                std::printf("Reloc %zu in section %zu has an offset of 0x%08" PRIX32
                            ", outside the section's size of 0x%08" PRIX32 "\n",
                            i, s, offset, section.size);
                return false;
            }
            RelocInfo& reloc = section.relocations[i];
            reloc.address = section.vram + offset;
            reloc.type = static_cast<uint8_t>(type);
            // These two values must be recognised before the test of the top bit: they have it set
            // as well, and would otherwise be read as local sections 0xFFFD and 0xFFFE. For them
            // the target field holds a symbol's index instead of an offset.
            if (targetSection == 0xFFFFFFFDu || targetSection == 0xFFFFFFFEu) {
                reloc.targetSection = targetSection == 0xFFFFFFFDu ? kSectionEvent : kSectionImport;
                reloc.symbolIndex = target;
                reloc.targetSectionOffset = 0;
                reloc.referenceSymbol = true;
            } else if ((targetSection & 0x80000000u) == 0) {
                // With the top bit clear the value is the ROM address of one of the game's own
                // sections, which the map turns into that section's index. The target field is
                // then an offset within it.
                const auto found = gameSections.find(targetSection);
                if (found == gameSections.end()) {
                    std::printf("Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any "
                                "original section\n",
                                i, s, targetSection);
                    return false;
                }
                reloc.targetSection = found->second;
                reloc.targetSectionOffset = target;
                reloc.symbolIndex = 0;
                reloc.referenceSymbol = true;
            } else {
                // With the top bit set the low 16 bits are the index of a section in this file:
                // 0x80000002 means section 2. It is compared with the count from the file, so it
                // may name a section that has not been read yet.
                const uint16_t local = static_cast<uint16_t>(targetSection);
                if (local >= counts.sections) {
                    std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n", i, s,
                                static_cast<unsigned>(local), static_cast<size_t>(counts.sections));
                    return false;
                }
                reloc.targetSection = local;
                reloc.targetSectionOffset = target;
                reloc.symbolIndex = 0;
                reloc.referenceSymbol = false;
            }
        }
        // The translation walks relocations with a forward cursor: one out of
        // order would be passed over and its word keep the link-time value.
        std::stable_sort(section.relocations.begin(), section.relocations.end(),
                         [](const RelocInfo& a, const RelocInfo& b) { return a.address < b.address; });
    }
    return true;
}

}  // namespace

// Small files get the fixed floor, larger ones an allowance in proportion to their size, whichever
// is greater.
uint64_t symbolFileMemoryCap(uint64_t fileSize) {
    return std::max(kSymbolMemoryFloor, kSymbolMemoryPerFileByte * fileSize);
}

bool SymbolFileReader::canRead(uint64_t count, uint64_t recordSize) const {
    // count and recordSize are at most 32 bits wide, so the product fits.
    return count * recordSize <= remaining();
}

// On failure the value is left as it was and the position does not move.
bool SymbolFileReader::readU32(uint32_t& value) {
    std::span<const uint8_t> bytes;
    if (!readRecords(1, 4, bytes)) return false;
    value = le32(bytes.data());
    return true;
}

// Hands out a view of the file's bytes without copying, so the file must outlive the span. The
// position moves only on success. A count of 0 succeeds with an empty span.
bool SymbolFileReader::readRecords(uint64_t count, uint64_t recordSize, std::span<const uint8_t>& out) {
    if (!canRead(count, recordSize)) return false;
    // Narrowed only after canRead has shown that the product is no larger than what remains in
    // memory.
    const size_t bytes = static_cast<size_t>(count * recordSize);
    out = m_bytes.subspan(m_position, bytes);
    m_position += bytes;
    return true;
}

// Reads the body in the order of the file: counts, strings, sections, then the lists. That order
// also serves the checks, because each list refers only to ones read before it: imports and
// dependency events to dependencies, callbacks to dependency events and functions.
bool parseSymbolFileBody(SymbolFileReader& reader, const GameSectionsByVrom& gameSections,
                         TranslationContext& context, size_t imageSize) {
    std::span<const uint8_t> countsRecord;
    if (!reader.readRecords(10, 4, countsRecord)) return false;
    Counts counts{};
    // The order of these pointers is the order of the counts in the file, independent of how the
    // struct declares them.
    uint32_t* countFields[] = {&counts.sections,     &counts.dependencies, &counts.imports, &counts.dependencyEvents,
                               &counts.replacements, &counts.exports,      &counts.callbacks, &counts.events,
                               &counts.hooks,        &counts.stringDataSize};
    // The ten counts are treated as ten records of one field each, so count i is read at byte 4 *
    // i.
    for (size_t i = 0; i < std::size(countFields); ++i) *countFields[i] = field(countsRecord, 4, i, 0);

    // Header and counts take 12 + 40 = 52 bytes, so with this rule the records after the strings
    // also begin at a multiple of 4.
    if (counts.stringDataSize % 4 != 0) {
        std::printf("String data size of %zu is not a multiple of 4\n", static_cast<size_t>(counts.stringDataSize));
        return false;
    }
    std::span<const uint8_t> strings;
    if (!reader.readRecords(counts.stringDataSize, 1, strings)) return false;

    // Every record the counts announce must fit in what remains before any list
    // is sized from them.
    const uint64_t needed = counts.sections * kSectionRecord + counts.dependencies * kDependencyRecord +
                            counts.imports * kImportRecord + counts.dependencyEvents * kDependencyEventRecord +
                            counts.replacements * kReplacementRecord + counts.exports * kExportRecord +
                            counts.callbacks * kCallbackRecord + counts.events * kEventRecord +
                            counts.hooks * kHookRecord;
    // This is a lower bound, as the functions and relocations inside the sections are not in the
    // sum; readSections checks those when it meets their counts.
    if (needed > reader.remaining()) return false;

    // Sections, replacements and exports are filled by index and need their full size now. The
    // other lists grow by push_back and are only reserved, since duplicates may leave some of them
    // shorter than their count.
    context.sections.resize(counts.sections);
    context.replacements.resize(counts.replacements);
    context.exportedFunctions.resize(counts.exports);
    context.dependencies.reserve(counts.dependencies);
    context.importSymbols.reserve(counts.imports);
    context.dependencyEvents.reserve(counts.dependencyEvents);
    context.callbacks.reserve(counts.callbacks);
    context.eventSymbols.reserve(counts.events);
    context.hooks.reserve(counts.hooks);

    // Has to come before the lists below, which check their function indices against the functions
    // it stores.
    if (!readSections(reader, counts, gameSections, context, imageSize)) return false;

    std::span<const uint8_t> records;
    if (!readList(reader, counts.dependencies, kDependencyRecord, "dependencies", records)) return false;
    for (size_t i = 0; i < counts.dependencies; ++i) {
        const uint32_t start = field(records, kDependencyRecord, i, 1);
        const uint32_t size = field(records, kDependencyRecord, i, 2);
        if (!nameInStrings("Dependency", i, start, size, strings.size())) return false;
        std::string name = nameAt(strings, start, size);
        // A repeated name is stored once, so the stored indices close up: the names A, A, B leave
        // A at 0 and B at 1.
        if (context.dependenciesByName.contains(name)) continue;
        // The name is copied here before the next line moves it, and the size is read before the
        // list grows, so it is the new entry's index.
        context.dependenciesByName.emplace(name, context.dependencies.size());
        context.dependencies.push_back(std::move(name));
        // One map of events and one of imports for each stored dependency, so that all of them
        // share the dependency's index.
        context.dependencyEventsByName.emplace_back();
        context.dependencyImportsByName.emplace_back();
    }

    if (!readList(reader, counts.imports, kImportRecord, "imports", records)) return false;
    for (size_t i = 0; i < counts.imports; ++i) {
        const uint32_t start = field(records, kImportRecord, i, 0);
        const uint32_t size = field(records, kImportRecord, i, 1);
        const uint32_t dependency = field(records, kImportRecord, i, 2);
        if (!nameInStrings("Import", i, start, size, strings.size())) return false;
        // Repeated dependency names leave fewer stored dependencies than
        // records: the stored list is what the index must stay within.
        if (dependency >= context.dependencies.size()) {
            std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", i,
                        dependency, context.dependencies.size());
            return false;
        }
        ImportSymbol symbol;
        symbol.name = nameAt(strings, start, size);
        symbol.sectionIndex = kSectionImport;
        symbol.sectionOffset = 0;
        symbol.isFunction = true;
        symbol.dependencyIndex = dependency;
        // When one dependency lists a name twice, the later import replaces the earlier in this
        // map. Both symbols are still stored, so an import's index stays equal to its record's
        // number.
        context.dependencyImportsByName[dependency][symbol.name] = context.importSymbols.size();
        context.importSymbols.push_back(std::move(symbol));
    }

    if (!readList(reader, counts.dependencyEvents, kDependencyEventRecord, "dependency events", records)) return false;
    for (size_t i = 0; i < counts.dependencyEvents; ++i) {
        const uint32_t start = field(records, kDependencyEventRecord, i, 0);
        const uint32_t size = field(records, kDependencyEventRecord, i, 1);
        const uint32_t dependency = field(records, kDependencyEventRecord, i, 2);
        if (!nameInStrings("Dependency event", i, start, size, strings.size())) return false;
        // An event with an unknown dependency is passed over, where an import would fail the file.
        // Together with the duplicates skipped below, this means a stored index can be lower than
        // the record's number.
        if (dependency >= context.dependencies.size()) continue;
        std::string name = nameAt(strings, start, size);
        auto& byName = context.dependencyEventsByName[dependency];
        if (byName.contains(name)) continue;
        byName.emplace(name, context.dependencyEvents.size());
        context.dependencyEvents.push_back(DependencyEvent{dependency, std::move(name)});
    }

    if (!readList(reader, counts.replacements, kReplacementRecord, "replacements", records)) return false;
    for (size_t i = 0; i < counts.replacements; ++i) {
        FunctionReplacement& replacement = context.replacements[i];
        replacement = linkRecord(records, i);
        // The mod system patches the game's function table with this function.
        if (!functionInFile("Replacement", i, replacement.functionIndex, context.functions.size())) return false;
    }

    if (!readList(reader, counts.exports, kExportRecord, "exports", records)) return false;
    for (size_t i = 0; i < counts.exports; ++i) {
        const uint32_t functionIndex = field(records, kExportRecord, i, 0);
        const uint32_t start = field(records, kExportRecord, i, 1);
        const uint32_t size = field(records, kExportRecord, i, 2);
        if (!functionInFile("Export", i, functionIndex, context.functions.size())) return false;
        if (!nameInStrings("Export", i, start, size, strings.size())) return false;
        FunctionInfo& function = context.functions[functionIndex];
        std::string name = nameAt(strings, start, size);
        // Functions come out of readSections without a name, so a name that is already there shows
        // that an earlier export claimed the function.
        if (!function.name.empty()) {
            std::printf("Function %u is exported twice (%s and %s)\n", functionIndex, function.name.c_str(),
                        name.c_str());
            return false;
        }
        context.exportedFunctions[i] = functionIndex;
        function.name = std::move(name);
    }

    if (!readList(reader, counts.callbacks, kCallbackRecord, "callbacks", records)) return false;
    for (size_t i = 0; i < counts.callbacks; ++i) {
        const uint32_t eventIndex = field(records, kCallbackRecord, i, 0);
        const uint32_t functionIndex = field(records, kCallbackRecord, i, 1);
        // Checked against the events as stored, after skips, not against the count in the file.
        if (eventIndex >= context.dependencyEvents.size()) {
            std::printf("Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                        "specified\n",
                        i, eventIndex, context.dependencyEvents.size());
            return false;
        }
        if (functionIndex >= context.functions.size()) {
            std::printf("Callback %zu uses function %u, but only %zu functions were specified\n", i, functionIndex,
                        context.functions.size());
            return false;
        }
        // The record holds the event first and the function second; Callback takes them the other
        // way round.
        context.callbacks.push_back(Callback{functionIndex, eventIndex});
    }

    if (!readList(reader, counts.events, kEventRecord, "events", records)) return false;
    for (size_t i = 0; i < counts.events; ++i) {
        const uint32_t start = field(records, kEventRecord, i, 0);
        const uint32_t size = field(records, kEventRecord, i, 1);
        if (!nameInStrings("Event", i, start, size, strings.size())) return false;
        EventSymbol symbol;
        symbol.name = nameAt(strings, start, size);
        symbol.sectionIndex = kSectionEvent;
        symbol.sectionOffset = 0;
        symbol.isFunction = true;
        // For a repeated name the later event wins the look-up. Every event is stored all the
        // same, which keeps its index equal to the record's number.
        context.referenceSymbolsByName[symbol.name] = SymbolReference{kSectionEvent, context.eventSymbols.size()};
        context.eventSymbols.push_back(std::move(symbol));
    }

    if (!readList(reader, counts.hooks, kHookRecord, "hooks", records)) return false;
    for (size_t i = 0; i < counts.hooks; ++i) {
        const FunctionHook hook = linkRecord(records, i);
        // The mod system installs this function in a hook slot.
        if (!functionInFile("Hook", i, hook.functionIndex, context.functions.size())) return false;
        context.hooks.push_back(hook);
    }

    // Bytes left over after the last list make the file invalid.
    return reader.atEnd();
}

// Replaces the context with the file's contents and copies the code of every function out of the
// image. Any result but kSymbolFileOk leaves an empty context, never a partly read one.
uint8_t loadSymbolFile(std::span<const uint8_t> symbolFile, std::span<const uint8_t> image,
                       const GameSectionsByVrom& gameSections, TranslationContext& context) {
    context = TranslationContext();
    // The size is tested first, so that neither the comparison of 8 bytes nor the version at bytes
    // 8 to 11 reads past the end.
    if (symbolFile.size() < kHeaderSize || std::memcmp(symbolFile.data(), kMagic, sizeof(kMagic)) != 0) {
        return kSymbolFileBadHeader;
    }
    if (le32(symbolFile.data() + 8) != 1) return kSymbolFileBadVersion;

    SymbolFileReader reader(symbolFile, kHeaderSize);
    if (!parseSymbolFileBody(reader, gameSections, context, image.size())) {
        context = TranslationContext();
        return kSymbolFileBadBody;
    }

    for (const SectionInfo& section : context.sections) {
        // A separate result from a bad body: the symbol file itself was well formed but does not
        // match this image. Sections without functions are held to it too.
        if (static_cast<uint64_t>(section.rom) + section.size > image.size()) {
            context = TranslationContext();
            return kSymbolFileCodeOutside;
        }
    }
    for (FunctionInfo& function : context.functions) {
        // Computed in 64 bits from the words actually allocated, directly before the copy that
        // depends on it.
        const uint64_t end = static_cast<uint64_t>(function.rom) + 4 * static_cast<uint64_t>(function.words.size());
        if (end > image.size()) {
            context = TranslationContext();
            return kSymbolFileCodeOutside;
        }
        // A function of size 0 has no words, and its data pointer may be null, which memcpy does
        // not allow even for 0 bytes.
        if (!function.words.empty()) {
            // The bytes are copied as they lie, so each word keeps the byte order of the image and
            // not that of the host.
            std::memcpy(function.words.data(), image.data() + function.rom, 4 * function.words.size());
        }
    }
    return kSymbolFileOk;
}

}  // namespace N64Kalvo
