/*
 * Implements the native functions that mods call by name. Each one takes its arguments from the
 * registers in the context, r4 onward, and leaves its result in r2 or f0; those registered as
 * extended also receive the calling mod's index. Strings enter through read_console_string and
 * leave through return_heap_string, which puts a copy on the mod heap that the mod must free. The
 * two register functions have to run before any of this can be looked up.
 */
#include "kalvo/mods/mod_exports.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <variant>

#include "kalvo/exports.h"
#include "kalvo/memory_map.h"
#include "kalvo/mod_access.h"
#include "kalvo/mods/mod_heap.h"
#include "kalvo/save.h"

namespace kalvo::mods {

namespace {

constexpr uint32_t kseg0 = memory_map::game_ram_begin;
constexpr uint32_t view_end = memory_map::rdram_view_end;

// Tests one byte's address only; a wider access needs its own check that the rest fits.
bool in_view(uint32_t address) { return address >= kseg0 && address < view_end; }

void set_v0(kalvo_context* ctx, uint32_t value) {
    // Registers are 64 bits wide and hold 32-bit results sign-extended, so 0x80001000 is stored as
    // 0xFFFFFFFF80001000.
    ctx->r2 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

// Truncates toward zero; values outside the s32 range and NaN give INT32_MIN.
int32_t number_to_s32(double value) {
    // The test is written as a negated range because NaN fails both comparisons. The lower bound
    // lets -2147483648.5 through, since it truncates to INT32_MIN; casting anything further out
    // would be undefined.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

void kalvo_alloc(uint8_t* rdram, kalvo_context* ctx) {
    set_v0(ctx, alloc_in_mod_heap(rdram, static_cast<uint32_t>(ctx->r4)));
}

void kalvo_free(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t address = static_cast<uint32_t>(ctx->r4);
    // Address 0 returns quietly, as C's free does with null.
    if (address != 0) free_in_mod_heap(rdram, address);
}

config::OptionValue option_of(uint8_t* rdram, kalvo_context* ctx, uint64_t mod_index) {
    return read_mod_option_value(mod_index, read_console_string(rdram, ctx->r4));
}

void kalvo_get_config_u32(uint8_t* rdram, kalvo_context* ctx, uint64_t mod_index) {
    const config::OptionValue value = option_of(rdram, ctx, mod_index);
    // Stays 0 for a string option. A number goes through s32 first, so 2.9 gives 2 and -1.0 gives
    // 0xFFFFFFFF.
    uint32_t result = 0;
    if (const auto* index = std::get_if<uint32_t>(&value)) result = *index;
    else if (const auto* number = std::get_if<double>(&value)) result = static_cast<uint32_t>(number_to_s32(*number));
    else if (const auto* flag = std::get_if<bool>(&value)) result = *flag ? 1 : 0;
    set_v0(ctx, result);
}

void kalvo_get_config_double(uint8_t* rdram, kalvo_context* ctx, uint64_t mod_index) {
    const config::OptionValue value = option_of(rdram, ctx, mod_index);
    double result = 0.0;
    if (const auto* index = std::get_if<uint32_t>(&value)) result = static_cast<double>(*index);
    else if (const auto* number = std::get_if<double>(&value)) result = *number;
    else if (const auto* flag = std::get_if<bool>(&value)) result = *flag ? 1.0 : 0.0;
    ctx->f0.d = result;
}

void kalvo_get_config_string(uint8_t* rdram, kalvo_context* ctx, uint64_t mod_index) {
    const config::OptionValue value = option_of(rdram, ctx, mod_index);
    // An empty string still returns a block holding just the terminator, so 0 means another type
    // or a failed allocation.
    if (const auto* text = std::get_if<std::string>(&value)) return_heap_string(rdram, ctx, *text);
    else set_v0(ctx, 0);
}

void kalvo_get_mod_version(uint8_t* rdram, kalvo_context* ctx, uint64_t mod_index) {
    const ProjectVersion version = mod_version_at(mod_index);
    const gpr targets[3] = {ctx->r4, ctx->r5, ctx->r6};
    const int32_t parts[3] = {version.major, version.minor, version.patch};
    // Each part is stored on its own, so one unusable pointer does not stop the others.
    for (int i = 0; i < 3; ++i) {
        const uint32_t address = static_cast<uint32_t>(targets[i]);
        // A word must lie wholly inside console memory, at its own alignment.
        if (!in_view(address) || address % 4 != 0) continue;
        write_u32(rdram, address, static_cast<uint32_t>(parts[i]));
    }
}

void kalvo_change_save_file(uint8_t* rdram, kalvo_context* ctx, uint64_t mod_index) {
    const std::string name = read_console_string(rdram, ctx->r4);
    // An address outside console memory reads as an empty name and is refused here too.
    if (!is_plain_save_name(name)) {
        std::fprintf(stderr, "Ignoring a mod's change to the save file \"%s\": not a plain file name\n", name.c_str());
        return;
    }
    switch_save_file(mod_id_at(mod_index), name);
}

// Absolute and UTF-8, or nothing when the path cannot be formed.
void return_path(uint8_t* rdram, kalvo_context* ctx, const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // The empty path is tested separately because absolute() may turn it into the current
    // directory instead of failing.
    if (error || path.empty()) {
        set_v0(ctx, 0);
        return;
    }
    const std::u8string text = absolute.u8string();
    return_heap_string(rdram, ctx, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

void kalvo_get_save_file_path(uint8_t* rdram, kalvo_context* ctx) { return_path(rdram, ctx, current_save_file_path()); }
void kalvo_get_mod_folder_path(uint8_t* rdram, kalvo_context* ctx) { return_path(rdram, ctx, mods_folder_path()); }
void kalvo_get_mod_file_path(uint8_t* rdram, kalvo_context* ctx, uint64_t mod_index) {
    return_path(rdram, ctx, mod_file_path_at(mod_index));
}

void kalvo_is_dependency_met(uint8_t* rdram, kalvo_context* ctx, uint64_t mod_index) {
    set_v0(ctx, static_cast<uint32_t>(mod_dependency_status(mod_index, read_console_string(rdram, ctx->r4))));
}

}  // namespace

// Converts the host pointer to a console address by its distance from rdram. Returns 0 when there
// is no heap, the size is 0 or no block fits.
uint32_t alloc_in_mod_heap(uint8_t* rdram, uint32_t size) {
    ModHeap* heap = current_mod_heap(rdram);
    if (heap == nullptr) return 0;
    auto* block = static_cast<uint8_t*>(mod_heap_alloc(heap, size));
    if (block == nullptr) return 0;
    return static_cast<uint32_t>(block - rdram) + kseg0;
}

void free_in_mod_heap(uint8_t* rdram, uint32_t console_address) {
    ModHeap* heap = current_mod_heap(rdram);
    if (heap == nullptr) return;
    // Keeps the subtraction below from wrapping; mod_heap_free then checks that the pointer really
    // starts a block in use.
    if (!in_view(console_address)) {
        std::fprintf(stderr, "Ignoring a free of 0x%08X, outside the mod heap\n", console_address);
        return;
    }
    mod_heap_free(heap, rdram + (console_address - kseg0));
}

void return_heap_string(uint8_t* rdram, kalvo_context* ctx, std::string_view text) {
    // Leaves room for the rounding below, which would otherwise wrap to a tiny block.
    if (text.size() > UINT32_MAX - 16) {
        set_v0(ctx, 0);
        return;
    }
    // Rounds down to 16 and adds 16, so the terminator has room: 5 characters take 16 bytes, and
    // 16 take 32.
    const uint32_t bytes = (static_cast<uint32_t>(text.size()) & ~15u) + 16;
    const uint32_t address = alloc_in_mod_heap(rdram, bytes);
    if (address != 0) {
        for (uint32_t i = 0; i < text.size(); ++i) write_u8(rdram, address + i, static_cast<uint8_t>(text[i]));
        write_u8(rdram, address + static_cast<uint32_t>(text.size()), 0);
    }
    set_v0(ctx, address);
}

std::string read_console_string(uint8_t* rdram, uint64_t address) {
    std::string text;
    const uint32_t start = static_cast<uint32_t>(address);
    // Stops at the terminator, the end of the view or max_console_string bytes, so an unterminated
    // string is cut short without an error.
    for (uint32_t a = start; in_view(a) && a - start < max_console_string; ++a) {
        const uint8_t byte = read_u8(rdram, a);
        if (byte == 0) break;
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

bool is_plain_save_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the 0x20 test;
        // as unsigned they are accepted.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

void register_heap_exports() {
    add_base_export("kalvo_alloc", kalvo_alloc);
    add_base_export("kalvo_free", kalvo_free);
}

void register_mod_api_exports() {
    add_extended_base_export("kalvo_get_config_u32", kalvo_get_config_u32);
    add_extended_base_export("kalvo_get_config_double", kalvo_get_config_double);
    add_extended_base_export("kalvo_get_config_string", kalvo_get_config_string);
    // The same function as kalvo_free, so either name releases any string returned here.
    add_base_export("kalvo_free_config_string", kalvo_free);
    add_extended_base_export("kalvo_get_mod_version", kalvo_get_mod_version);
    add_extended_base_export("kalvo_change_save_file", kalvo_change_save_file);
    add_base_export("kalvo_get_save_file_path", kalvo_get_save_file_path);
    add_base_export("kalvo_get_mod_folder_path", kalvo_get_mod_folder_path);
    add_extended_base_export("kalvo_get_mod_file_path", kalvo_get_mod_file_path);
    add_extended_base_export("kalvo_is_dependency_met", kalvo_is_dependency_met);
}

}  // namespace kalvo::mods
