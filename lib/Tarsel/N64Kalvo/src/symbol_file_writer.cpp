// Writing the mod symbol file: the reader's format, from a context whose
// sectionFunctions lists each section's functions.
#include <cstdio>
#include <string_view>

#include "N64Kalvo/symbol_file.h"

namespace N64Kalvo {

namespace {

// Appends to a vector it holds by reference, so that vector must outlive the writer. Bytes pushed
// straight onto the vector, as the string padding is, still show up in size().
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    // Shifting out the low byte first makes the result little-endian on any host: 0x80000001 is
    // stored as 01 00 00 80.
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void text(std::string_view s) { m_bytes.insert(m_bytes.end(), s.begin(), s.end()); }
    // Overwrites four bytes that are already there and never grows the vector, so at + 4 must not
    // exceed size().
    void patch(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) m_bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t>& m_bytes;
};

// A name's place in the string area. The start counts from the beginning of that area, not of the
// file, and names carry no terminator, so the size is what ends them.
struct NameRange {
    uint32_t start = 0;
    uint32_t size = 0;
};

}  // namespace

// Returns an empty vector when a relocation cannot be written. A successful result is never empty,
// since it holds at least the header, so callers can test for that. A function index outside
// context.functions throws from at() instead.
std::vector<uint8_t> writeSymbolFile(const TranslationContext& context) {
    std::vector<uint8_t> bytes;
    bytes.reserve(1024);
    ByteWriter out(bytes);
    out.text("N64KSYMS");
    out.u32(1);

    // One record per stored dependency: its name list and its count must agree.
    for (size_t count : {context.sections.size(), context.dependencies.size(), context.importSymbols.size(),
                         context.dependencyEvents.size(), context.replacements.size(),
                         context.exportedFunctions.size(), context.callbacks.size(), context.eventSymbols.size(),
                         context.hooks.size()}) {
        // The counts go out in the same order as the tables further down, sections first and hooks
        // last. Reordering one without the other would give every table between them the wrong
        // length.
        out.u32(static_cast<uint32_t>(count));
    }
    // The string size is unknown until the names are written, so a zero holds its place. This is
    // offset 48: 8 bytes of magic, one word, then nine counts.
    const size_t stringSizeAt = out.size();
    out.u32(0);

    const size_t stringsStart = out.size();
    auto addName = [&](std::string_view name) {
        // The range must be taken before the text is appended, while size() still marks the name's
        // start. "abc" followed by "de" gives {0, 3} and {3, 2}. Repeated names are stored again,
        // not shared.
        const NameRange range{static_cast<uint32_t>(out.size() - stringsStart), static_cast<uint32_t>(name.size())};
        out.text(name);
        return range;
    };
    // Each list runs parallel to its context vector, so entry i here names entry i there when the
    // tables are written.
    std::vector<NameRange> dependencyNames, importNames, dependencyEventNames, exportNames, eventNames;
    for (const std::string& name : context.dependencies) dependencyNames.push_back(addName(name));
    for (const ImportSymbol& symbol : context.importSymbols) importNames.push_back(addName(symbol.name));
    for (const DependencyEvent& event : context.dependencyEvents) dependencyEventNames.push_back(addName(event.eventName));
    for (size_t function : context.exportedFunctions) exportNames.push_back(addName(context.functions.at(function).name));
    for (const EventSymbol& symbol : context.eventSymbols) eventNames.push_back(addName(symbol.name));
    while ((out.size() - stringsStart) % 4 != 0) bytes.push_back(0);
    // The patched size includes the zero padding: 5 bytes of names are stored as 8. Strings start
    // at offset 52, so the padding keeps all later words on 4-byte boundaries.
    out.patch(stringSizeAt, static_cast<uint32_t>(out.size() - stringsStart));

    for (size_t s = 0; s < context.sections.size(); ++s) {
        const SectionInfo& section = context.sections[s];
        static const std::vector<size_t> kNone;
        // sectionFunctions may be shorter than sections; a section beyond its end is written with
        // a function count of 0.
        const std::vector<size_t>& functions = s < context.sectionFunctions.size() ? context.sectionFunctions[s] : kNone;
        out.u32((section.fixedAddress ? 1u : 0u) + (section.globallyLoaded ? 2u : 0u));
        out.u32(section.rom);
        out.u32(section.vram);
        out.u32(section.size);
        out.u32(section.bssSize);
        out.u32(static_cast<uint32_t>(functions.size()));
        out.u32(static_cast<uint32_t>(section.relocations.size()));
        for (size_t index : functions) {
            const FunctionInfo& function = context.functions.at(index);
            // Stored relative to the section: a function at 0x80001040 in a section at 0x80001000
            // gives 0x40. Its size is in bytes, so 12 words give 48.
            out.u32(function.vram - section.vram);
            out.u32(static_cast<uint32_t>(4 * function.words.size()));
        }
        for (size_t i = 0; i < section.relocations.size(); ++i) {
            const RelocInfo& reloc = section.relocations[i];
            uint32_t target = reloc.targetSectionOffset;
            uint32_t sectionField = 0;
            // The special section values are tested before the bounds checks because they are
            // markers, not indices. For events and imports the target becomes a symbol index
            // instead of a section offset.
            if (reloc.targetSection == kSectionEvent) {
                target = reloc.symbolIndex;
                sectionField = 0xFFFFFFFDu;
            } else if (reloc.targetSection == kSectionImport) {
                target = reloc.symbolIndex;
                sectionField = 0xFFFFFFFEu;
            } else if (reloc.targetSection == kSectionAbsolute) {
                std::printf("Internal error: reloc %zu in section %zu references an absolute symbol and should have "
                            "been relocated already. Please report this issue.\n",
                            i, s);
                // Drops everything written so far, so a caller never receives a truncated file.
                return {};
            } else if (reloc.referenceSymbol) {
                if (reloc.targetSection >= context.referenceSections.size()) {
                    std::printf("Internal error: reloc %zu in section %zu references reference section %u, but only "
                                "%zu exist. Please report this issue.\n",
                                i, s, static_cast<unsigned>(reloc.targetSection), context.referenceSections.size());
                    return {};
                }
                // A reference section is identified by its ROM address, not by its index in this
                // context.
                sectionField = context.referenceSections[reloc.targetSection].rom;
            } else {
                if (reloc.targetSection >= context.sections.size()) {
                    std::printf("Internal error: reloc %zu in section %zu references section %u, but only %zu exist. "
                                "Please report this issue.\n",
                                i, s, static_cast<unsigned>(reloc.targetSection), context.sections.size());
                    return {};
                }
                // The top bit marks an index into this file's own sections: section 2 becomes
                // 0x80000002.
                sectionField = reloc.targetSection + 0x80000000u;
            }
            out.u32(reloc.address - section.vram);
            out.u32(reloc.type);
            out.u32(target);
            out.u32(sectionField);
        }
    }

    for (const NameRange& name : dependencyNames) {
        out.u32(0);  // byte 0 reserved, bytes 1 to 3 not significant
        out.u32(name.start);
        out.u32(name.size);
    }
    for (size_t i = 0; i < context.importSymbols.size(); ++i) {
        out.u32(importNames[i].start);
        out.u32(importNames[i].size);
        out.u32(static_cast<uint32_t>(context.importSymbols[i].dependencyIndex));
    }
    for (size_t i = 0; i < context.dependencyEvents.size(); ++i) {
        out.u32(dependencyEventNames[i].start);
        out.u32(dependencyEventNames[i].size);
        out.u32(static_cast<uint32_t>(context.dependencyEvents[i].dependencyIndex));
    }
    auto writeReplacement = [&](const FunctionReplacement& r) {
        out.u32(r.functionIndex);
        out.u32(r.gameSectionVrom);
        out.u32(r.gameVram);
        // Only the lowest flag bit is kept, so flags of 3 are written as 1. Hooks pass through
        // this lambda too and share the four-word record.
        out.u32(r.flags & 1);
    };
    for (const FunctionReplacement& replacement : context.replacements) writeReplacement(replacement);
    for (size_t i = 0; i < context.exportedFunctions.size(); ++i) {
        out.u32(static_cast<uint32_t>(context.exportedFunctions[i]));
        out.u32(exportNames[i].start);
        out.u32(exportNames[i].size);
    }
    for (const Callback& callback : context.callbacks) {
        out.u32(static_cast<uint32_t>(callback.dependencyEventIndex));
        out.u32(static_cast<uint32_t>(callback.functionIndex));
    }
    for (const NameRange& name : eventNames) {
        out.u32(name.start);
        out.u32(name.size);
    }
    for (const FunctionHook& hook : context.hooks) writeReplacement(hook);
    return bytes;
}

}  // namespace N64Kalvo
