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
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kalvo/mods/config.h"
#include "kalvo/version.h"

namespace kalvo {
struct GameRegistration;
}

namespace kalvo::mods {

// ---- status codes (mods/status.cpp) ----------------------------------------------------
// Opening a mod (values 1 to 20 name the reasons; see mod_open_status_text).
enum class ModOpenStatus : int32_t { good = 0, mod_does_not_exist = 1, duplicate_mod = 16, wrong_game = 17 };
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
std::string mod_open_status_text(ModOpenStatus status);
std::string mod_load_status_text(ModLoadStatus status);

// ---- records -------------------------------------------------------------------------
struct ModDependency {
    std::string mod_id;
    ProjectVersion version;  // the lowest version required
    bool optional = false;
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
    bool enabled_by_default = false;
    bool custom_gamemode = false;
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

class ModRegistry;

struct ModRecord {
    ModDescriptor descriptor;
    config::Config config;
    std::vector<uint64_t> content_kinds_present;
    std::vector<uint8_t> thumbnail;
    std::vector<uint64_t> game_indices;  // of the registered games named by game_ids
    bool allows_runtime_toggle = true;

    ModSummary summary() const;
};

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

// An imported function of a mod: the dependency it comes from and its name.
struct ModImport {
    std::string dependency_id;
    std::string function_name;
};

// ---- the registry (mods/mod_registry.cpp) ------------------------------------------------
class ModRegistry {
public:
    ModRegistry();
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
    void set_mods_list_path(const std::filesystem::path& path);
    void set_mod_config_folder(const std::filesystem::path& path);
    const std::filesystem::path& mods_list_path() const { return m_mods_list_path; }
    const std::filesystem::path& mod_config_folder() const { return m_mod_config_folder; }

    // Opening and order. The scan closes every opened mod first.
    std::vector<ModOpenFailure> scan_mod_folder(const std::filesystem::path& mods_folder);
    // Appends an opened mod (game indices are derived from its game ids).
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
    const std::vector<uint8_t>& thumbnail_of(const std::string& mod_id) const;
    config::OptionValue config_value_at(uint64_t index, const std::string& option_id) const;
    config::OptionValue config_value(const std::string& mod_id, const std::string& option_id) const;
    void set_config_value_at(uint64_t index, const std::string& option_id, const config::OptionValue& value);
    void set_config_value(const std::string& mod_id, const std::string& option_id, const config::OptionValue& value);
    std::string latest_game_mode() const { return m_latest_game_mode_id; }
    void set_latest_game_mode(const std::string& mode);
    // A 16-byte value kept under a text key for the host; a key keeps its first value.
    void set_keyed_value(const std::string& key, const std::array<uint8_t, 16>& value);
    std::optional<std::array<uint8_t, 16>> keyed_value(const std::string& key) const;

private:
    const ModRecord* record_for(const std::string& mod_id) const;
    bool belongs_to_game(const ModRecord& record, int64_t game) const;
    void enable_dependencies_of(const std::string& mod_id, std::set<std::string>& into) const;

    std::vector<ModContentKind> m_content_kinds;
    std::map<std::string, ModContainerKind> m_container_kinds;
    std::unordered_map<std::string, uint64_t> m_registered_games;
    std::vector<ModRecord> m_records;
    std::unordered_map<std::string, uint64_t> m_record_by_id;
    std::map<std::filesystem::path, uint64_t> m_record_by_file_name;
    std::vector<uint64_t> m_load_order;
    std::vector<int64_t> m_order_positions;
    std::mutex m_registry_mutex;
    std::set<std::string> m_enabled_ids;
    std::set<std::string> m_dependency_enabled_ids;
    std::unordered_map<std::string, ModBlockRule> m_block_rules;
    std::filesystem::path m_mods_list_path;
    std::filesystem::path m_mod_config_folder;
    mutable std::mutex m_config_mutex;
    std::string m_latest_game_mode_id;
    std::unordered_map<std::string, std::array<uint8_t, 16>> m_keyed_values;
    const config::ConfigSchema m_empty_schema;
    const std::vector<uint8_t> m_empty_thumbnail;
    int64_t m_loaded_game = -1;
};

}  // namespace kalvo::mods
