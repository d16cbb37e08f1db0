// Builds symbol-file bytes record by record, so that a test states the one
// field it breaks. Counts follow the lists unless a test overrides them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace translator_test {

// The offset counts from the start of the section, so the reader adds the section's vram and rom
// to it.
struct FunctionRecord {
    uint32_t offset, size;
};
// The section word is 0x80000000 plus an index for a section of this file, 0xFFFFFFFD for an
// event, 0xFFFFFFFE for an import, and otherwise the vrom of a game section.
struct RelocRecord {
    uint32_t offset, type, target, section;
};
// Flag bit 0 means a fixed address and bit 1 globally loaded; the reader accepts 0 and 3 but
// refuses either bit alone.
struct SectionRecord {
    uint32_t flags = 0, rom = 0, vram = 0x80400000, size = 0, bss = 0;
    std::vector<FunctionRecord> functions;
    std::vector<RelocRecord> relocs;
};
struct NameRecord {
    uint32_t start, size;
};
// The index is the position of the owning dependency.
struct IndexedName {
    uint32_t start, size, index;
};
struct LinkRecord {  // replacements and hooks
    uint32_t function, vrom, vram, flags;
};
struct ExportRecord {
    uint32_t function, start, size;
};
// The event is a position in dependencyEvents, not in the file's own events.
struct CallbackRecord {
    uint32_t event, function;
};

struct SymbolFileSpec {
    uint32_t version = 1;
    // Names are start and size ranges in this text. It is written without padding, so the test has
    // to make its length a multiple of 4 unless that is what it breaks.
    std::string strings;
    std::optional<uint32_t> stringSize;  // the counts record's field, when not strings.size()
    std::vector<SectionRecord> sections;
    std::vector<NameRecord> dependencies;
    std::vector<IndexedName> imports;
    std::vector<IndexedName> dependencyEvents;
    std::vector<LinkRecord> replacements;
    std::vector<ExportRecord> exports;
    std::vector<CallbackRecord> callbacks;
    std::vector<NameRecord> events;
    std::vector<LinkRecord> hooks;
    size_t trailingBytes = 0;

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b = {'N', '6', '4', 'K', 'S', 'Y', 'M', 'S'};
        // Shifting writes the low byte first whatever the host's byte order.
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        u32(version);
        // Nine counts in the order the lists are written below. With the 12 bytes before them and
        // the string size after them, the header is 52 bytes.
        for (size_t n : {sections.size(), dependencies.size(), imports.size(), dependencyEvents.size(),
                         replacements.size(), exports.size(), callbacks.size(), events.size(), hooks.size()}) {
            u32(static_cast<uint32_t>(n));
        }
        u32(stringSize ? *stringSize : static_cast<uint32_t>(strings.size()));
        b.insert(b.end(), strings.begin(), strings.end());
        for (const SectionRecord& s : sections) {
            for (uint32_t v : {s.flags, s.rom, s.vram, s.size, s.bss, static_cast<uint32_t>(s.functions.size()),
                               static_cast<uint32_t>(s.relocs.size())}) {
                u32(v);
            }
            // Functions and relocations follow directly after their own section's seven words,
            // before the next section starts.
            for (const FunctionRecord& f : s.functions) {
                u32(f.offset);
                u32(f.size);
            }
            for (const RelocRecord& r : s.relocs) {
                for (uint32_t v : {r.offset, r.type, r.target, r.section}) u32(v);
            }
        }
        for (const NameRecord& d : dependencies) {
            // A dependency record has three words, with a zero ahead of the name range; an event
            // record has just the range.
            u32(0);
            u32(d.start);
            u32(d.size);
        }
        for (const IndexedName& n : imports) {
            for (uint32_t v : {n.start, n.size, n.index}) u32(v);
        }
        for (const IndexedName& n : dependencyEvents) {
            for (uint32_t v : {n.start, n.size, n.index}) u32(v);
        }
        for (const LinkRecord& r : replacements) {
            for (uint32_t v : {r.function, r.vrom, r.vram, r.flags}) u32(v);
        }
        for (const ExportRecord& e : exports) {
            for (uint32_t v : {e.function, e.start, e.size}) u32(v);
        }
        for (const CallbackRecord& c : callbacks) {
            u32(c.event);
            u32(c.function);
        }
        for (const NameRecord& e : events) {
            u32(e.start);
            u32(e.size);
        }
        for (const LinkRecord& r : hooks) {
            for (uint32_t v : {r.function, r.vrom, r.vram, r.flags}) u32(v);
        }
        b.insert(b.end(), trailingBytes, 0);
        return b;
    }
};

}  // namespace translator_test
