// The two kinds of mod code handle: a prebuilt library of an offline mod, and
// code translated live when the mod loads (also used for game functions
// translated again to carry hooks).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include "N64Kalvo/live_generator.h"
#include "kalvo/mods/mod_registry.h"

namespace kalvo::mods {

class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    DynamicLibraryCodeHandle(const std::filesystem::path& library_path, const N64Kalvo::TranslationContext& context,
                             const ModRuntimeLinks& links);
    bool is_ready() const override;
    int32_t api_version() const override;
    void bind_import(size_t import_index, ModFunction function) override;
    CodeLoadStatus link_base_references(const N64Kalvo::TranslationContext& context, std::string& detail) override;
    uint32_t event_base() const override;
    void place_section(size_t section_index, uint32_t address) override;
    ModFunction function_at(size_t function_index) const override;

private:
    bool m_valid = true;
    std::unique_ptr<NativeLibrary> m_library;
    std::vector<ModFunction> m_functions;
    // The library's own variables, written through these.
    ModFunction* m_imported_funcs = nullptr;
    ModFunction* m_reference_symbol_funcs = nullptr;
    uint32_t* m_base_event_index = nullptr;
    decltype(ModRuntimeLinks::kalvo_trigger_event)* m_kalvo_trigger_event = nullptr;
    decltype(ModRuntimeLinks::get_function)* m_get_function = nullptr;
    decltype(ModRuntimeLinks::cop0_status_write)* m_cop0_status_write = nullptr;
    decltype(ModRuntimeLinks::cop0_status_read)* m_cop0_status_read = nullptr;
    decltype(ModRuntimeLinks::switch_error)* m_switch_error = nullptr;
    decltype(ModRuntimeLinks::do_break)* m_do_break = nullptr;
    const uint32_t** m_reference_section_addresses = nullptr;
    uint32_t* m_section_addresses = nullptr;
    size_t m_section_count = 0;
};

class LiveKalvoilerCodeHandle final : public ModCodeHandle {
public:
    // `game_sections` names, per section of a context of regenerated game
    // functions, the game section it came from; empty for a mod.
    LiveKalvoilerCodeHandle(const N64Kalvo::TranslationContext& context, const ModRuntimeLinks& links,
                            const std::unordered_map<size_t, size_t>& entry_hooks,
                            const std::unordered_map<size_t, size_t>& return_hooks,
                            std::vector<uint32_t> game_sections, bool regenerating);
    bool is_ready() const override { return m_ready; }
    int32_t api_version() const override { return 1; }
    void bind_import(size_t import_index, ModFunction function) override;
    CodeLoadStatus link_base_references(const N64Kalvo::TranslationContext& context, std::string& detail) override;
    uint32_t event_base() const override { return m_base_event_index; }
    void place_section(size_t section_index, uint32_t address) override;
    ModFunction function_at(size_t function_index) const override;

private:
    uint32_t m_base_event_index = 0;
    N64Kalvo::NativeCodeBlock m_code;
    bool m_ready = false;
    std::unique_ptr<uint32_t[]> m_section_addresses;
    size_t m_section_count = 0;
};

// The jump written over the first 12 bytes of a compiled function, and its undo;
// false when the code's protection could not be changed (nothing written then).
bool write_jump_patch(void* function, const void* target);
bool undo_jump_patch(void* function, const uint8_t (&kept)[16]);

}  // namespace kalvo::mods
