/*
 * Maps addresses in the console's memory to native functions as code sections are loaded and
 * unloaded. Registration stores the section tables; reset_code_sections then sorts the main one by
 * ROM offset, fills the ROM map and address slots, and enters the base patches into the lookup.
 * Loading adds a section's functions at the address where it was placed, unloading removes them,
 * and get_function resolves calls through the same lookup. Register the tables and base patches
 * before the reset, and reset before loading, since loading searches the sorted table.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "function_lookup.h"
#include "events/errors.h"
#include "kalvo/sections.h"

namespace kalvo {

namespace {

struct LoadedSection {
    uint32_t address;
    uint16_t position;
};

// Section positions are indexes into table.sections as sorted by the reset. The section arrays are
// held by pointer and must outlive their use here, while patch_data is a copy. addresses has one
// slot per table_index: the load address while a section is loaded, its vram otherwise.
struct SectionState {
    SectionTable table{};
    OverlayIndexList overlays{};
    std::unique_ptr<uint32_t[]> addresses;
    FunctionLookup lookup;
    std::vector<LoadedSection> loaded;
    std::unordered_map<uint32_t, uint16_t> by_rom;
    std::unordered_map<uint32_t, kalvo_func> manual_symbols;
    std::vector<uint8_t> patch_data;
    CodeSection* patch_sections = nullptr;
    uint64_t patch_section_count = 0;
    std::unordered_map<uint32_t, uint16_t> patch_by_rom;
};

// Never destroyed: console threads still running while the process exits call
// through the lookup. Every indirect call of game code comes here, so once made
// the state is reached by one load rather than a guarded static.
std::atomic<SectionState*> g_state{nullptr};

[[gnu::noinline]] SectionState& make_state() {
    static auto* s = new SectionState;
    // Pairs with the acquire load in state(): a thread that sees the pointer also sees the
    // finished object. The static above makes racing first callers share one object.
    g_state.store(s, std::memory_order_release);
    return *s;
}

SectionState& state() {
    if (SectionState* s = g_state.load(std::memory_order_acquire)) [[likely]] return *s;
    return make_state();
}

// A function at offset 0x40 of a section placed at 0x80100000 is entered at 0x80100040. The pair
// pushed to loaded lets a later unload work out the same addresses.
void load_section(SectionState& s, uint16_t position, uint32_t address) {
    const CodeSection& section = s.table.sections[position];
    for (uint64_t i = 0; i < section.function_count; ++i)
        s.lookup.insert(address + section.functions[i].offset, section.functions[i].function);
    s.loaded.push_back({address, position});
    if (s.addresses) s.addresses[section.table_index] = address;
}

// Matches the start of a function; an offset inside its body is not found. out may be null to ask
// just whether an entry exists.
bool find_entry(const CodeSection& section, uint32_t offset, SectionFunction* out) {
    if (offset >= section.size) return false;
    for (uint64_t i = 0; i < section.function_count; ++i) {
        if (section.functions[i].offset == offset) {
            if (out) *out = section.functions[i];
            return true;
        }
    }
    return false;
}

}  // namespace

void register_code_sections(SectionTable sections, OverlayIndexList overlays) {
    state().table = sections;
    state().overlays = overlays;
}

void reset_code_sections() {
    SectionState& s = state();
    s.lookup.clear();
    s.loaded.clear();
    s.by_rom.clear();
    // Frees the old array, so a pointer obtained earlier from section_addresses() is no longer
    // valid. Slots that no section claims stay 0.
    s.addresses = std::make_unique<uint32_t[]>(s.table.total_slots ? s.table.total_slots : 1);
    // The sort must come before by_rom is filled, since it decides the positions stored there. It
    // also gives the ascending offsets that lower_bound needs in load_code_sections.
    std::sort(s.table.sections, s.table.sections + s.table.count,
              [](const CodeSection& a, const CodeSection& b) { return a.rom_offset < b.rom_offset; });
    for (uint64_t i = 0; i < s.table.count; ++i) {
        const CodeSection& section = s.table.sections[i];
        if (section.table_index < s.table.total_slots) s.addresses[section.table_index] = section.vram;
        s.by_rom[section.rom_offset] = static_cast<uint16_t>(i);
    }
    for (uint64_t p = 0; p < s.patch_section_count; ++p) {
        const CodeSection& patch = s.patch_sections[p];
        for (uint64_t i = 0; i < patch.function_count; ++i)
            s.lookup.insert(patch.vram + patch.functions[i].offset, patch.functions[i].function);
    }
}

void load_code_sections(uint32_t rom, uint32_t ram, uint32_t size) {
    SectionState& s = state();
    CodeSection* begin = s.table.sections;
    CodeSection* end = begin + s.table.count;
    // Summed in 64 bits so that a range reaching past 0xFFFFFFFF does not wrap to a small end.
    const uint64_t rom_end = static_cast<uint64_t>(rom) + size;
    CodeSection* first = std::lower_bound(begin, end, rom,
                                          [](const CodeSection& c, uint32_t r) { return c.rom_offset < r; });
    // Sections load when they lie wholly in the range. With rom 0x1000 and size 0x300, sections at
    // 0x1000 (size 0x200) and 0x1200 (size 0x100) go to ram and ram + 0x200, while one at 0x1300
    // (size 0x100) stops the search.
    CodeSection* last = std::find_if(first, end, [&](const CodeSection& c) { return c.rom_offset + c.size > rom_end; });
    for (CodeSection* c = first; c != last; ++c)
        load_section(s, static_cast<uint16_t>(c - begin), ram + (c->rom_offset - rom));
}

void unload_code_sections(uint32_t ram, uint32_t size) {
    SectionState& s = state();
    const uint32_t end = ram + size;
    for (size_t i = 0; i < s.loaded.size();) {
        const LoadedSection pair = s.loaded[i];
        const CodeSection& section = s.table.sections[pair.position];
        const uint32_t a = pair.address;
        const uint32_t e = a + static_cast<uint32_t>(section.size);
        // Ranges are half open: unloading 0x200 bytes at 0x80200000 leaves a section at 0x80200200
        // alone.
        if (ram >= e || end <= a) {
            ++i;
            continue;
        }
        // A section goes as a whole or not at all; a range that covers just part of one ends the
        // process.
        if (a < ram || e > end) {
            std::fprintf(stderr,
                         "Cannot partially unload section\n  rom: 0x%08X size: 0x%08X loaded_addr: 0x%08X\n"
                         "  unloaded_ram: 0x%08X unloaded_size : 0x%08X\n",
                         section.rom_offset, static_cast<uint32_t>(section.size), a, ram, size);
            std::exit(1);
        }
        for (uint64_t f = 0; f < section.function_count; ++f) s.lookup.erase(a + section.functions[f].offset);
        if (s.addresses && section.table_index < s.table.total_slots) s.addresses[section.table_index] = section.vram;
        // The next element slides into place i, so i is not advanced.
        s.loaded.erase(s.loaded.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void missing_function(uint32_t address) {
    std::fprintf(stderr, "Failed to find function at 0x%08X\n", address);
    std::exit(1);
}

}  // namespace

kalvo_func get_function(uint32_t address) {
    if (kalvo_func f = state().lookup.find(address)) [[likely]] return f;
    missing_function(address);
}

// Entries added here are not recorded in loaded. They stay until something erases that address or
// a reset clears the lookup.
void add_function_lookup(uint32_t address, kalvo_func function) { state().lookup.insert(address, function); }

kalvo_func find_function_lookup(uint32_t address) { return state().lookup.find(address); }

void remove_function_lookup(uint32_t address) { state().lookup.erase(address); }

kalvo_func get_section_function(uint16_t position, uint32_t offset) {
    SectionState& s = state();
    SectionFunction entry;
    if (position < s.table.count && find_entry(s.table.sections[position], offset, &entry)) return entry.function;
    // For this position offset is a full address, not a distance into a section, and is looked up
    // among the manual patch symbols.
    if (position == manual_patch_section && offset >= 0x8F000000u && offset <= 0x8FFFFFFFu) {
        auto it = s.manual_symbols.find(offset);
        return it == s.manual_symbols.end() ? nullptr : it->second;
    }
    return nullptr;
}

bool find_section_function_entry(uint16_t position, uint32_t offset, SectionFunction* out) {
    SectionState& s = state();
    return position < s.table.count && find_entry(s.table.sections[position], offset, out);
}

// address is relative to the section's vram, not to where it is loaded now: with vram 0x80100000,
// address 0x80100040 becomes offset 0x40.
kalvo_func function_at_section_rom(uint32_t section_rom, uint32_t address) {
    SectionState& s = state();
    auto it = s.by_rom.find(section_rom);
    if (it == s.by_rom.end()) return nullptr;
    return get_section_function(it->second, address - s.table.sections[it->second].vram);
}

const std::unordered_map<uint32_t, uint16_t>& section_by_rom_map() { return state().by_rom; }

uint32_t section_vram_at(uint16_t position) {
    SectionState& s = state();
    return position < s.table.count ? s.table.sections[position].vram : 0;
}

uint64_t section_reserved_at(uint16_t position) {
    SectionState& s = state();
    return position < s.table.count ? s.table.sections[position].reserved : 0;
}

Span<void> section_relocations_at(uint16_t position) {
    SectionState& s = state();
    if (position >= s.table.count) return {nullptr, 0};
    return {s.table.sections[position].relocations, s.table.sections[position].relocation_count};
}

uint32_t* section_addresses() { return state().addresses.get(); }

void register_manual_patch_symbols(const ManualPatchSymbol* list) {
    SectionState& s = state();
    // The list ends at the entry whose function is null. Symbols survive resets and add up over
    // calls, so passing the same list twice counts as a duplicate.
    for (const ManualPatchSymbol* p = list; p->function; ++p) {
        if (!s.manual_symbols.emplace(p->vram, p->function).second) {
            std::printf("Duplicate manual patch symbol address: %08X\n", p->vram);
            std::fflush(stdout);
            vornic::report_error("Duplicate manual patch symbol address (syms.ld)!");
            vornic::exit_with_error("lib/Tarsel/libkalvo/src/overlays", 327, "kalvo::overlays::register_manual_patch_symbols", 1);
        }
    }
}

void register_base_patches(const uint8_t* data, uint64_t length, CodeSection* sections, uint64_t count) {
    SectionState& s = state();
    s.patch_sections = sections;
    s.patch_section_count = count;
    s.patch_data.assign(data, data + length);
    s.patch_by_rom.clear();
    s.patch_by_rom.reserve(count);
    // For a repeated ROM offset emplace keeps the first section, unlike by_rom, where the last one
    // wins.
    for (uint64_t i = 0; i < count; ++i) s.patch_by_rom.emplace(sections[i].rom_offset, static_cast<uint16_t>(i));
}

Span<const uint8_t> base_patch_data() { return {state().patch_data.data(), state().patch_data.size()}; }

void write_base_patch_data(uint8_t* rdram, uint32_t address) {
    const std::vector<uint8_t>& data = state().patch_data;
    for (size_t i = 0; i < data.size(); ++i) write_u8(rdram, address + static_cast<uint32_t>(i), data[i]);
}

const std::unordered_map<uint32_t, uint16_t>& patch_section_map() { return state().patch_by_rom; }

uint32_t get_patch_section_vram(uint16_t index) {
    SectionState& s = state();
    return index < s.patch_section_count ? s.patch_sections[index].vram : 0xFFFFFFFFu;
}

uint32_t get_patch_section_rom(uint16_t index) {
    SectionState& s = state();
    return index < s.patch_section_count ? s.patch_sections[index].rom_offset : 0xFFFFFFFFu;
}

// The pointer leads into the registered array, so a change made through it alters the patch table
// itself.
SectionFunction* patch_section_function_at(uint16_t index, uint64_t function_number) {
    SectionState& s = state();
    if (index >= s.patch_section_count || function_number >= s.patch_sections[index].function_count) return nullptr;
    return &s.patch_sections[index].functions[function_number];
}

bool find_patch_section_function(uint16_t index, uint32_t offset, SectionFunction* out) {
    SectionState& s = state();
    return index < s.patch_section_count && find_entry(s.patch_sections[index], offset, out);
}

Span<void> patch_section_relocations_at(uint16_t index) {
    SectionState& s = state();
    if (index >= s.patch_section_count) return {nullptr, 0};
    return {s.patch_sections[index].relocations, s.patch_sections[index].relocation_count};
}

// Finds functions present in both the patches and the base table by comparing pointers. The first
// pass indexes the patches and the second looks up each table function, which avoids comparing
// every pair. A function found as number 3 of patch section 1 gives {1, 3}; one listed several
// times in the patches keeps its first place.
std::unordered_map<kalvo_func, PatchPlace> collect_patched_functions() {
    SectionState& s = state();
    std::unordered_map<kalvo_func, PatchPlace> in_patches;
    for (uint64_t p = 0; p < s.patch_section_count; ++p)
        for (uint64_t i = 0; i < s.patch_sections[p].function_count; ++i)
            in_patches.emplace(s.patch_sections[p].functions[i].function, PatchPlace{static_cast<uint16_t>(p), i});
    std::unordered_map<kalvo_func, PatchPlace> result;
    for (uint64_t c = 0; c < s.table.count; ++c) {
        const CodeSection& section = s.table.sections[c];
        for (uint64_t i = 0; i < section.function_count; ++i) {
            auto it = in_patches.find(section.functions[i].function);
            if (it != in_patches.end()) result.emplace(it->first, it->second);
        }
    }
    return result;
}

}  // namespace kalvo
