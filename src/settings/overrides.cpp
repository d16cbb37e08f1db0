/*
 * Adds environment settings to the override list, applies the list in order so that a later text
 * for the same key wins, and handles the launcher's full-screen default.
 */
#include <cstdlib>
#include <cstring>

#include "settings/settings.h"

namespace fh {

void append_environment_overrides(std::vector<std::string>& overrides) {
    if (const char* volume = std::getenv("FH_VOLUME")) overrides.push_back(std::string("volume=") + volume);
    if (const char* sticks = std::getenv("FH_STICKS")) overrides.push_back(std::string("sticks=") + sticks);
}

bool apply_overrides(const std::vector<std::string>& overrides, std::string& message, std::string* failed_text) {
    for (const std::string& text : overrides) {
        if (apply_setting_line(text, message)) continue;
        // Overrides before the failing one stay applied; those after it are not tried.
        if (failed_text != nullptr) *failed_text = text;
        return false;
    }
    return true;
}

void apply_launcher_mode(const std::vector<std::string>& overrides) {
    for (const std::string& text : overrides) {
        // Even "fullscreen=no" stops the launcher mode from having a say.
        if (text.starts_with("fullscreen")) return;
    }
    const char* mode = std::getenv("KALVOLAUNCHER_MODE");
    if (mode != nullptr && std::strcmp(mode, "bigpicture") == 0) {
        std::lock_guard lock(settings_mutex());
        get_settings().fullscreen = true;
    }
}

}  // namespace fh
