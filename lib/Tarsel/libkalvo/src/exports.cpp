/*
 * Keeps one process-wide set of name tables for plain functions, extended functions and events,
 * which registration fills and the find functions read. Base exports arrive as names with
 * addresses and are resolved through the patch sections, so those must be registered first. No
 * lock guards the tables, so registration must not overlap lookups on other threads.
 */
#include "kalvo/exports.h"

#include <unordered_map>

#include "kalvo/sections.h"

namespace kalvo {

namespace {
struct ExportTables {
    std::unordered_map<std::string, kalvo_func> plain;
    std::unordered_map<std::string, kalvo_extended_func> extended;
    std::unordered_map<std::string, uint32_t> events;
};

ExportTables& tables() {
    static ExportTables t;
    return t;
}
}  // namespace

// The first function registered under a name stays; a later one is ignored.
void add_base_export(const std::string& name, kalvo_func function) { tables().plain.emplace(name, function); }

void add_extended_base_export(const std::string& name, kalvo_extended_func function) {
    tables().extended.emplace(name, function);
}

kalvo_func find_base_export(const std::string& name) {
    auto it = tables().plain.find(name);
    return it == tables().plain.end() ? nullptr : it->second;
}

kalvo_extended_func find_extended_base_export(const std::string& name) {
    auto it = tables().extended.find(name);
    return it == tables().extended.end() ? nullptr : it->second;
}

void register_base_events(const char* const* names) {
    auto& events = tables().events;
    // An id is the count before insertion, and a repeated name uses none up: a, b, a, c gives a=0,
    // b=1, c=2.
    for (const char* const* n = names; *n; ++n) events.emplace(*n, static_cast<uint32_t>(events.size()));
}

int32_t find_base_event(const std::string& name) {
    auto it = tables().events.find(name);
    return it == tables().events.end() ? -1 : static_cast<int32_t>(it->second);
}

uint32_t get_base_event_count() { return static_cast<uint32_t>(tables().events.size()); }

void register_base_exports(const BaseExport* list) {
    std::unordered_map<uint32_t, kalvo_func> by_address;
    for (uint16_t p = 0; get_patch_section_vram(p) != 0xFFFFFFFFu; ++p) {
        uint32_t vram = get_patch_section_vram(p);
        for (uint64_t i = 0;; ++i) {
            SectionFunction* f = patch_section_function_at(p, i);
            if (!f) break;
            // Vram 0x80400000 with offset 0x20 is keyed 0x80400020, the form e->vram must match.
            by_address.emplace(vram + f->offset, f->function);
        }
    }
    for (const BaseExport* e = list; e->name; ++e) {
        auto it = by_address.find(e->vram);
        // An address with no patch function behind it exports nothing.
        if (it != by_address.end()) add_base_export(e->name, it->second);
    }
}

}  // namespace kalvo
