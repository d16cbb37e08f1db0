/*
 * Keeps the options menu's state and turns commands into changes of the host settings.
 * menu_command is the entry point: it moves the selection itself and passes left, right and ok on
 * a setting to change_menu_item. That steps the record through step_setting and notes the item's
 * key, and close_menu hands the noted keys to save_changed_settings.
 */
#include "menu/menu.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "settings/settings.h"

namespace fh::menu {

namespace {

struct MenuItem {
    const char* label;
    const char* key;  // null: no setting
};

// An item's number is its index here. step_setting, menu_value_text, resume_item and quit_item use
// the same numbers, so a change of order must be made in all of them.
constexpr MenuItem items[menu_item_count] = {
    {"Resume", nullptr},
    {"Volume", "volume"},
    {"Window mode", "fullscreen"},
    {"Picture shape", "aspect"},
    {"Render resolution", "resolution"},
    {"Anti-aliasing", "msaa"},
    {"Frame rate", "framerate"},
    {"Gamepad sticks", "sticks"},
    {"Look up and down", "invert_look"},
    {"Quit game", nullptr},
};

constexpr int32_t volume_step = 5;
constexpr const char* resolutions[] = {"auto", "1x", "2x"};
constexpr int32_t msaa_values[] = {0, 2, 4, 8};

// Atomic because menu_is_open reads it without menu_mutex.
std::atomic<bool> g_menu_open{false};
int32_t g_selection = 0;                    // under menu_mutex
std::vector<std::string> g_changed_keys;    // under menu_mutex

// An unknown value counts as "auto", so a step always lands on a listed one.
int32_t resolution_index(const std::string& value) {
    if (value == "1x") return 1;
    if (value == "2x") return 2;
    return 0;
}

int32_t msaa_index(int32_t value) {
    switch (value) {
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        default: return 0;
    }
}

// Any value other than `on` becomes `on`, an unknown one included.
void toggle_text(std::string& value, const char* on, const char* off) { value = value == on ? off : on; }

// The rule of each item on the record; false when the record did not change.
bool step_setting(HostSettings& s, int32_t item, int32_t step) {
    switch (item) {
        case 1: {
            // 98 steps up to 100, not 103; the next step up leaves 100 and reports no change, so
            // no key is noted.
            const int32_t volume = std::clamp(s.volume + volume_step * step, 0, 100);
            if (volume == s.volume) return false;
            s.volume = volume;
            return true;
        }
        case 2: s.fullscreen = !s.fullscreen; return true;
        case 3: toggle_text(s.aspect, "expand", "original"); return true;
        // The + 3 keeps the dividend from going negative: "auto" stepped by -1 is (0 - 1 + 3) % 3
        // = 2, "2x".
        case 4: s.resolution = resolutions[(resolution_index(s.resolution) + step + 3) % 3]; return true;
        // The mask wraps both ways, -1 & 3 being 3, and works only while the table has four
        // values.
        case 5: s.msaa = msaa_values[(msaa_index(s.msaa) + step) & 3]; return true;
        case 6: toggle_text(s.framerate, "display", "original"); return true;
        case 7: toggle_text(s.sticks, "n64", "twin"); return true;
        case 8: s.invert_look = !s.invert_look; return true;
        default: return false;
    }
}

}  // namespace

std::mutex& menu_mutex() {
    static std::mutex mutex;
    return mutex;
}

void install_menu() { set_menu_hooks({menu_is_open, menu_command}); }

bool menu_is_open() { return g_menu_open.load(); }

int32_t menu_selection() { return g_selection; }

const std::vector<std::string>& changed_setting_keys() { return g_changed_keys; }

const char* menu_item_label(int32_t item) {
    return item >= 0 && item < menu_item_count ? items[item].label : "";
}

std::string menu_value_text(int32_t item) {
    const HostSettings& s = get_settings();
    switch (item) {
        case 1: return std::to_string(s.volume);
        case 2: return s.fullscreen ? "Fullscreen" : "Window";
        case 3: return s.aspect == "expand" ? "Widescreen" : "Original 4:3";
        case 4: return s.resolution == "1x" ? "1x" : s.resolution == "2x" ? "2x" : "Match window";
        case 5: return s.msaa == 0 ? "Off" : std::to_string(s.msaa) + "x";
        case 6: return s.framerate == "display" ? "Match display" : "Original 30";
        case 7: return s.sticks == "n64" ? "N64 layout" : "Twin stick";
        case 8: return s.invert_look ? "Up looks up" : "Original";
        default: return "";
    }
}

bool change_menu_item(int32_t item, int32_t step) {
    if (item < 0 || item >= menu_item_count || items[item].key == nullptr) return false;
    {
        std::lock_guard lock(settings_mutex());
        if (!step_setting(get_settings(), item, step)) return false;
    }
    // The key stays noted even when a later step brings the setting back to its old value.
    const std::string key = items[item].key;
    if (std::find(g_changed_keys.begin(), g_changed_keys.end(), key) == g_changed_keys.end()) {
        g_changed_keys.push_back(key);
    }
    return true;
}

void close_menu() {
    // Cleared before the save, so the menu is closed even when saving fails.
    g_menu_open.store(false);
    if (g_changed_keys.empty()) return;
    std::string message;
    if (!save_changed_settings(g_changed_keys, message)) {
        // Kept, so the next close tries again and the user's changes are not lost.
        std::fprintf(stderr, "[fh] %s\n", message.c_str());
        return;
    }
    g_changed_keys.clear();
}

MenuAnswer menu_command(MenuCommand command) {
    // Held through the whole command, the save included. The mutex is not recursive, so
    // change_menu_item and close_menu must not lock it themselves.
    std::lock_guard lock(menu_mutex());
    // While the menu is closed only toggle has an effect. Opening leaves g_changed_keys alone,
    // since a failed save may have left keys there.
    if (!g_menu_open.load()) {
        if (command == MenuCommand::toggle) {
            g_selection = resume_item;
            g_menu_open.store(true);
        }
        return MenuAnswer::nothing;
    }
    const auto changed = [](bool yes) { return yes ? MenuAnswer::value_changed : MenuAnswer::nothing; };
    switch (command) {
        case MenuCommand::toggle:
        case MenuCommand::back: close_menu(); return MenuAnswer::nothing;
        // The selection wraps: up from item 0 goes to item 9, and down from 9 to 0.
        case MenuCommand::up: g_selection = g_selection == 0 ? menu_item_count - 1 : g_selection - 1; break;
        case MenuCommand::down: g_selection = g_selection == menu_item_count - 1 ? 0 : g_selection + 1; break;
        case MenuCommand::left: return changed(change_menu_item(g_selection, -1));
        case MenuCommand::right: return changed(change_menu_item(g_selection, +1));
        case MenuCommand::ok:
            if (g_selection == quit_item) {
                // Closing first saves the changes before the caller is told to quit.
                close_menu();
                return MenuAnswer::quit_game;
            }
            if (g_selection == resume_item) {
                close_menu();
                return MenuAnswer::nothing;
            }
            return changed(change_menu_item(g_selection, +1));
        default: break;
    }
    return MenuAnswer::nothing;
}

}  // namespace fh::menu
