// The mod registry: the one object that holds the mod system's state (the games
// mods may name, the opened mods, the user's mod order, which mods are enabled,
// block rules, the latest game mode). The runtime core owns exactly one and calls
// it only through the access layer of kalvo/mod_access.h, which holds the
// mod-context mutex; the registry's queries take no lock of their own.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "N64Kalvo/context.h"
#include "kalvo/mods/config.h"
#include "kalvo/version.h"

struct kalvo_context;

namespace kalvo {
struct GameRegistration;
}

namespace kalvo::mods {

// ---- status codes (mods/status.cpp) ----------------------------------------------------
// Opening a mod; the text of each value is mod_open_status_text's.
enum class ModOpenStatus : int32_t {
    good = 0,
    mod_does_not_exist = 1,
    not_file_or_folder = 2,
    file_error = 3,
    invalid_zip = 4,
    no_manifest = 5,
    failed_to_parse_manifest = 6,
    invalid_manifest_schema = 7,
    incorrect_manifest_field_type = 8,
    missing_config_schema_field = 9,
    incorrect_config_schema_type = 10,
    invalid_config_schema_default = 11,
    invalid_version_string = 12,
    invalid_minimum_version_string = 13,
    invalid_dependency_string = 14,
    missing_manifest_field = 15,
    duplicate_mod = 16,
    wrong_game = 17,
    invalid_disable_option_dependency = 18,
    invalid_hidden_option_dependency = 19,
    duplicate_enum_strings = 20,
};
enum class ModLoadStatus : int32_t {
    good = 0,
    invalid_game = 1,
    requires_newer_version = 2,
    missing_dependency = 3,
    wrong_dependency_version = 4,
    failed_to_load_code = 5,
    rom_patch_conflict = 6,
    invalid_rom_patch = 7,
};
// The detail of a failed code load.
enum class CodeLoadStatus : int32_t {
    good = 0,
    internal_error = 1,
    has_symbols_but_not_binary = 2,
    has_binary_but_not_symbols = 3,
    failed_to_parse_symbols = 4,
    missing_dependency_in_manifest = 5,
    failed_to_load_offline_library = 6,
    failed_to_load_library = 7,
    failed_to_find_native_export = 8,
    failed_to_translate = 9,
    invalid_reference_symbol = 10,
    invalid_import = 11,
    invalid_callback_event = 12,
    invalid_function_replacement = 13,
    hooks_unavailable = 14,
    invalid_hook = 15,
    cannot_be_hooked = 16,
    failed_to_find_replacement = 17,
    base_patch_conflict = 18,
    mod_conflict = 19,
    duplicate_export = 20,
    offline_mod_hooked = 21,
    no_specified_api_version = 22,
    unsupported_api_version = 23,
};
std::string mod_open_status_text(ModOpenStatus status);
std::string mod_load_status_text(ModLoadStatus status);
// Defined for the values listed above only.
std::string code_load_status_text(CodeLoadStatus status);

// ---- records -------------------------------------------------------------------------
struct ModDependency {
    std::string mod_id;
    ProjectVersion version;  // the lowest version required
    bool optional = false;
};

struct NativeLibraryManifest {
    std::string name;  // the library's file name without ".dll"
    std::vector<std::string> functions;
};

// Access to the files of one mod, packed or loose. Names are exact (letter case
// and folder parts count) and relative to the mod's root.
class ModFileHandle {
public:
    // Absent: no such regular file. Unreadable: present, but it could not be read
    // whole or it is larger than the cap for its name.
    enum class Entry : uint8_t { found, absent, unreadable };
    virtual ~ModFileHandle() = default;
    virtual std::vector<uint8_t> load_entry(const std::string& file_name, bool& found) {
        return load_entry_checked(file_name, found);
    }
    virtual bool has_entry(const std::string& file_name) = 0;
    // Gives back a file the handle kept open while the mod was being opened; later
    // accesses open it for themselves.
    virtual void close_file() {}
    // load_entry with the reason for an entry that was not found.
    std::vector<uint8_t> load_entry_checked(const std::string& file_name, bool& found, Entry* state = nullptr);

protected:
    virtual Entry read_entry(const std::string& file_name, size_t cap, std::vector<uint8_t>& bytes) = 0;
};

// What opening a mod reads from its manifest.
struct ModDescriptor {
    std::filesystem::path mod_path;  // empty for a mod opened from memory
    std::vector<std::string> game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    std::vector<ModDependency> dependencies;
    std::unordered_map<std::string, size_t> dependencies_by_id;  // mod id -> position in dependencies
    ProjectVersion minimum_kalvo_version;
    ProjectVersion version;
    bool enabled_by_default = false;  // the manifest's default is true
    bool custom_gamemode = false;
    std::vector<NativeLibraryManifest> native_libraries;  // by name, in ascending byte order
    std::unique_ptr<ModFileHandle> file_handle;
};

// What the registry hands out about one mod.
struct ModSummary {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    ProjectVersion version;
    std::vector<std::string> authors;
    std::vector<ModDependency> dependencies;
    bool allows_runtime_toggle = false;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

// ---- code handles (mods/code_handles.cpp) -----------------------------------------------
// The translated-function signature: (console memory base, CPU context).
using ModFunction = void (*)(uint8_t* rdram, kalvo_context* ctx);

// What a mod's code reaches of the runtime.
struct ModRuntimeLinks {
    uint32_t base_event_index = 0;
    void (*kalvo_trigger_event)(uint8_t* rdram, kalvo_context* ctx, uint32_t event_index) = nullptr;
    ModFunction (*get_function)(uint32_t address) = nullptr;
    void (*cop0_status_write)(kalvo_context* ctx, uint64_t value) = nullptr;
    uint64_t (*cop0_status_read)(kalvo_context* ctx) = nullptr;
    void (*switch_error)(const char* function, uint32_t jr_vram, uint32_t table_vram) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    const uint32_t* reference_section_addresses = nullptr;
};

// A mod's code made callable from the host, by a prebuilt library or by live
// translation; the loader, linking and hooks use it without knowing which.
class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool is_ready() const = 0;
    // -1 when a library declares none.
    virtual int32_t api_version() const = 0;
    virtual void bind_import(size_t import_index, ModFunction function) = 0;
    // Binds the mod's direct calls into game code: good, or
    // invalid_reference_symbol with the missing target as detail.
    virtual CodeLoadStatus link_base_references(const N64Kalvo::TranslationContext& context,
                                                std::string& detail) = 0;
    virtual uint32_t event_base() const = 0;
    virtual void place_section(size_t section_index, uint32_t address) = 0;
    virtual ModFunction function_at(size_t function_index) const = 0;
};

// A loaded shared library; destroying it unloads the library.
class NativeLibrary {
public:
    explicit NativeLibrary(const std::filesystem::path& path);
    ~NativeLibrary();
    NativeLibrary(const NativeLibrary&) = delete;
    NativeLibrary& operator=(const NativeLibrary&) = delete;
    bool loaded() const { return m_module != nullptr; }
    // The library's exported u32 `kalvo_api_version`, -1 without one.
    int32_t api_version() const { return m_api_version; }
    // Null when absent.
    void* symbol(const char* name) const;

private:
    void* m_module = nullptr;
    int32_t m_api_version = -1;
};

class ModRegistry;
class ConfigActionQueue;
class QuietWait;

struct ModRecord {
    ModDescriptor descriptor;
    config::Config config;
    N64Kalvo::TranslationContext context;  // the mod's code once it is loaded
    std::vector<uint32_t> section_load_addresses;
    std::vector<uint64_t> content_kinds_present;
    std::vector<uint8_t> thumbnail;  // one handed to add_mod_record; else read from the files when shown
    std::vector<uint64_t> game_indices;  // of the registered games named by game_ids
    bool allows_runtime_toggle = true;
    // Loading state: the code handle, the name tables of the mod's exports and
    // events, the functions of its native libraries and those libraries.
    std::unique_ptr<ModCodeHandle> code_handle;
    std::unordered_map<std::string, size_t> export_map;  // name -> function index
    std::unordered_map<std::string, size_t> event_map;   // name -> the mod's own event number
    std::unordered_map<std::string, ModFunction> native_functions;
    std::vector<std::unique_ptr<NativeLibrary>> native_libraries;
    uint32_t base_event_index = 0;

    ModSummary summary() const;
    void build_export_map();
    void build_event_map();
    // The code's exported function of that name first, then a native library's.
    bool find_export(const std::string& name, ModFunction& function) const;
    // The event's global index.
    bool find_event(const std::string& name, uint32_t& global_index) const;
    size_t event_count() const { return context.eventSymbols.size(); }
    size_t export_count() const { return context.exportedFunctions.size(); }
};

// 0 gives good; -1 no_specified_api_version; anything else
// unsupported_api_version with the value as detail.
CodeLoadStatus check_library_api_version(int32_t api_version, std::string& detail);
// Loads one native library a mod's manifest lists ("name.so" beside the mod)
// and enters its functions into the record's native-function table.
CodeLoadStatus load_native_library(ModRecord& record, const NativeLibraryManifest& library, std::string& detail);
// The library file `file_name` in `folder`, only when it still lies in the
// folder once links are followed; empty otherwise.
std::filesystem::path library_path_inside(const std::filesystem::path& folder, const std::string& file_name);

struct ModContentKind {
    std::string file_name;  // its presence at a mod's root marks the content
    bool allows_runtime_toggle = false;
    std::function<void(ModRegistry&, ModRecord&)> on_enabled;
    std::function<void(ModRegistry&, ModRecord&)> on_disabled;
    std::function<void(ModRegistry&)> on_reordered;
};

struct ModContainerKind {
    std::vector<uint64_t> allowed_content_kinds;  // empty: every registered kind
    bool manifest_required = true;
};

struct ModBlockRule {
    int32_t reason = 0;             // 0 no block; see block_reason_text
    ProjectVersion blocked_up_to;   // -1.-1.-1 without suffix blocks every version
};

struct ModOpenFailure {
    std::filesystem::path path;
    ModOpenStatus status = ModOpenStatus::good;
    std::string detail;
};

struct ModLoadErrorDetails {
    std::string mod_id;
    ModLoadStatus status = ModLoadStatus::good;
    std::string detail;
};

// A game function that a mod replaced: its first 16 bytes before the jump was
// written over them, and the replacing mod.
struct PatchedFunction {
    uint8_t kept_bytes[16] = {};
    std::string mod_id;
};

struct HookSlotKey {
    uint32_t section_rom = 0;
    uint32_t function_address = 0;
    bool at_return = false;
    auto operator<=>(const HookSlotKey&) const = default;
};

// A hooked game function still to be regenerated.
struct HookEntry {
    uint32_t section_rom = 0;
    uint32_t function_address = 0;
    bool at_return = false;
    size_t slot = 0;
};

// An imported function of a mod: the dependency it comes from and its name.
struct ModImport {
    std::string dependency_id;
    std::string function_name;
};

// ---- the registry (mods/mod_registry.cpp) ------------------------------------------------
class ModRegistry {
public:
    // `quiet_wait` decides when the config-saving thread's quiet period has
    // passed (one second of real time when none is given).
    explicit ModRegistry(std::shared_ptr<QuietWait> quiet_wait = nullptr);
    // Ends the config-saving thread; changes it has not written yet are dropped
    // unless flush_config_saves ran after them.
    ~ModRegistry();
    ModRegistry(const ModRegistry&) = delete;
    ModRegistry& operator=(const ModRegistry&) = delete;

    // Set-up and registration.
    uint64_t add_content_kind(ModContentKind kind);
    // False for a content-kind index out of range, a dot in the extension, or an
    // extension already registered.
    bool add_container_kind(const std::string& extension, std::vector<uint64_t> allowed_content_kinds,
                            bool manifest_required);
    // Records that mods may name this game; a known id keeps its index.
    void add_game_registration(const std::string& mod_game_id);
    // The game's index, or -1 when the id is not registered.
    int64_t game_index(const std::string& mod_game_id) const;
    // Registers a mod to open from a zip image in memory after the folder scan;
    // the memory stays the caller's and must outlive the registry's use of it.
    void add_embedded_mod(const std::string& name, const uint8_t* image, uint64_t size);
    void set_mods_list_path(const std::filesystem::path& path);
    void set_mod_config_folder(const std::filesystem::path& path);
    std::filesystem::path mods_list_path() const;
    std::filesystem::path mod_config_folder() const;
    const std::vector<ModContentKind>& content_kinds() const { return m_content_kinds; }
    uint64_t code_content_kind() const { return m_code_content_kind; }
    uint64_t patch_content_kind() const { return m_patch_content_kind; }

    // Opening and order. The scan closes every opened mod first.
    std::vector<ModOpenFailure> scan_mod_folder(const std::filesystem::path& mods_folder);
    // Appends an opened mod (game indices are derived from its game ids) under
    // the registry's own mutex.
    void add_mod_record(ModDescriptor descriptor, config::Config config, std::vector<uint64_t> content_kinds_present,
                        std::vector<uint8_t> thumbnail);
    void close_all_mods();
    // Shapes the order and the enabled sets from the saved mod list.
    void apply_saved_mod_list();
    void set_mod_order(const std::string& mod_game_id, const std::string& mod_id, uint64_t position);
    void rebuild_order_positions();

    // Enabling and blocking.
    void set_mod_enabled(const std::string& mod_id, bool enabled, bool save);
    bool enabled_by_user(const std::string& mod_id) const;
    bool enabled_by_dependency(const std::string& mod_id) const;
    void add_block_rule(const std::string& mod_id, int32_t reason, const ProjectVersion& version);
    bool is_blocked_version(const std::string& mod_id, const ProjectVersion& version) const;
    int32_t block_reason(const std::string& mod_id) const;
    ProjectVersion block_rule_for(const std::string& mod_id) const;

    // Loading: places the enabled mods of the game and mode from `code_base`
    // upward; an empty result is success.
    std::vector<ModLoadErrorDetails> load_enabled_mods(const GameRegistration& game, const std::string& game_mode,
                                                       uint8_t* rdram, uint32_t code_base, uint32_t& bytes_used);
    // Runs the content handlers of a mod being loaded: 2 (detail: the version)
    // when it needs a newer program, else 0.
    ModLoadStatus activate_mod_content(ModRecord& record, std::string& detail);
    // Undoes a load: replaced and redirected functions get their bytes back, the
    // ROM image its unpatched bytes, the function lookup the entries it had, the
    // tables are emptied.
    void unload_mods();
    bool mods_loaded() const { return m_loaded_game != -1 || !m_patched_functions.empty(); }
    void check_dependency_versions(ModRecord& record, std::vector<std::pair<ModLoadStatus, std::string>>& failures);
    CodeLoadStatus place_mod_code(uint8_t* rdram, const std::unordered_map<uint32_t, uint16_t>& sections,
                                  ModRecord& record, uint32_t load_address, bool hooks_available, uint32_t& bytes_used);
    CodeLoadStatus create_code_handle(ModRecord& record, uint32_t base_event_index, std::string& detail);
    // `base_patched` holds the compiled game functions the base patches replace.
    CodeLoadStatus resolve_mod_links(ModRecord& record, uint64_t mod_index,
                                     const std::unordered_map<void*, std::pair<uint16_t, uint64_t>>& base_patched,
                                     std::string& detail);
    std::vector<ModLoadErrorDetails> install_hooks(std::vector<HookEntry> entries,
                                                   const std::unordered_map<void*, std::pair<uint16_t, uint64_t>>& base_patched,
                                                   std::span<const uint8_t> code_image);
    uint32_t event_count() const { return m_event_count; }
    const std::map<void*, PatchedFunction>& patched_functions() const { return m_patched_functions; }
    const std::map<HookSlotKey, size_t>& hook_slot_map() const { return m_hook_slot_map; }
    // 0 met, 1 not a declared dependency of the caller, 2 not loaded, 3 loaded
    // with a lower version than required.
    int32_t dependency_status(uint64_t mod_index, const std::string& mod_id) const;

    // Queries. Indices must be those of opened mods; unknown ids give empty values.
    size_t mod_count() const { return m_records.size(); }
    std::string display_name_at(uint64_t index) const;
    std::string mod_id_at(uint64_t index) const;
    std::filesystem::path file_path_at(uint64_t index) const;
    ProjectVersion version_at(uint64_t index) const;
    int64_t order_at(uint64_t index) const;
    ModImport describe_import(uint64_t mod_index, uint64_t import_index) const;
    std::filesystem::path file_path_for_id(const std::string& mod_id) const;
    int64_t order_of(const std::string& mod_id) const;
    // Record index at a position of the load order; -1 beyond its end.
    int64_t load_order_entry(uint64_t position) const;
    std::string mod_id_for_file(const std::filesystem::path& file_name) const;
    std::optional<ModSummary> game_mode_info(const std::string& mod_id) const;
    std::vector<ModSummary> mod_details_for_game(const std::string& mod_game_id) const;
    uint64_t game_mode_count(const std::string& mod_game_id, bool include_disabled) const;
    const config::ConfigSchema& config_schema_of(const std::string& mod_id) const;
    const config::Config* config_of(const std::string& mod_id) const;
    // Read when asked (a few are kept, kThumbnailCacheCap bytes in all); empty when unknown.
    std::vector<uint8_t> thumbnail_of(const std::string& mod_id) const;
    config::OptionValue config_value_at(uint64_t index, const std::string& option_id) const;
    config::OptionValue config_value(const std::string& mod_id, const std::string& option_id) const;
    void set_config_value_at(uint64_t index, const std::string& option_id, const config::OptionValue& value);
    void set_config_value(const std::string& mod_id, const std::string& option_id, const config::OptionValue& value);
    std::string latest_game_mode() const;
    void set_latest_game_mode(const std::string& mode);
    // Writes at once everything the config-saving thread still holds and ends
    // the thread (the runtime's end calls it before static destruction, whose end
    // of the thread would drop what it holds); the next change starts it again.
    // Not from the config-saving thread itself.
    void flush_config_saves();
    // A 16-byte value kept under a text key for the host; a key keeps its first value.
    void set_keyed_value(const std::string& key, const std::array<uint8_t, 16>& value);
    std::optional<std::array<uint8_t, 16>> keyed_value(const std::string& key) const;

    // An opened mod's record, for the loader that fills its code and tables.
    ModRecord& record_at(uint64_t index) { return m_records[index]; }
    // Loading state that content handlers use.
    std::unordered_map<std::string, uint64_t>& loaded_mods_by_id() { return m_loaded_mods_by_id; }
    std::vector<uint64_t>& code_mods() { return m_code_mods; }

private:
    friend ModOpenStatus open_mod_common(ModRegistry& registry, ModDescriptor& descriptor, std::string& detail,
                                         const std::vector<uint64_t>& allowed_content_kinds, bool manifest_required);
    friend void config_saving_thread(ModRegistry& registry);

    void queue_action_locked(int which, const std::string& mod_id = {});
    bool config_thread_running() const;
    void end_config_thread(bool write_pending);
    const ModRecord* record_for(const std::string& mod_id) const;
    void drop_thumbnails();
    bool belongs_to_game(const ModRecord& record, int64_t game) const;
    // Adds to `into` the required dependencies reachable from the mod, not below
    // ids already there and without blocked versions; `inserted` gets them in
    // the order they entered.
    void enable_dependencies_of(const std::string& mod_id, std::set<std::string>& into,
                                std::vector<std::string>* inserted) const;
    // The on_enabled or on_disabled handler of each content kind an opened mod has.
    void run_content_handlers(const std::string& mod_id, bool enabled);

    std::vector<ModContentKind> m_content_kinds;
    std::map<std::string, ModContainerKind> m_container_kinds;
    std::unordered_map<std::string, uint64_t> m_registered_games;
    std::map<std::string, std::pair<const uint8_t*, uint64_t>> m_embedded_mods;
    std::vector<ModRecord> m_records;
    std::unordered_map<std::string, uint64_t> m_record_by_id;
    std::map<std::filesystem::path, uint64_t> m_record_by_file_name;
    std::vector<uint64_t> m_load_order;
    std::vector<int64_t> m_order_positions;
    mutable std::mutex m_registry_mutex;
    std::set<std::string> m_opened_ids;
    std::set<std::string> m_enabled_ids;
    std::set<std::string> m_dependency_enabled_ids;
    std::unordered_map<std::string, ModBlockRule> m_block_rules;
    std::unordered_map<std::string, uint64_t> m_loaded_mods_by_id;
    std::vector<uint64_t> m_code_mods;
    std::unique_ptr<ConfigActionQueue> m_config_queue;
    std::shared_ptr<QuietWait> m_quiet_wait;
    std::mutex m_config_thread_mutex;  // guards starting and ending m_config_thread
    std::unique_ptr<std::thread> m_config_thread;
    int m_config_thread_process = 0;  // the process that started it
    // mods.json (and its backup) would not parse: copied aside before the first write.
    bool m_mods_list_corrupt = false;
    std::filesystem::path m_mods_list_path;
    std::filesystem::path m_mod_config_folder;
    mutable std::mutex m_config_mutex;
    std::string m_latest_game_mode_id;
    std::unordered_map<std::string, std::array<uint8_t, 16>> m_keyed_values;
    const config::ConfigSchema m_empty_schema;
    // Recently shown thumbnails by mod id, the latest first, and their bytes in all.
    mutable std::mutex m_thumbnail_mutex;
    mutable std::list<std::pair<std::string, std::vector<uint8_t>>> m_thumbnail_cache;
    mutable size_t m_thumbnail_cache_bytes = 0;
    uint64_t m_code_content_kind = 0;
    uint64_t m_patch_content_kind = 0;
    int64_t m_loaded_game = -1;
    uint32_t m_event_count = 0;
    std::map<void*, PatchedFunction> m_patched_functions;
    std::map<HookSlotKey, size_t> m_hook_slot_map;
    std::vector<bool> m_handled_hook_slots;
    std::vector<void*> m_native_thunks;  // thunk code, released on unload
    // Function-lookup entries the load added, each with what the address held
    // before (null: nothing), in the order they were added.
    std::vector<std::pair<uint32_t, ModFunction>> m_added_lookups;
    std::unique_ptr<ModCodeHandle> m_regenerated_game_code;
    std::unique_ptr<ModCodeHandle> m_regenerated_patch_code;
    // Compiled functions sent to regenerated code, with the bytes the jump covered.
    std::vector<std::pair<void*, PatchedFunction>> m_hook_redirections;
    // The ROM image before a mod's patch; restored on unload.
    std::vector<uint8_t> m_unpatched_rom;
    bool m_rom_patched = false;
};

// Ends the process with a message naming the mod, the function and the absent
// optional dependency; `value` is (import index << 32) | mod index.
[[noreturn]] void unmet_dependency_handler(uint8_t* rdram, kalvo_context* ctx, uint64_t value);

// Appends the record index of a mod being loaded to the registry's code mods
// (the handler of the code content kind).
void on_code_content_enabled(ModRegistry& registry, ModRecord& record);
// "major.minor.patch" followed directly by the suffix.
std::string format_project_version(const ProjectVersion& version);

}  // namespace kalvo::mods
