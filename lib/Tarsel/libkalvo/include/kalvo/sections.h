// Translated code sections and the lookup of translated functions by console
// address. Every indirect call of game code ends in get_function.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>

#include "kalvo/runtime.h"

namespace kalvo {

struct SectionFunction {
    kalvo_func function;
    uint32_t offset;     // of the first instruction from the section's start
    uint32_t mips_size;  // 0 for an entry point the runtime provides itself
};

struct CodeSection {
    uint32_t rom_offset;
    uint32_t vram;
    uint64_t size;
    SectionFunction* functions;
    uint64_t function_count;
    void* relocations;
    uint64_t relocation_count;
    uint64_t table_index;
    uint64_t reserved;
};

struct ManualPatchSymbol {
    uint32_t vram;
    kalvo_func function;
};

// Position in the sorted section array that names the manual patch symbols.
constexpr uint16_t manual_patch_section = 0xFFFE;

struct SectionTable {
    CodeSection* sections;
    uint64_t count;
    uint64_t total_slots;
};
struct OverlayIndexList {
    uint32_t* positions;
    uint64_t count;
};

template <typename T>
struct Span {
    T* data;
    uint64_t size;
};

// ---- registration and loading ------------------------------------------------------
void register_code_sections(SectionTable sections, OverlayIndexList overlays);
void reset_code_sections();
void load_code_sections(uint32_t rom, uint32_t ram, uint32_t size);
void unload_code_sections(uint32_t ram, uint32_t size);

// ---- lookup ------------------------------------------------------------------------
// get_function (declared in runtime.h) never returns without a function.
void add_function_lookup(uint32_t address, kalvo_func function);
// The function the lookup holds at an address (null when none), and its removal.
kalvo_func find_function_lookup(uint32_t address);
void remove_function_lookup(uint32_t address);
kalvo_func get_section_function(uint16_t position, uint32_t offset);
bool find_section_function_entry(uint16_t position, uint32_t offset, SectionFunction* out);
kalvo_func function_at_section_rom(uint32_t section_rom, uint32_t address);
const std::unordered_map<uint32_t, uint16_t>& section_by_rom_map();
uint32_t section_vram_at(uint16_t position);
uint64_t section_reserved_at(uint16_t position);
Span<void> section_relocations_at(uint16_t position);
// The current section address table (load address per table index). A pointer
// handed out earlier is invalid after the next reset.
uint32_t* section_addresses();

// ---- manual and base patches ---------------------------------------------------------
void register_manual_patch_symbols(const ManualPatchSymbol* list);
void register_base_patches(const uint8_t* data, uint64_t length, CodeSection* sections, uint64_t count);
Span<const uint8_t> base_patch_data();
void write_base_patch_data(uint8_t* rdram, uint32_t address);
const std::unordered_map<uint32_t, uint16_t>& patch_section_map();
uint32_t get_patch_section_vram(uint16_t index);
uint32_t get_patch_section_rom(uint16_t index);
SectionFunction* patch_section_function_at(uint16_t index, uint64_t function_number);
bool find_patch_section_function(uint16_t index, uint32_t offset, SectionFunction* out);
Span<void> patch_section_relocations_at(uint16_t index);

struct PatchPlace {
    uint16_t patch_section;
    uint64_t function_number;
};
std::unordered_map<kalvo_func, PatchPlace> collect_patched_functions();

}  // namespace kalvo
