// Loading the enabled mods of a game: checks, the ROM patch, placing code in
// console memory, code handles, linking with imports, callbacks, hooks and
// function replacements, and the regeneration of hooked game functions. Any
// failure undoes everything.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "N64Kalvo/live_generator.h"
#include "N64Kalvo/symbol_file.h"
#include "kalvo/exports.h"
#include "kalvo/game.h"
#include "kalvo/mod_access.h"
#include "kalvo/mods/bps.h"
#include "kalvo/mods/code_handles.h"
#include "kalvo/mods/hooks.h"
#include "kalvo/pi.h"
#include "kalvo/runtime.h"
#include "kalvo/sections.h"
#include "events/errors.h"

namespace kalvo::mods {

namespace {

constexpr uint32_t console_ram_begin = 0x80000000u;
// The end is 64-bit because it is compared with sums taken in 64 bits. A section near the top of
// the range then yields a large end that fails the test, not one that wrapped round to a small
// passing value. The end is exclusive, so a section may finish exactly at 0xA0000000.
constexpr uint64_t console_ram_end = 0xA0000000u;

using BasePatched = std::unordered_map<void*, std::pair<uint16_t, uint64_t>>;

// "section: 0x1000 func: 0x0020b708"
std::string function_detail(uint32_t section_rom, uint32_t address) {
    char text[64];
    std::snprintf(text, sizeof text, "section: 0x%x func: 0x%08x", section_rom, address);
    return text;
}

// Joins status and detail with a bare colon, and leaves the colon out when there is no detail.
std::string code_failure_text(CodeLoadStatus status, const std::string& detail) {
    std::string text = code_load_status_text(status);
    if (!detail.empty()) text += ":" + detail;
    return text;
}

// Gives -1, 0 or 1 by the first part that differs. The parts compare as numbers, not text, so
// 1.9.0 is older than 1.10.0.
int compare_versions(const ProjectVersion& a, const ProjectVersion& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    return 0;
}

std::string numeric_version(const ProjectVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// Gathers the runtime entry points and section addresses that generated or library code needs.
// base_event_index is where the mod's own events start in the shared numbering; regenerated game
// code passes 0.
ModRuntimeLinks runtime_links(uint32_t base_event_index) {
    ModRuntimeLinks links;
    links.base_event_index = base_event_index;
    links.kalvo_trigger_event = &kalvo_trigger_event;
    links.get_function = &kalvo::get_function;
    links.cop0_status_write = &kalvo::cop0_status_write;
    links.cop0_status_read = &kalvo::cop0_status_read;
    links.switch_error = &kalvo::switch_error;
    links.do_break = &kalvo::do_break;
    links.reference_section_addresses = section_addresses();
    return links;
}

// The byte at console address A lives at A xor 3.
void write_console_bytes(uint8_t* rdram, uint32_t address, const uint8_t* bytes, size_t count) {
    // The offset is added before the xor, so a start address that is not word aligned also works.
    // Bytes for 0x80001000 to 0x80001003 land at 0x80001003 down to 0x80001000, which lets a
    // little-endian host read the big-endian word with one 32-bit load.
    for (size_t i = 0; i < count; ++i) *host_address(rdram, (address + static_cast<uint32_t>(i)) ^ 3u) = bytes[i];
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// ---- unloading ------------------------------------------------------------------------------------

void ModRegistry::unload_mods() {
    // Puts back the first bytes of the replaced game functions from the copies kept in
    // resolve_mod_links. This comes before the rest of the teardown so that the game stops jumping
    // into mod code while that code still exists.
    for (auto& [function, patch] : m_patched_functions) undo_jump_patch(function, patch.kept_bytes);
    m_patched_functions.clear();
    // Regenerated code may be released later: nothing may jump into it then.
    for (auto& [function, patch] : m_hook_redirections) undo_jump_patch(function, patch.kept_bytes);
    m_hook_redirections.clear();
    m_loaded_mods_by_id.clear();
    m_hook_slot_map.clear();
    m_handled_hook_slots.clear();
    // Only the code pointer was kept when the thunk was built, so a thunk with a null entry is
    // made around it just to release it. The function patches that could lead to mod code calling
    // these thunks are already undone.
    for (void* code : m_native_thunks) N64Kalvo::NativeThunk{code, nullptr}.release();
    m_native_thunks.clear();
    // The mods' code may be freed by the next load: the lookup must not lead there.
    for (auto it = m_added_lookups.rbegin(); it != m_added_lookups.rend(); ++it) {
        // Going newest first matters when one address was registered twice. If it held X, then A,
        // then B, the list keeps X and A in that order; the reverse walk restores A and then X. A
        // forward walk would end on A, which belongs to a mod. A null old value means the address
        // had no entry before.
        if (it->second)
            add_function_lookup(it->first, it->second);
        else
            remove_function_lookup(it->first);
    }
    m_added_lookups.clear();
    clear_event_table();
    clear_hook_slots();
    // Drops the events the mods added, so the next load numbers its events directly after those of
    // the base game.
    m_event_count = get_base_event_count();
    m_loaded_game = -1;
    // A later attempt patches the original image, not one already patched.
    if (m_rom_patched) set_rom_bytes(std::move(m_unpatched_rom));
    m_unpatched_rom.clear();
    m_rom_patched = false;
}

// ---- loading ------------------------------------------------------------------------------------

std::vector<ModLoadErrorDetails> ModRegistry::load_enabled_mods(const GameRegistration& game,
                                                               const std::string& game_mode, uint8_t* rdram,
                                                               uint32_t code_base, uint32_t& bytes_used) {
    bytes_used = 0;
    std::vector<ModLoadErrorDetails> failures;
    const int64_t index = game_index(game.mod_game_id);
    if (index < 0) {
        failures.push_back({game.mod_game_id, ModLoadStatus::invalid_game, ""});
        return failures;
    }
    // A second call changes nothing and returns an empty list, which the caller cannot tell from
    // success except that bytes_used stays 0.
    if (mods_loaded()) {
        std::printf("Mods already loaded!\n");
        return failures;
    }
    m_event_count = get_base_event_count();
    m_code_mods.clear();

    // The game's code image stays as it is now even when a patch replaces the ROM.
    const std::span<const uint8_t> rom = get_rom_bytes();
    m_unpatched_rom.assign(rom.begin(), rom.end());
    std::vector<uint8_t> decompressed;
    // A view, not a copy: it points into m_unpatched_rom or into the local buffer decompressed.
    // Neither may be changed or freed until install_hooks has read the functions from it.
    std::span<const uint8_t> code_image = m_unpatched_rom;
    if (game.uses_code_rom_callback) {
        // If the game asks for the callback but registers none, decompressed stays empty. The code
        // image is then empty too, and place_mod_code refuses mods that have hooks.
        if (game.code_rom_callback) game.code_rom_callback(decompressed, m_unpatched_rom, game, game_mode);
        code_image = decompressed;
    }
    const bool hooks_available = !code_image.empty();
    // Maps the compiled address of a game function that the base patch replaces to the patch
    // section and function number of its replacement. Linking uses it to find conflicts, and hook
    // installation uses it to pick the code that really runs.
    BasePatched base_patched;
    for (const auto& [function, place] : collect_patched_functions())
        base_patched.emplace(reinterpret_cast<void*>(function), std::make_pair(place.patch_section, place.function_number));
    // A failed load leaves the runtime as it found it: what unload_mods undoes,
    // and the code, libraries and flags of the mods it reached.
    std::vector<uint64_t> loaded;
    std::vector<bool> kept_toggles;
    for (const ModRecord& record : m_records) kept_toggles.push_back(record.allows_runtime_toggle);
    // The common way out after a failure. unload_mods runs first because it takes the jumps and
    // lookups out of the runtime; only then are the code handles they led to released. The list of
    // loaded mods is captured by reference, so the cleanup covers the mods reached so far. The
    // toggle flags are restored for the whole registry, since the dependency check may clear them.
    auto stop = [&] {
        unload_mods();
        for (uint64_t r : loaded) {
            ModRecord& record = m_records[r];
            record.code_handle.reset();
            record.native_functions.clear();
            record.native_libraries.clear();
            record.export_map.clear();
            record.event_map.clear();
            record.section_load_addresses.clear();
            record.context = N64Kalvo::TranslationContext();
            record.base_event_index = 0;
        }
        for (size_t r = 0; r < m_records.size() && r < kept_toggles.size(); ++r)
            m_records[r].allows_runtime_toggle = kept_toggles[r];
        m_code_mods.clear();
        return failures;
    };

    // Which mods load, and their content handlers.
    for (uint64_t r = 0; r < m_records.size(); ++r) {
        ModRecord& record = m_records[r];
        const std::string& id = record.descriptor.mod_id;
        // A mod takes part if it belongs to this game and either the user enabled it or another
        // mod's dependency did.
        if (!belongs_to_game(record, index) || !(enabled_by_user(id) || enabled_by_dependency(id))) continue;
        // A mod that is a game mode of its own loads only when it is the mode being started.
        if (record.descriptor.custom_gamemode && id != game_mode) continue;
        // Recorded before activation, so that stop also cleans up a mod whose activation fails
        // halfway.
        loaded.push_back(r);
        m_loaded_mods_by_id[id] = r;
        std::printf("Loading mod %s\n", id.c_str());
        std::string detail;
        const ModLoadStatus status = activate_mod_content(record, detail);
        if (status != ModLoadStatus::good) failures.push_back({id, status, detail});
    }
    // The check comes after the loop, so one attempt reports the failures of all the mods and not
    // just the first. The later stages work the same way.
    if (!failures.empty()) return stop();

    // At most one ROM patch.
    int64_t patch_mod = -1;
    // The first mod in record order that carries a patch is taken. Each later one is reported as
    // conflicting with that first one, so three patch mods give two failures.
    for (uint64_t r : loaded) {
        const ModRecord& record = m_records[r];
        const auto& kinds = record.content_kinds_present;
        if (std::find(kinds.begin(), kinds.end(), m_patch_content_kind) == kinds.end()) continue;
        if (patch_mod < 0) {
            patch_mod = static_cast<int64_t>(r);
        } else {
            failures.push_back({record.descriptor.mod_id, ModLoadStatus::rom_patch_conflict,
                                "conflicts with " + m_records[patch_mod].descriptor.display_name});
        }
    }
    if (!failures.empty()) return stop();
    if (patch_mod >= 0) {
        ModRecord& record = m_records[patch_mod];
        bool found = false;
        std::vector<uint8_t> patch;
        if (record.descriptor.file_handle) patch = record.descriptor.file_handle->load_entry("patch.bps", found);
        // Reached both when the entry is absent and when the mod has no file handle at all, as
        // found then keeps its initial false.
        if (!found) {
            failures.push_back({record.descriptor.mod_id, ModLoadStatus::invalid_rom_patch, "Internal error"});
            return stop();
        }
        std::vector<uint8_t> patched;
        if (apply_bps_patch(m_unpatched_rom, patch, patched) != 0) {
            failures.push_back({record.descriptor.mod_id, ModLoadStatus::invalid_rom_patch, ""});
            return stop();
        }
        // The code image may be the unpatched ROM itself: it stays in m_unpatched_rom.
        set_rom_bytes(std::move(patched));
        // Tells unload_mods that m_unpatched_rom must go back in place of the patched image. It is
        // set only once the ROM has really been replaced.
        m_rom_patched = true;
    }

    // Dependency versions.
    for (uint64_t r : loaded) {
        std::vector<std::pair<ModLoadStatus, std::string>> found;
        check_dependency_versions(m_records[r], found);
        for (auto& [status, detail] : found) failures.push_back({m_records[r].descriptor.mod_id, status, detail});
    }
    if (!failures.empty()) return stop();

    // Place code.
    uint32_t address = code_base;
    const auto& sections = section_by_rom_map();
    for (uint64_t r : m_code_mods) {
        ModRecord& record = m_records[r];
        // Must be read before place_mod_code, which raises m_event_count by the number of events
        // in this mod. With 10 base events, a first mod with 3 events starts at 10, a second with
        // 2 starts at 13, and the table ends up with 15 entries.
        record.base_event_index = m_event_count;
        uint32_t used = 0;
        const CodeLoadStatus status = place_mod_code(rdram, sections, record, address, hooks_available, used);
        if (status != CodeLoadStatus::good) {
            failures.push_back({record.descriptor.mod_id, ModLoadStatus::failed_to_load_code, code_load_status_text(status)});
            // A mod that failed leaves address where it was, and the loop goes on merely to
            // collect further failures; nothing placed here is kept after one.
            continue;
        }
        bytes_used += used;
        address += used;
    }
    if (!failures.empty()) {
        bytes_used = 0;
        return stop();
    }
    // The tables can be sized only now, since placing the code is what counts the events and gives
    // out the hook slots. The handled flags must also exist before create_code_handle sets them.
    resize_event_table(m_event_count);
    resize_hook_slots(m_hook_slot_map.size());
    m_handled_hook_slots.assign(m_hook_slot_map.size(), false);

    // Handles are created for all code mods before the first one is linked. A mod may import from
    // another that comes later in m_code_mods, so a single combined pass would meet records that
    // have no code yet.
    for (uint64_t r : m_code_mods) {
        std::string detail;
        const CodeLoadStatus status = create_code_handle(m_records[r], m_records[r].base_event_index, detail);
        if (status != CodeLoadStatus::good)
            failures.push_back({m_records[r].descriptor.mod_id, ModLoadStatus::failed_to_load_code,
                                code_failure_text(status, detail)});
    }
    if (!failures.empty()) {
        bytes_used = 0;
        return stop();
    }
    for (uint64_t r : m_code_mods) {
        std::string detail;
        const CodeLoadStatus status = resolve_mod_links(m_records[r], r, base_patched, detail);
        if (status != CodeLoadStatus::good)
            failures.push_back({m_records[r].descriptor.mod_id, ModLoadStatus::failed_to_load_code,
                                code_failure_text(status, detail)});
    }
    if (!failures.empty()) {
        bytes_used = 0;
        return stop();
    }

    // Hooks that no replacement carries are installed by regenerating the game function.
    std::vector<HookEntry> entries;
    // Slots marked in create_code_handle belong to functions that a mod replaces, and the
    // replacement's own generated code calls those hooks. The others are collected here. The
    // return flag is set for both groups.
    for (const auto& [key, slot] : m_hook_slot_map) {
        mark_return_hook_slot(slot, key.at_return);
        if (!m_handled_hook_slots[slot]) entries.push_back({key.section_rom, key.function_address, key.at_return, slot});
    }
    if (!entries.empty()) {
        failures = install_hooks(std::move(entries), base_patched, code_image);
        if (!failures.empty()) {
            bytes_used = 0;
            return stop();
        }
    }
    // Ordering waits until the callbacks and hooks of all mods have been added, as a mod linked
    // later could otherwise add entries after the sort.
    order_event_callbacks(*this);
    order_hook_slots(*this);
    m_loaded_game = index;
    return failures;
}

void ModRegistry::check_dependency_versions(ModRecord& record,
                                            std::vector<std::pair<ModLoadStatus, std::string>>& failures) {
    // Toggling one side of a dependency at runtime could leave the other side calling into a
    // disabled mod. Declaring a dependency, even an optional one, therefore fixes this mod's
    // state, and a required mod that is found loses the flag below.
    if (!record.descriptor.dependencies.empty()) record.allows_runtime_toggle = false;
    for (const ModDependency& dependency : record.descriptor.dependencies) {
        // Optional dependencies are checked neither for presence nor for version. A call into one
        // that is absent is dealt with at link time by a thunk that reports the error.
        if (dependency.optional) continue;
        auto it = m_loaded_mods_by_id.find(dependency.mod_id);
        if (it == m_loaded_mods_by_id.end()) {
            failures.emplace_back(ModLoadStatus::missing_dependency, dependency.mod_id);
            continue;
        }
        ModRecord& loaded = m_records[it->second];
        // The dependency must be at least as new as requested; there is no upper limit. A request
        // for 1.2.0 rejects 1.1.9 and accepts both 1.2.0 and 2.0.0.
        if (compare_versions(loaded.descriptor.version, dependency.version) < 0)
            failures.emplace_back(ModLoadStatus::wrong_dependency_version,
                                  "requires mod \"" + dependency.mod_id + "\" " + numeric_version(dependency.version) +
                                      ", got " + numeric_version(loaded.descriptor.version));
        loaded.allows_runtime_toggle = false;
    }
}

// Parses the mod's symbols, gives its sections console addresses from load_address upward, copies
// them there, clears their bss and adjusts words that hold addresses. It also counts the mod's
// events and reserves its hook slots. Compiled code comes later, in create_code_handle, which
// relies on the section addresses and slots set here.
CodeLoadStatus ModRegistry::place_mod_code(uint8_t* rdram, const std::unordered_map<uint32_t, uint16_t>& sections,
                                           ModRecord& record, uint32_t load_address, bool hooks_available,
                                           uint32_t& bytes_used) {
    bytes_used = 0;
    ModFileHandle* files = record.descriptor.file_handle.get();
    bool has_symbols = false;
    bool has_binary = false;
    std::vector<uint8_t> symbols = files ? files->load_entry("mod_syms.bin", has_symbols) : std::vector<uint8_t>{};
    std::vector<uint8_t> binary = files ? files->load_entry("mod_binary.bin", has_binary) : std::vector<uint8_t>{};
    if (has_symbols && !has_binary) return CodeLoadStatus::has_symbols_but_not_binary;
    if (has_binary && !has_symbols) return CodeLoadStatus::has_binary_but_not_symbols;
    N64Kalvo::TranslationContext& context = record.context;
    context = N64Kalvo::TranslationContext();
    N64Kalvo::GameSectionsByVrom game_sections(sections.begin(), sections.end());
    if (N64Kalvo::loadSymbolFile(symbols, binary, game_sections, context) != N64Kalvo::kSymbolFileOk)
        return CodeLoadStatus::failed_to_parse_symbols;
    // Installing a hook means translating the game function again from the code image, so without
    // an image the mod is refused before anything is written.
    if (!context.hooks.empty() && !hooks_available) return CodeLoadStatus::hooks_unavailable;
    context.keepReferenceLo16Hi16 = true;
    context.allowJalAddends = true;
    record.build_export_map();
    record.build_event_map();
    for (const std::string& dependency : context.dependencies) {
        // The two special names stand for the base game and the mod itself, as resolve_mod_links
        // treats them, so the manifest need not declare them.
        if (dependency == "*" || dependency == ".") continue;
        if (!record.descriptor.dependencies_by_id.count(dependency)) return CodeLoadStatus::missing_dependency_in_manifest;
    }

    // Placement stays inside the binary and inside console memory.
    uint64_t address = load_address;
    std::vector<uint32_t>& load_addresses = record.section_load_addresses;
    load_addresses.assign(context.sections.size(), 0);
    for (size_t s = 0; s < context.sections.size(); ++s) {
        const N64Kalvo::SectionInfo& section = context.sections[s];
        // A section with a fixed address keeps its own console address. It is checked against the
        // memory range but not copied, and it takes nothing from the space handed out to the other
        // sections.
        if (section.fixedAddress) {
            const uint64_t end = uint64_t{section.vram} + section.size + section.bssSize;
            if (section.vram < console_ram_begin || end > console_ram_end) return CodeLoadStatus::failed_to_parse_symbols;
            load_addresses[s] = section.vram;
            continue;
        }
        // The copy below reads section.size bytes from the binary at section.rom. The sum is made
        // in 64 bits so that a large offset cannot wrap and pass.
        if (uint64_t{section.rom} + section.size > binary.size()) return CodeLoadStatus::failed_to_parse_symbols;
        const uint64_t end = address + section.size + section.bssSize;
        if (end > console_ram_end) return CodeLoadStatus::failed_to_parse_symbols;
        load_addresses[s] = static_cast<uint32_t>(address);
        write_console_bytes(rdram, static_cast<uint32_t>(address), binary.data() + section.rom, section.size);
        for (uint32_t i = 0; i < section.bssSize; ++i)
            *host_address(rdram, (static_cast<uint32_t>(address) + section.size + i) ^ 3u) = 0;
        // Rounds the end up to 16 and leaves a gap of 1024 bytes. A section at 0x80800000 with
        // size 0x100 and bss 0x14 ends at 0x80800114, which rounds to 0x80800120, so the next one
        // starts at 0x80800520.
        address = ((end + 15) & ~uint64_t{15}) + 1024;
    }
    // Relocation needs a pass of its own, because a word in one section may point into a later
    // section whose address was not known during the copy.
    for (size_t s = 0; s < context.sections.size(); ++s) {
        const N64Kalvo::SectionInfo& section = context.sections[s];
        for (const N64Kalvo::RelocInfo& reloc : section.relocations) {
            const uint64_t offset = uint64_t{reloc.address} - section.vram;
            // If reloc.address lies below the section, the subtraction above has wrapped; the
            // first test catches that. The second requires the whole 4-byte word to lie inside the
            // section.
            if (reloc.address < section.vram || offset + 4 > section.size) return CodeLoadStatus::failed_to_parse_symbols;
            // Only type 2 relocations against the mod's own sections change console memory here.
            // The rest are passed over once their position has been checked.
            if (reloc.type != 2 || reloc.referenceSymbol) continue;
            if (reloc.targetSection >= context.sections.size()) return CodeLoadStatus::failed_to_parse_symbols;
            const N64Kalvo::SectionInfo& target = context.sections[reloc.targetSection];
            // Adds the distance the target section moved. If it was built for 0x80100000 and
            // placed at 0x80800000, the word 0x80100010 grows by 0x00700000 to 0x80800010. The
            // arithmetic wraps at 32 bits, so a move to a lower address works as well. A fixed
            // target has moved by 0.
            const uint32_t word_address = load_addresses[s] + static_cast<uint32_t>(offset);
            write_u32(rdram, word_address,
                      read_u32(rdram, word_address) + (load_addresses[reloc.targetSection] - target.vram));
        }
    }
    if (address > console_ram_end) address = console_ram_end;  // the gap after the last section may pass the end
    // Includes the gap after the last section, so the caller can use address + bytes_used as the
    // start of the next mod without checking alignment again.
    bytes_used = static_cast<uint32_t>(address - load_address);
    m_event_count += static_cast<uint32_t>(record.event_count());
    for (const N64Kalvo::FunctionHook& hook : context.hooks) {
        // The key is the game function plus whether the hook runs at its return, so mods that hook
        // the same place share a slot. The map's size serves as the next number, and emplace
        // ignores a key already present. Two mods hooking one function's entry both get slot 0,
        // and a return hook on it gets slot 1; the numbers stay without gaps.
        const HookSlotKey key{hook.gameSectionVrom, hook.gameVram, (hook.flags & 1) != 0};
        m_hook_slot_map.emplace(key, m_hook_slot_map.size());
    }
    // Moved only here, at the end, since the copy loop and the bounds checks above still read
    // binary.
    context.romBytes = std::move(binary);
    return CodeLoadStatus::good;
}

// Builds the mod's callable code, either from a prebuilt library or by live translation, then
// loads its native libraries and registers its functions in the address lookup. It must run after
// place_mod_code has been run for all mods: a hook from one mod may fall on a function that
// another one replaces, and its slot must already exist.
CodeLoadStatus ModRegistry::create_code_handle(ModRecord& record, uint32_t base_event_index, std::string& detail) {
    const N64Kalvo::TranslationContext& context = record.context;
    std::unordered_map<size_t, size_t> entry_hooks;
    std::unordered_map<size_t, size_t> return_hooks;
    for (const N64Kalvo::FunctionReplacement& replacement : context.replacements) {
        for (bool at_return : {false, true}) {
            // Looks for hooks, from whichever mod, on the game function being replaced. The
            // replacement runs in its place, so the hook calls have to be generated into the
            // replacement, under its function index in this mod.
            auto it = m_hook_slot_map.find({replacement.gameSectionVrom, replacement.gameVram, at_return});
            if (it == m_hook_slot_map.end()) continue;
            (at_return ? return_hooks : entry_hooks)[replacement.functionIndex] = it->second;
            // Keeps load_enabled_mods from also regenerating the game function for this slot.
            m_handled_hook_slots[it->second] = true;
        }
    }
    const ModRuntimeLinks links = runtime_links(base_event_index);
    record.code_handle.reset();
    const std::filesystem::path& path = record.descriptor.mod_path;
    // A mod opened from memory has no folder to hold a library: never offline.
    const bool offline = !path.empty() && ends_with(path.filename().string(), ".offline.kvd");
    if (offline) {
        // Hook calls are put in during live translation. A prebuilt library offers no such step,
        // so an offline mod whose replacement is hooked is refused.
        if (!entry_hooks.empty() || !return_hooks.empty()) return CodeLoadStatus::offline_mod_hooked;
        std::filesystem::path library = path;
        // Only the last extension is exchanged, so example.offline.kvd looks for
        // example.offline.so beside it.
        library.replace_extension(".so");
        const std::filesystem::path inside = library_path_inside(path.parent_path(), library.filename().string());
        auto handle = std::make_unique<DynamicLibraryCodeHandle>(inside.empty() ? library : inside, context, links);
        if (inside.empty() || !handle->is_ready()) {
            detail = library.string();
            return CodeLoadStatus::failed_to_load_offline_library;
        }
        std::string version_detail;
        // The version is checked before the handle is handed to the record, so a library with an
        // unsuitable interface is dropped here and none of its functions are registered.
        const CodeLoadStatus version = check_library_api_version(handle->api_version(), version_detail);
        if (version != CodeLoadStatus::good) {
            detail = library.filename().string();
            if (!version_detail.empty()) detail += ":" + version_detail;
            return version;
        }
        record.code_handle = std::move(handle);
    } else {
        auto handle = std::make_unique<LiveKalvoilerCodeHandle>(context, links, entry_hooks, return_hooks,
                                                                std::vector<uint32_t>{}, false);
        if (!handle->is_ready()) return CodeLoadStatus::failed_to_translate;
        record.code_handle = std::move(handle);
    }
    // Emptied once per load of the mod, so a name in two of its libraries is a duplicate.
    record.native_functions.clear();
    record.native_libraries.clear();
    for (const NativeLibraryManifest& library : record.descriptor.native_libraries) {
        const CodeLoadStatus status = load_native_library(record, library, detail);
        if (status != CodeLoadStatus::good) return status;
    }
    for (size_t f = 0; f < context.functions.size(); ++f) {
        const N64Kalvo::FunctionInfo& function = context.functions[f];
        if (function.sectionIndex >= context.sections.size()) return CodeLoadStatus::failed_to_parse_symbols;
        // Moves the function from the address it was built for to where its section was placed.
        // Built at 0x80100040 in a section based at 0x80100000 and loaded at 0x80800000, it is
        // registered at 0x80800040.
        const uint32_t address = function.vram - context.sections[function.sectionIndex].vram +
                                 record.section_load_addresses[function.sectionIndex];
        // The earlier entry must be saved before the next line overwrites it. In the other order
        // unload_mods would restore the mod's own function.
        m_added_lookups.emplace_back(address, find_function_lookup(address));
        add_function_lookup(address, record.code_handle->function_at(f));
    }
    return CodeLoadStatus::good;
}

// ---- linking ------------------------------------------------------------------------------------

CodeLoadStatus ModRegistry::resolve_mod_links(ModRecord& record, uint64_t mod_index, const BasePatched& base_patched,
                                              std::string& detail) {
    // Connects one mod's code in a fixed order: base references, imports, callbacks, hooks,
    // section addresses and finally replacements. Game functions are overwritten last, so a bad
    // import or callback is found before this mod has changed one. It returns at the first
    // failure, with detail naming the culprit; the caller undoes what was already registered.
    const N64Kalvo::TranslationContext& context = record.context;
    ModCodeHandle& handle = *record.code_handle;
    const ModDescriptor& manifest = record.descriptor;
    CodeLoadStatus status = handle.link_base_references(context, detail);
    if (status != CodeLoadStatus::good) return status;

    for (size_t i = 0; i < context.importSymbols.size(); ++i) {
        const N64Kalvo::ImportSymbol& import = context.importSymbols[i];
        const std::string dependency =
            import.dependencyIndex < context.dependencies.size() ? context.dependencies[import.dependencyIndex] : "";
        ModFunction function = nullptr;
        if (dependency == "*") {
            function = find_base_export(import.name);
            if (!function) {
                // An extended export takes one more argument than a plain one. The thunk has the
                // plain signature and adds mod_index, so the export learns which mod called it.
                if (kalvo_extended_func extended = find_extended_base_export(import.name)) {
                    N64Kalvo::NativeThunk thunk = N64Kalvo::buildNativeThunk(reinterpret_cast<const void*>(extended), mod_index);
                    // Recorded at once, so that unload_mods releases the thunk even if a later
                    // import of this mod fails.
                    m_native_thunks.push_back(thunk.code);
                    function = thunk.entry;
                }
            }
            if (!function) {
                detail = "*:" + import.name;
                return CodeLoadStatus::invalid_import;
            }
        } else if (dependency == ".") {
            if (!record.find_export(import.name, function)) {
                detail = ".:" + import.name;
                return CodeLoadStatus::invalid_import;
            }
        } else if (auto loaded = m_loaded_mods_by_id.find(dependency); loaded != m_loaded_mods_by_id.end()) {
            if (!m_records[loaded->second].find_export(import.name, function)) {
                detail = dependency + ":" + import.name;
                return CodeLoadStatus::invalid_import;
            }
        } else if (manifest.dependencies_by_id.count(dependency)) {
            // The dependency is declared but not loaded, and check_dependency_versions has already
            // rejected a missing required one, so this one is optional. Loading goes on, and only
            // a call to the function ends in the error. The thunk's value holds the import in the
            // upper half and the mod in the lower: import 3 of mod 5 gives 0x0000000300000005.
            N64Kalvo::NativeThunk thunk = N64Kalvo::buildNativeThunk(reinterpret_cast<const void*>(&unmet_dependency_handler),
                                                                     (uint64_t{i} << 32) | mod_index);
            m_native_thunks.push_back(thunk.code);
            function = thunk.entry;
        } else {
            detail = "Failed to find import dependency while loading code: " + dependency;
            return CodeLoadStatus::internal_error;
        }
        handle.bind_import(i, function);
    }

    for (const N64Kalvo::Callback& callback : context.callbacks) {
        ModFunction function = handle.function_at(callback.functionIndex);
        if (callback.dependencyEventIndex >= context.dependencyEvents.size()) return CodeLoadStatus::failed_to_parse_symbols;
        const N64Kalvo::DependencyEvent& event = context.dependencyEvents[callback.dependencyEventIndex];
        const std::string dependency =
            event.dependencyIndex < context.dependencies.size() ? context.dependencies[event.dependencyIndex] : "";
        // Event number in the numbering shared by the base game and the mods, not the position
        // inside the mod that declares the event.
        uint32_t global = 0;
        if (dependency == "*") {
            const int32_t base = find_base_event(event.eventName);
            if (base < 0) {
                detail = "*:" + event.eventName;
                return CodeLoadStatus::invalid_callback_event;
            }
            global = static_cast<uint32_t>(base);
        } else if (dependency == ".") {
            if (!record.find_event(event.eventName, global)) {
                detail = ".:" + event.eventName;
                return CodeLoadStatus::invalid_callback_event;
            }
        } else if (auto loaded = m_loaded_mods_by_id.find(dependency); loaded != m_loaded_mods_by_id.end()) {
            if (!m_records[loaded->second].find_event(event.eventName, global)) {
                detail = dependency + ":" + event.eventName;
                return CodeLoadStatus::invalid_callback_event;
            }
        } else if (auto declared = manifest.dependencies_by_id.find(dependency);
                   declared != manifest.dependencies_by_id.end() && manifest.dependencies[declared->second].optional) {
            continue;  // an absent optional dependency raises nothing
        } else {
            detail = "Failed to find callback dependency while loading code: " + dependency;
            return CodeLoadStatus::internal_error;
        }
        add_event_callback(global, mod_index, function);
    }

    for (const N64Kalvo::FunctionHook& hook : context.hooks) {
        // Must build the key exactly as place_mod_code did, which reserved a slot for every hook
        // of this context. Not finding one therefore points to an internal error and not to a bad
        // mod.
        auto slot = m_hook_slot_map.find({hook.gameSectionVrom, hook.gameVram, (hook.flags & 1) != 0});
        if (slot == m_hook_slot_map.end()) {
            detail = "Failed to register hook";
            return CodeLoadStatus::internal_error;
        }
        add_hook(slot->second, mod_index, handle.function_at(hook.functionIndex));
    }

    // Tells the code handle where place_mod_code put the sections, fixed ones included.
    for (size_t s = 0; s < context.sections.size(); ++s) handle.place_section(s, record.section_load_addresses[s]);

    for (const N64Kalvo::FunctionReplacement& replacement : context.replacements) {
        void* function = reinterpret_cast<void*>(function_at_section_rom(replacement.gameSectionVrom, replacement.gameVram));
        if (!function) {
            detail = function_detail(replacement.gameSectionVrom, replacement.gameVram);
            return CodeLoadStatus::invalid_function_replacement;
        }
        // With bit 0 of the flags set, a mod may replace a function that the base patch already
        // replaces. Without it, such a replacement is a conflict.
        if (!(replacement.flags & 1) && base_patched.count(function)) {
            detail = function_detail(replacement.gameSectionVrom, replacement.gameVram);
            return CodeLoadStatus::base_patch_conflict;
        }
        // One game function can have one replacement among the loaded mods. The mod linked first
        // holds it, and detail names that mod while the failure is filed under the present one.
        if (auto it = m_patched_functions.find(function); it != m_patched_functions.end()) {
            detail = it->second.mod_id;
            return CodeLoadStatus::mod_conflict;
        }
        ModFunction target = handle.function_at(replacement.functionIndex);
        if (!target) return CodeLoadStatus::failed_to_find_replacement;
        PatchedFunction patch;
        // The original bytes have to be copied before the jump is written over them, as this copy
        // is what unload_mods puts back.
        std::memcpy(patch.kept_bytes, function, 16);
        patch.mod_id = manifest.mod_id;
        if (!write_jump_patch(function, reinterpret_cast<const void*>(target))) return CodeLoadStatus::internal_error;
        m_patched_functions.emplace(function, std::move(patch));
    }
    return CodeLoadStatus::good;
}

// ---- hooks ---------------------------------------------------------------------------------------

namespace {

// Game functions to translate again with hook calls, with where they came from.
struct Regeneration {
    struct Section {
        uint32_t rom = 0;
        uint32_t vram = 0;
        uint16_t index = 0;
        std::vector<std::pair<uint32_t, uint32_t>> functions;  // offset, MIPS size
    };
    std::vector<Section> sections;
    // The position in this list is also the function's index in the regenerated context and the
    // key in the two hook maps below. These orders must stay in step, or a game function would be
    // sent to another one's code.
    std::vector<void*> redirected;  // per listed function, its compiled code
    std::unordered_map<size_t, size_t> entry_hooks;
    std::unordered_map<size_t, size_t> return_hooks;
    std::vector<HookEntry> set_aside;  // section_rom: base patch section, function_address: function number
};

// The game's sections, or the base patch's: their ROM map, console address and
// function at an offset.
struct SectionSource {
    // The two lookups are function pointers, so collect can run the same checks on the game's
    // sections and on those of the base patch.
    const std::unordered_map<uint32_t, uint16_t>& map;
    uint32_t (*vram)(uint16_t);
    bool (*function_at)(uint16_t, uint32_t, SectionFunction*);
};

// Turns hook entries into the list of functions to regenerate. Entries must arrive grouped by
// section and then by function, because only the last section and last function are compared when
// looking for a repeat. Passing base_patched diverts functions the base patch replaces into
// set_aside; a null pointer turns that off.
CodeLoadStatus collect(const std::vector<HookEntry>& entries, const SectionSource& source, const BasePatched* base_patched,
                       Regeneration& out, std::string& detail) {
    size_t listed = 0;
    for (const HookEntry& entry : entries) {
        // Filled in before the checks so that each error return below already names the entry. It
        // is cleared again on success.
        detail = function_detail(entry.section_rom, entry.function_address);
        auto section = source.map.find(entry.section_rom);
        if (section == source.map.end()) return CodeLoadStatus::invalid_hook;
        const uint32_t vram = source.vram(section->second);
        SectionFunction function{};
        // The comparison with vram comes first, since the subtraction would wrap for an address
        // below the section.
        if (entry.function_address < vram || !source.function_at(section->second, entry.function_address - vram, &function))
            return CodeLoadStatus::invalid_hook;
        // Without a size there is no telling how many instructions to translate.
        if (function.mips_size == 0) return CodeLoadStatus::cannot_be_hooked;
        void* native = reinterpret_cast<void*>(function.function);
        if (base_patched) {
            if (auto patched = base_patched->find(native); patched != base_patched->end()) {
                // The base patch's version is what runs, so hook calls in the game's own version
                // would not be reached. The hook is noted against the patch function, and
                // install_hooks deals with it in a second round.
                out.set_aside.push_back({patched->second.first, static_cast<uint32_t>(patched->second.second),
                                         entry.at_return, entry.slot});
                continue;
            }
        }
        if (out.sections.empty() || out.sections.back().rom != entry.section_rom)
            out.sections.push_back({entry.section_rom, vram, section->second, {}});
        auto& functions = out.sections.back().functions;
        // An entry and a return hook of one function share one regenerated function.
        size_t function_index = listed;
        // An entry hook and a return hook at offset 0x40 yield one listed function: the second
        // reuses index listed - 1, and the two slots go into separate maps under that index.
        if (!functions.empty() && functions.back().first == function.offset) {
            function_index = listed - 1;
        } else {
            functions.emplace_back(function.offset, function.mips_size);
            out.redirected.push_back(native);
            ++listed;
        }
        (entry.at_return ? out.return_hooks : out.entry_hooks)[function_index] = entry.slot;
    }
    detail.clear();
    return CodeLoadStatus::good;
}

bool game_function_at(uint16_t index, uint32_t offset, SectionFunction* out) {
    return find_section_function_entry(index, offset, out);
}

bool patch_function_at(uint16_t index, uint32_t offset, SectionFunction* out) {
    return find_patch_section_function(index, offset, out);
}

uint32_t game_vram(uint16_t index) { return section_vram_at(index); }
uint32_t patch_vram(uint16_t index) { return get_patch_section_vram(index); }

}  // namespace

// Works in two rounds. The first regenerates hooked functions from the game's code image. The
// second takes those set aside because the base patch replaces them and regenerates them from the
// patch's own data. Each round keeps its code handle in a member, as the jumps written into the
// compiled functions lead into it. Errors carry an empty mod id, since the regenerated code is
// shared among mods.
std::vector<ModLoadErrorDetails> ModRegistry::install_hooks(std::vector<HookEntry> entries,
                                                            const BasePatched& base_patched,
                                                            std::span<const uint8_t> code_image) {
    auto internal = [] {
        return std::vector<ModLoadErrorDetails>{{"", ModLoadStatus::failed_to_load_code,
                                                  code_load_status_text(CodeLoadStatus::internal_error)}};
    };
    auto failed = [](CodeLoadStatus status, const std::string& detail) {
        return std::vector<ModLoadErrorDetails>{{"", ModLoadStatus::failed_to_load_code, code_failure_text(status, detail)}};
    };
    // Translates the listed functions again from `image` and sends their compiled code there.
    auto regenerate = [&](const Regeneration& list, std::span<const uint8_t> image) -> std::unique_ptr<ModCodeHandle> {
        // Builds by hand the context that a symbol file would otherwise give, holding just the
        // listed functions.
        N64Kalvo::TranslationContext context;
        std::vector<uint32_t> game_sections;
        for (size_t s = 0; s < list.sections.size(); ++s) {
            const auto& section = list.sections[s];
            N64Kalvo::SectionInfo info;
            info.rom = section.rom;
            info.vram = section.vram;
            info.name = "patch_section_" + std::to_string(s);
            // The regenerated code stands for functions at their existing console addresses, so
            // the section is not to be moved.
            info.fixedAddress = true;
            context.sectionFunctions.emplace_back();
            for (const auto& [offset, size] : section.functions) {
                // The function must lie inside the image, with the sum taken in 64 bits, and
                // consist of whole 4-byte instructions. Otherwise the round is given up before a
                // redirection is written.
                if (uint64_t{section.rom} + offset + size > image.size() || size % 4 != 0) return nullptr;
                N64Kalvo::FunctionInfo function;
                function.vram = section.vram + offset;
                // An offset into the bytes gathered in this context, not into the game's ROM.
                // After a first function of 0x40 bytes, the second gets 0x40. It must be read
                // before the insert below makes the buffer longer.
                function.rom = static_cast<uint32_t>(context.romBytes.size());
                function.sectionIndex = static_cast<uint16_t>(s);
                function.name = "patch_function_" + std::to_string(context.functions.size());
                function.words.resize(size / 4);
                // A plain byte copy: the words keep the byte order they have in the image.
                std::memcpy(function.words.data(), image.data() + section.rom + offset, size);
                context.romBytes.insert(context.romBytes.end(), image.begin() + section.rom + offset,
                                        image.begin() + section.rom + offset + size);
                // The section must reach to the end of its furthest listed function. One at offset
                // 0x100 with size 0x40 makes it at least 0x140 long, even if nothing before it is
                // listed.
                info.size = std::max(info.size, offset + size);
                context.sectionFunctions.back().push_back(context.functions.size());
                context.functionsByVram[function.vram].push_back(context.functions.size());
                context.functions.push_back(std::move(function));
            }
            context.sections.push_back(std::move(info));
            // Keeps the runtime's section index in the same order as context.sections, whose own
            // numbering begins at 0 for this small context.
            game_sections.push_back(section.index);
        }
        context.keepReferenceLo16Hi16 = true;
        context.useLookupForAllCalls = true;
        auto handle = std::make_unique<LiveKalvoilerCodeHandle>(context, runtime_links(0), list.entry_hooks,
                                                                list.return_hooks, std::move(game_sections), true);
        std::string detail;
        // Nothing is redirected until the new code is ready and linked, so a failure here leaves
        // the compiled functions unchanged.
        if (!handle->is_ready() || handle->link_base_references(context, detail) != CodeLoadStatus::good) return nullptr;
        for (size_t f = 0; f < list.redirected.size(); ++f) {
            PatchedFunction kept;
            std::memcpy(kept.kept_bytes, list.redirected[f], 16);
            if (!write_jump_patch(list.redirected[f], reinterpret_cast<const void*>(handle->function_at(f))))
                return nullptr;
            // Recorded straight after each jump is written. If a later function fails, unload_mods
            // can still take back the ones already redirected.
            m_hook_redirections.emplace_back(list.redirected[f], std::move(kept));
        }
        return handle;
    };

    Regeneration game_list;
    std::string detail;
    const SectionSource game{section_by_rom_map(), game_vram, game_function_at};
    CodeLoadStatus status = collect(entries, game, &base_patched, game_list, detail);
    if (status != CodeLoadStatus::good) return failed(status, detail);
    if (!game_list.redirected.empty()) {
        // Undo earlier redirections before the code they lead to goes.
        for (auto& [function, patch] : m_hook_redirections) undo_jump_patch(function, patch.kept_bytes);
        m_hook_redirections.clear();
        // The assignment releases the code of an earlier load, which is why the redirections into
        // it were undone above.
        m_regenerated_game_code = regenerate(game_list, code_image);
        if (!m_regenerated_game_code) return internal();
    }
    if (game_list.set_aside.empty()) return {};

    std::vector<HookEntry> patch_entries;
    for (const HookEntry& entry : game_list.set_aside) {
        // In a set-aside entry the two address fields hold a patch section index and a function
        // number, as collect stored them. They are turned back into a ROM position and a console
        // address here, the form collect expects.
        const auto index = static_cast<uint16_t>(entry.section_rom);
        const SectionFunction* function = patch_section_function_at(index, entry.function_address);
        if (!function) return internal();
        patch_entries.push_back({get_patch_section_rom(index), get_patch_section_vram(index) + function->offset,
                                 entry.at_return, entry.slot});
    }
    // The set-aside entries follow the order of the game's functions, which need not match the
    // patch's layout. Sorting by section and address restores the grouping collect depends on, and
    // puts the entry and return hook of one function side by side.
    std::sort(patch_entries.begin(), patch_entries.end(), [](const HookEntry& a, const HookEntry& b) {
        return std::tie(a.section_rom, a.function_address) < std::tie(b.section_rom, b.function_address);
    });
    Regeneration patch_list;
    // The null pointer passed along with this source keeps collect from setting functions aside
    // again, so this second round is the last.
    const SectionSource patches{patch_section_map(), patch_vram, patch_function_at};
    status = collect(patch_entries, patches, nullptr, patch_list, detail);
    if (status != CodeLoadStatus::good) return failed(status, detail);
    const Span<const uint8_t> data = base_patch_data();
    m_regenerated_patch_code = regenerate(patch_list, std::span<const uint8_t>(data.data, data.size));
    if (!m_regenerated_patch_code) return internal();
    return {};
}

// Target of the thunks that resolve_mod_links makes for imports from absent optional dependencies.
// It has no result to give the calling mod, so it reports which function was called and ends the
// program with code 1.
void unmet_dependency_handler(uint8_t*, kalvo_context*, uint64_t value) {
    // Undoes the packing done at link time: 0x0000000300000005 gives mod 5 and import 3.
    const uint64_t mod_index = value & 0xFFFFFFFFu;
    const uint64_t import_index = value >> 32;
    const std::string name = mod_display_name_at(mod_index);
    const ModImport import = describe_mod_import(mod_index, import_index);
    vornic::report_error("Fatal error in mod \"" + name + "\": Called function \"" + import.function_name +
                         "\" in unmet optional dependency \"" + import.dependency_id + "\".\n");
    vornic::exit_with_error(__FILE__, __LINE__, "unmet_dependency_handler", 1);
}

}  // namespace kalvo::mods
