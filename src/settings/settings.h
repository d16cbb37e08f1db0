// The user's choices: one process-wide record, loaded from "settings.cfg" in the
// data folder, overridden from the command line and the environment, changed by
// the options menu and the full-screen key, and written back by rewriting only the
// lines of the keys that changed.
//
// The record is written only on the main thread (start-up, event loop, options
// menu), always under `settings_mutex`; the main thread reads it without the lock.
// The one reader elsewhere, the options menu's drawing on the graphics thread,
// holds the lock. Console threads and the audio path never read the record: they
// read the derived atomics of host_state.h, which `derive_setting_values` and
// `apply_settings` refresh after every change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vornic::renderer {
class GraphicsConfig;
}

namespace fh {

struct HostSettings {
    int32_t volume = 100;            // percent, 0 to 100
    bool fullscreen = false;
    int32_t msaa = 2;                // 0, 2, 4 or 8 samples
    std::string resolution = "auto"; // "auto", "1x", "2x"
    std::string aspect = "original"; // "original", "expand"
    std::string framerate = "original";  // "original", "display"
    std::string sticks = "twin";     // "twin", "n64"
    bool invert_look = false;
    std::string api = "auto";        // "auto", "d3d12", "vulkan"

    bool operator==(const HostSettings&) const = default;
};

// settings.cpp
// The process's record (see above for who may touch it how).
HostSettings& get_settings();
// Guards writes to the record against readers on other threads.
std::mutex& settings_mutex();
// Full path of the settings file once `load_settings` ran; empty before.
const std::filesystem::path& settings_path();
// Applies one "key=value" text (taking `settings_mutex` for the store). On
// failure the record keeps that key's value and `message` says why.
bool apply_setting_line(std::string_view text, std::string& message);
// What to do about a "key=value" text that apply_setting_line refused: the
// values its key takes, the keys there are, or the form.
std::string setting_hint(std::string_view text);
// A settings text without its surrounding blanks (spaces, tabs, line ends), and
// the same lowered, as keys and values are compared.
std::string_view trim_setting_text(std::string_view text);
std::string trim_lower(std::string_view text);
// The text written when there is no settings file yet.
std::string_view default_settings_template();
// Sets `volume_scale`, `sticks_n64`, `invert_look_flag` and `fullscreen_flag` from
// the record. Start-up calls it once after the overrides.
void derive_setting_values();
// The renderer configuration the record asks for, with the given full-screen state.
vornic::renderer::GraphicsConfig make_graphics_config(bool fullscreen);
// After the record changed (the options menu): re-derives the shared values and
// hands the graphics thread a new configuration.
void apply_settings();

// settings_file.cpp
// Reads "settings.cfg" in `data_folder`; creates it from the template when it does
// not exist. False with the first failing line's message, every valid line still
// applied; false too when an existing file cannot be read (it is left untouched).
bool load_settings(const std::filesystem::path& data_folder, std::string& message);
// Rewrites the lines of the given keys with their current values, keeping every
// other line; the file is replaced through a temporary file, the old one kept
// as "settings.cfg.bak".
bool save_changed_settings(const std::vector<std::string>& keys, std::string& message);

// overrides.cpp
// Appends the overrides of FH_VOLUME and FH_STICKS, in that order, after the
// command line's, so the environment wins.
void append_environment_overrides(std::vector<std::string>& overrides);
// Applies the override texts in order; at the first failure returns false with
// its bare message (start-up treats that as fatal) and, when asked, that text.
bool apply_overrides(const std::vector<std::string>& overrides, std::string& message,
                     std::string* failed_text = nullptr);
// The launcher's big-picture mode turns full screen on unless an override names
// the fullscreen key (spelled exactly so, as the launcher writes it).
void apply_launcher_mode(const std::vector<std::string>& overrides);

}  // namespace fh
