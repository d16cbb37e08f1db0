// Code handles of mods, the native libraries that mods list, the lookups of a
// mod's exports and events by name, and the jump patches of replaced functions.
#include "kalvo/mods/code_handles.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <system_error>

#include "kalvo/mods/hooks.h"
#include "kalvo/sections.h"
#include "platform/code_protection.h"
#include "platform/dynamic_library.h"

namespace kalvo::mods {

namespace {

// Lowercase digits without prefix or padding. A 64-bit value needs at most 16 of them, so the
// buffer also holds the terminator.
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// "section: 1 func offset: 0x2a0": the section number has no prefix.
std::string reference_detail(uint16_t section, uint32_t offset) {
    return "section: " + hex(section) + " func offset: 0x" + hex(offset);
}

// Returns a pointer into the library's own storage for an exported variable. A miss clears
// all_found and a hit never sets it again, so the caller can run a series of lookups and test the
// flag once.
template <typename T>
T* library_variable(const NativeLibrary& library, const char* name, bool& all_found) {
    void* address = library.symbol(name);
    if (!address) all_found = false;
    return static_cast<T*>(address);
}

// A relocation of a 26-bit jump into game code (not an import or an event).
bool is_game_call(const N64Kalvo::RelocInfo& reloc) {
    return reloc.type == 4 && reloc.referenceSymbol && reloc.targetSection != 0xFFFD && reloc.targetSection != 0xFFFC;
}

// Compares whole path components, so "/mods2/a" is not within "/mods", and a folder is not within
// itself. The test does not touch the file system, so both paths must already have links and ".."
// resolved.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return i != inner.end();
}

}  // namespace

// ---- native libraries --------------------------------------------------------------------------

NativeLibrary::NativeLibrary(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return;  // no module: the caller reports the library as not loaded
    m_module = vornic::platform::open_library(absolute);
    if (!m_module) return;
    // The version is an exported variable that is read, not a function that is called. A library
    // without it leaves m_api_version at its initial value.
    if (const void* version = vornic::platform::library_symbol(m_module, "kalvo_api_version"))
        m_api_version = static_cast<int32_t>(*static_cast<const uint32_t*>(version));
}

// Function and variable pointers obtained through symbol() point into the module, so they must not
// be used once this object is gone.
NativeLibrary::~NativeLibrary() { vornic::platform::close_library(m_module); }

void* NativeLibrary::symbol(const char* name) const { return vornic::platform::library_symbol(m_module, name); }

// Gives the resolved path of a file below the folder, or an empty path when the folder cannot be
// resolved or the file would lie outside it. Links, ".." and an absolute file_name are all settled
// before the containment test.
std::filesystem::path library_path_inside(const std::filesystem::path& folder, const std::string& file_name) {
    std::error_code error;
    const std::filesystem::path root = std::filesystem::canonical(folder, error);
    if (error) return {};
    // The weak form accepts a file that does not exist, so a missing library still gets a path
    // here and is reported when loading it fails.
    const std::filesystem::path candidate = std::filesystem::weakly_canonical(root / file_name, error);
    if (error || !path_within(candidate, root)) return {};
    return candidate;
}

// Accepts version 1 alone. The detail text is filled in only for an unsupported number; for -1,
// the mark of no version, it stays as the caller passed it.
CodeLoadStatus check_library_api_version(int32_t api_version, std::string& detail) {
    if (api_version == 1) return CodeLoadStatus::good;
    if (api_version == -1) return CodeLoadStatus::no_specified_api_version;
    detail = std::to_string(api_version);
    return CodeLoadStatus::unsupported_api_version;
}

// Opens one library listed by the mod, checks its version and enters its functions in
// native_functions, where find_export() looks them up. On failure, detail names the file or
// function concerned.
CodeLoadStatus load_native_library(ModRecord& record, const NativeLibraryManifest& entry, std::string& detail) {
    const std::string file_name = entry.name + ".so";
    // The library lies beside the mod, in the mods folder, never reached through
    // a link out of it; a mod opened from memory has no folder to hold one.
    const std::filesystem::path& mod_path = record.descriptor.mod_path;
    std::filesystem::path path;
    if (!mod_path.empty()) path = library_path_inside(mod_path.parent_path(), file_name);
    // The record takes ownership before any check, so a library that fails below remains in the
    // list too. The function pointers stored later depend on this object staying alive.
    record.native_libraries.push_back(std::make_unique<NativeLibrary>(path));
    const NativeLibrary& library = *record.native_libraries.back();
    if (path.empty() || !library.loaded()) {
        detail = file_name;
        return CodeLoadStatus::failed_to_load_library;
    }
    std::string version_detail;
    const CodeLoadStatus version = check_library_api_version(library.api_version(), version_detail);
    if (version != CodeLoadStatus::good) {
        // A wrong version number is added to the file name, as in "name.so:2", while a library
        // without a version gives just the file name.
        detail = version_detail.empty() ? file_name : file_name + ":" + version_detail;
        return version;
    }
    for (const std::string& name : entry.functions) {
        // Names are shared by all native libraries of the mod, so a second library cannot replace
        // a function of the first. Functions entered before a failure stay in the map.
        if (record.native_functions.count(name)) {
            detail = name;
            return CodeLoadStatus::duplicate_export;
        }
        void* function = library.symbol(name.c_str());
        if (!function) {
            detail = entry.name + ":" + name;
            return CodeLoadStatus::failed_to_find_native_export;
        }
        record.native_functions.emplace(name, reinterpret_cast<ModFunction>(function));
    }
    return CodeLoadStatus::good;
}

// ---- export and event lookups ----------------------------------------------------------------

void ModRecord::build_export_map() {
    // The maps are rebuilt from nothing, so repeated calls do not pile up entries. When two
    // exports share a name the first one wins, because emplace does not overwrite, and indices
    // beyond the function list are left out.
    export_map.clear();
    for (size_t function_index : context.exportedFunctions)
        if (function_index < context.functions.size())
            export_map.emplace(context.functions[function_index].name, function_index);
}

void ModRecord::build_event_map() {
    // The position in eventSymbols is the event's number within this mod; find_event() turns it
    // into a global one.
    event_map.clear();
    for (size_t i = 0; i < context.eventSymbols.size(); ++i) event_map.emplace(context.eventSymbols[i].name, i);
}

bool ModRecord::find_export(const std::string& name, ModFunction& function) const {
    // A translated export hides a native function of the same name. Without a code handle the
    // export map cannot be used, and the search goes on to the native functions.
    if (auto it = export_map.find(name); it != export_map.end() && code_handle) {
        function = code_handle->function_at(it->second);
        return true;
    }
    if (auto it = native_functions.find(name); it != native_functions.end()) {
        function = it->second;
        return true;
    }
    return false;
}

bool ModRecord::find_event(const std::string& name, uint32_t& global_index) const {
    auto it = event_map.find(name);
    if (it == event_map.end() || !code_handle) return false;
    // The handle's base shifts the mod's own numbering into the global one: with a base of 10, the
    // mod's event 2 is global event 12.
    global_index = static_cast<uint32_t>(it->second) + code_handle->event_base();
    return true;
}

// ---- the library handle ----------------------------------------------------------------------

DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const std::filesystem::path& library_path,
                                                   const N64Kalvo::TranslationContext& context,
                                                   const ModRuntimeLinks& links)
    : m_library(std::make_unique<NativeLibrary>(library_path)), m_section_count(context.sections.size()) {
    // The constructor stops at the first problem and leaves the handle not ready. The links are
    // written only after every expected symbol of the library has been found.
    if (!m_library->loaded()) {
        m_valid = false;
        return;
    }
    m_functions.resize(context.functions.size());
    for (size_t i = 0; i < context.functions.size(); ++i) {
        const std::string& name = context.functions[i].name;
        // A function without a name is looked up by its index, so unnamed function 7 must be
        // exported as "mod_func_7".
        const std::string export_name = name.empty() ? "mod_func_" + std::to_string(i) : name;
        void* function = m_library->symbol(export_name.c_str());
        if (!function) {
            m_valid = false;
            return;
        }
        m_functions[i] = reinterpret_cast<ModFunction>(function);
    }
    // The pointers collected below refer to variables inside the library. Its code sees the
    // runtime's functions and tables through them once the assignments at the end have been made.
    bool all = true;
    const NativeLibrary& lib = *m_library;
    m_imported_funcs = library_variable<ModFunction>(lib, "imported_funcs", all);
    m_reference_symbol_funcs = library_variable<ModFunction>(lib, "reference_symbol_funcs", all);
    m_base_event_index = library_variable<uint32_t>(lib, "base_event_index", all);
    m_kalvo_trigger_event = library_variable<decltype(ModRuntimeLinks::kalvo_trigger_event)>(lib, "kalvo_trigger_event", all);
    m_get_function = library_variable<decltype(ModRuntimeLinks::get_function)>(lib, "get_function", all);
    m_cop0_status_write = library_variable<decltype(ModRuntimeLinks::cop0_status_write)>(lib, "cop0_status_write", all);
    m_cop0_status_read = library_variable<decltype(ModRuntimeLinks::cop0_status_read)>(lib, "cop0_status_read", all);
    m_switch_error = library_variable<decltype(ModRuntimeLinks::switch_error)>(lib, "switch_error", all);
    m_do_break = library_variable<decltype(ModRuntimeLinks::do_break)>(lib, "do_break", all);
    m_reference_section_addresses = library_variable<const uint32_t*>(lib, "reference_section_addresses", all);
    m_section_addresses = library_variable<uint32_t>(lib, "section_addresses", all);
    // Has to come before the assignments, since each of them writes through one of the pointers
    // just looked up.
    if (!all) {
        m_valid = false;
        return;
    }
    *m_base_event_index = links.base_event_index;
    *m_kalvo_trigger_event = links.kalvo_trigger_event;
    *m_get_function = links.get_function;
    *m_cop0_status_write = links.cop0_status_write;
    *m_cop0_status_read = links.cop0_status_read;
    *m_switch_error = links.switch_error;
    *m_do_break = links.do_break;
    *m_reference_section_addresses = links.reference_section_addresses;
}

// The other methods rely on this: bind_import(), event_base() and place_section() go through
// pointers that the constructor sets only near its end, so the handle must be ready before they
// are called.
bool DynamicLibraryCodeHandle::is_ready() const { return m_library->loaded() && m_valid; }
int32_t DynamicLibraryCodeHandle::api_version() const { return m_library->api_version(); }
void DynamicLibraryCodeHandle::bind_import(size_t import_index, ModFunction function) {
    // The table belongs to the library and its length is not known here, so the caller must pass
    // an index that the mod's imports really have.
    m_imported_funcs[import_index] = function;
}
uint32_t DynamicLibraryCodeHandle::event_base() const { return *m_base_event_index; }
void DynamicLibraryCodeHandle::place_section(size_t section_index, uint32_t address) {
    if (section_index < m_section_count) m_section_addresses[section_index] = address;
}
ModFunction DynamicLibraryCodeHandle::function_at(size_t function_index) const {
    return function_index < m_functions.size() ? m_functions[function_index] : nullptr;
}

CodeLoadStatus DynamicLibraryCodeHandle::link_base_references(const N64Kalvo::TranslationContext& context,
                                                              std::string& detail) {
    // Slots are given out purely by the order of this walk, and skipped relocations take none. If
    // the second relocation is no game call, the third one gets slot 1. A change to the order or
    // to is_game_call() would therefore put functions into other slots than the library's code
    // uses.
    size_t next = 0;
    for (const N64Kalvo::SectionInfo& section : context.sections) {
        for (const N64Kalvo::RelocInfo& reloc : section.relocations) {
            if (!is_game_call(reloc)) continue;
            kalvo_func function = get_section_function(reloc.targetSection, reloc.targetSectionOffset);
            // An unresolved target ends the linking at once; the slots filled before it keep their
            // functions.
            if (!function) {
                detail = reference_detail(reloc.targetSection, reloc.targetSectionOffset);
                return CodeLoadStatus::invalid_reference_symbol;
            }
            m_reference_symbol_funcs[next++] = function;
        }
    }
    return CodeLoadStatus::good;
}

// ---- the live handle --------------------------------------------------------------------------

LiveKalvoilerCodeHandle::LiveKalvoilerCodeHandle(const N64Kalvo::TranslationContext& context,
                                                 const ModRuntimeLinks& links,
                                                 const std::unordered_map<size_t, size_t>& entry_hooks,
                                                 const std::unordered_map<size_t, size_t>& return_hooks,
                                                 std::vector<uint32_t> game_sections, bool regenerating)
    : m_base_event_index(links.base_event_index) {
    // A handle for regenerated game code owns no section table and uses the game's reference
    // addresses instead. A mod's handle makes its own table, which place_section() fills in later.
    if (!regenerating) {
        m_section_count = context.sections.size();
        // At least one element is allocated even for a mod without sections, and all of them start
        // at zero.
        m_section_addresses = std::make_unique<uint32_t[]>(m_section_count ? m_section_count : 1);
    }
    N64Kalvo::LiveSetup setup;
    setup.baseEventIndex = links.base_event_index;
    setup.cop0StatusWrite = links.cop0_status_write;
    setup.cop0StatusRead = links.cop0_status_read;
    setup.switchError = links.switch_error;
    setup.getCop1Cs = &kalvo::get_cop1_cs;
    setup.setCop1Cs = &kalvo::set_cop1_cs;
    setup.doBreak = links.do_break;
    setup.getFunction = reinterpret_cast<N64Kalvo::LiveFunction (*)(uint32_t)>(links.get_function);
    setup.pauseSelfHandler = &vornic::pause_self;
    setup.triggerEvent = links.kalvo_trigger_event;
    setup.referenceSectionAddresses = links.reference_section_addresses;
    // The generator is given the table's address rather than its contents, so later calls of
    // place_section() write to the same memory. The table must live as long as the generated code
    // that uses it.
    setup.localSectionAddresses = regenerating ? links.reference_section_addresses : m_section_addresses.get();
    setup.runHook = &run_hook;
    setup.entryHooks = entry_hooks;
    setup.returnHooks = return_hooks;
    setup.sectionIndexMap = std::move(game_sections);
    N64Kalvo::LiveGenerator generator(context.functions.size(), setup);
    // The first function that cannot be translated ends the loop. The diagnostics are local to one
    // round and are dropped, so only the failure itself is kept.
    bool translated = true;
    for (size_t i = 0; i < context.functions.size() && translated; ++i) {
        std::ostringstream diagnostics;
        translated = N64Kalvo::translateFunctionLive(generator, context, i, diagnostics, {}, true);
    }
    // This also runs after a failed translation; the translated flag below then keeps the handle
    // from becoming ready.
    generator.finalize(m_code);
    // The generator makes no block of no code at all; a mod of data only (or
    // with only a ROM patch beside its symbols) has nothing to run and is ready.
    m_ready = translated && (m_code.good || context.functions.empty());
}

void LiveKalvoilerCodeHandle::bind_import(size_t import_index, ModFunction function) {
    m_code.bindImport(import_index, reinterpret_cast<const void*>(function));
}

void LiveKalvoilerCodeHandle::place_section(size_t section_index, uint32_t address) {
    // An index outside the mod's own sections is ignored.
    if (section_index < m_section_count) m_section_addresses[section_index] = address;
}

ModFunction LiveKalvoilerCodeHandle::function_at(size_t function_index) const {
    // Gives null for an index beyond the generated entries, as the library handle does for its own
    // list.
    return function_index < m_code.functionEntries.size() ? m_code.functionEntries[function_index] : nullptr;
}

// The context is not needed here, because the generated code recorded its own reference sites
// together with the section and offset each one wants.
CodeLoadStatus LiveKalvoilerCodeHandle::link_base_references(const N64Kalvo::TranslationContext&,
                                                             std::string& detail) {
    for (size_t site = 0; site < m_code.referenceSiteCount(); ++site) {
        // The key holds the section in its low 16 bits and the offset in its high 32 bits. For
        // example 0x000002A000000001 is section 1, offset 0x2A0.
        const uint64_t key = m_code.referenceSiteKey(site);
        const auto section = static_cast<uint16_t>(key & 0xFFFF);
        const auto offset = static_cast<uint32_t>(key >> 32);
        kalvo_func function = get_section_function(section, offset);
        if (!function) {
            detail = reference_detail(section, offset);
            return CodeLoadStatus::invalid_reference_symbol;
        }
        // Sites are set one by one, so after an error the earlier ones already have their targets.
        m_code.setReferenceSiteTarget(site, reinterpret_cast<const void*>(function));
    }
    return CodeLoadStatus::good;
}

// ---- jump patches -------------------------------------------------------------------------------

bool write_jump_patch(void* function, const void* target) {
    vornic::platform::CodeProtection previous = 0;
    // The range covers 16 bytes although 12 are written, the same span that undo_jump_patch()
    // restores. If it cannot be made writable, nothing has changed yet.
    if (!vornic::platform::unprotect_code(function, 16, previous)) return false;
    uint8_t patch[12] = {0x48, 0xB8};
    const auto address = reinterpret_cast<uint64_t>(target);
    // The whole 64-bit address goes to offset 2, between the two leading and the two closing
    // bytes, so the target may lie at any distance from the function.
    std::memcpy(patch + 2, &address, 8);
    patch[10] = 0xFF;
    patch[11] = 0xE0;
    std::memcpy(function, patch, sizeof patch);
    // A false result at this point means that the old protection did not come back; the patch
    // itself is already in place.
    return vornic::platform::restore_code_protection(function, 16, previous);
}

// Puts back the bytes that stood there before write_jump_patch(). The array reference makes the
// compiler insist on exactly 16 of them.
bool undo_jump_patch(void* function, const uint8_t (&kept)[16]) {
    vornic::platform::CodeProtection previous = 0;
    if (!vornic::platform::unprotect_code(function, 16, previous)) return false;
    std::memcpy(function, kept, 16);
    return vornic::platform::restore_code_protection(function, 16, previous);
}

}  // namespace kalvo::mods
