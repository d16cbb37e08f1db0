// The runtime's access to the one mod registry. Every function here takes the
// mod-context mutex, forwards one call to the registry and releases the mutex
// (also when the call throws). The mutex is not recursive: a registry operation
// must never call back into this layer. Lock order: the game-start mutex before
// the mod-context mutex; the registry's own mutexes are taken inside.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kalvo/mods/mod_registry.h"

namespace kalvo {

// The registry and the mutex that guards calls into it. Code that holds the
// mutex for longer than one call (the mod load of a game start) uses these.
mods::ModRegistry& mod_registry();
std::mutex& mod_context_mutex();

// ---- start-up ----------------------------------------------------------------------------
// Data folder / "mods".
std::filesystem::path mods_folder_path();
// Creates data folder / "mods" and data folder / "mod_config" (throws the
// file-system error naming "create_directories" on failure) and tells the
// registry where the mod list and the configurations live.
void set_up_mod_folders();
// Opens the mods of the mods folder, prints each failure on standard output as
// "Error opening mod <path>: <status text> (<detail>)", then applies the saved
// mod list.
void open_mods();
// Writes the mod list and mod options still waiting for a quiet period (the
// runtime's end; no mod-context lock is taken).
void flush_mod_config_saves();
// Lets mods name a game registered with a non-empty mod game id.
void add_mod_game_registration(const std::string& mod_game_id);

// ---- forwards ------------------------------------------------------------------------------
std::string mod_display_name_at(uint64_t index);
std::filesystem::path mod_file_path_at(uint64_t index);
mods::ModImport describe_mod_import(uint64_t mod_index, uint64_t import_index);
int32_t mod_dependency_status(uint64_t mod_index, const std::string& mod_id);
config::OptionValue read_mod_option_value(uint64_t index, const std::string& option_id);
ProjectVersion mod_version_at(uint64_t index);
std::string mod_id_at(uint64_t index);
bool mod_enabled_by_user(const std::string& mod_id);
bool mod_enabled_by_dependency(const std::string& mod_id);
std::optional<mods::ModSummary> mod_details_by_id(const std::string& mod_id);
std::vector<mods::ModSummary> game_mod_details(const std::string& mod_game_id);
void set_latest_game_mode_locked(const std::string& game_mode);
void set_mod_enabled_and_save(const std::string& mod_id, bool enabled);
void close_all_mods_locked();
uint64_t add_mod_content_kind(mods::ModContentKind kind);
bool add_mod_container_kind(const std::string& extension, std::vector<uint64_t> allowed_content_kinds,
                            bool manifest_required);
void add_mod_block_rule(const std::string& mod_id, int32_t reason, const ProjectVersion& version);
bool mod_is_blocked_version(const std::string& mod_id, const ProjectVersion& version);
int32_t mod_block_reason(const std::string& mod_id);
ProjectVersion mod_block_rule(const std::string& mod_id);
config::ConfigSchema mod_config_schema(const std::string& mod_id);
std::optional<config::Config> mod_config_of(const std::string& mod_id);
std::vector<uint8_t> mod_thumbnail(const std::string& mod_id);
void set_mod_option_value_at(uint64_t index, const std::string& option_id, const config::OptionValue& value);
void set_mod_option_value(const std::string& mod_id, const std::string& option_id, const config::OptionValue& value);
config::OptionValue mod_option_value(const std::string& mod_id, const std::string& option_id);
std::string latest_game_mode_locked();
std::string mod_id_for_file_locked(const std::filesystem::path& file_name);
std::filesystem::path mod_path_for_id(const std::string& mod_id);
int64_t mod_order_of(const std::string& mod_id);
int64_t mod_at_order_position(uint64_t position);
uint64_t count_game_mods(const std::string& mod_game_id, bool include_disabled);
void move_mod_in_order(const std::string& mod_game_id, const std::string& mod_id, uint64_t position);
void set_keyed_registry_value(const std::string& key, const std::array<uint8_t, 16>& value);

// The text shown for a block rule's reason code (no registry call, no lock).
std::string block_reason_text(int32_t reason);

}  // namespace kalvo
