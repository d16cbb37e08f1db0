/*
 * Holds the settings record and converts it in both directions: text lines are trimmed, lowered,
 * checked and stored, and the stored values become shared atomics or the renderer's numbered
 * configuration. A refused line leaves the record unchanged and produces a message, to which
 * setting_hint can add the accepted values. Storing a setting does not publish it:
 * derive_setting_values or apply_settings has to run afterwards.
 */
#include "settings/settings.h"

#include <array>
#include <cctype>
#include <cstdlib>

#include "host_state.h"
#include "renderer_context/renderer_context.h"

namespace fh {

namespace {

HostSettings g_settings;
std::mutex g_settings_mutex;

bool one_of(const std::string& value, std::initializer_list<std::string_view> allowed) {
    for (std::string_view a : allowed) {
        if (value == a) return true;
    }
    return false;
}

// A decimal integer with an optional sign and nothing after it, no larger than
// 100 when taken as unsigned (so every negative but -0 is refused).
bool parse_volume(const std::string& value, int32_t& out) {
    size_t i = 0;
    bool negative = false;
    // Steps past one sign and remembers only a minus; an empty text or a lone sign fails the next
    // test.
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    if (i == value.size()) return false;
    uint64_t number = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') return false;
        number = number * 10 + static_cast<uint64_t>(value[i] - '0');
        // Checking after each digit keeps number at 1009 or less before the refusal, so a long
        // digit string cannot overflow. Leading zeros are fine: "007" gives 7.
        if (number > 100) return false;
    }
    if (negative && number != 0) return false;
    out = static_cast<int32_t>(number);
    return true;
}

// Leaves out untouched when the text is refused, so the caller may pass the record's field
// directly.
bool parse_flag(const std::string& value, bool& out) {
    if (!one_of(value, {"yes", "no", "true", "false", "1", "0"})) return false;
    out = value == "yes" || value == "true" || value == "1";
    return true;
}

// The values here equal the defaults of HostSettings, and the keys are those apply_setting_line
// knows; a change to either belongs here too.
constexpr std::string_view kTemplate =
    "# Fernhollow: Rozazuded settings. Lines are \"key = value\". '#' starts a comment.\n"
    "# Any of these can also be given on the command line: --set key=value\n"
    "\n"
    "# Sound volume, 0 to 100.\n"
    "volume = 100\n"
    "\n"
    "# Start in fullscreen: yes or no.\n"
    "fullscreen = no\n"
    "\n"
    "# Anti-aliasing samples: 0, 2, 4 or 8.\n"
    "msaa = 2\n"
    "\n"
    "# Render resolution: auto (match the window), 1x or 2x the original.\n"
    "resolution = auto\n"
    "\n"
    "# Picture shape: original (4:3) or expand (fill a wide window; the HUD stays in the centre).\n"
    "aspect = original\n"
    "\n"
    "# Frame rate: original (30) or display (interpolate up to the monitor rate; experimental).\n"
    "framerate = original\n"
    "\n"
    "# Gamepad sticks: twin (left stick moves, right stick aims) or n64 (left stick is the analog stick).\n"
    "sticks = twin\n"
    "\n"
    "# Invert looking up and down: no (N64 original: push up to look down) or yes (push up to look up). "
    "Menus are not affected.\n"
    "invert_look = no\n"
    "\n"
    "# Graphics API: auto, d3d12 or vulkan.\n"
    "api = auto\n";

}  // namespace

// The result points into the caller's text and must not outlive it. Text made only of blanks gives
// an empty view.
std::string_view trim_setting_text(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    // last is the index of the final kept character, hence the + 1: " 80 " has first 1 and last 2,
    // giving length 2.
    return text.substr(first, last - first + 1);
}

std::string trim_lower(std::string_view text) {
    std::string out(trim_setting_text(text));
    // The cast to unsigned char is required: std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold for non-ASCII bytes.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

HostSettings& get_settings() { return g_settings; }

std::mutex& settings_mutex() { return g_settings_mutex; }

std::string_view default_settings_template() { return kTemplate; }

std::string setting_hint(std::string_view text) {
    const size_t equals = text.find('=');
    if (text.empty() || equals == std::string_view::npos) {
        return "A setting is given as key=value, for example --set volume=80.";
    }
    const std::string key = trim_lower(text.substr(0, equals));
    // The values as apply_setting_line takes them (letter case aside).
    struct Values {
        std::string_view key;
        std::string_view values;
    };
    // Kept by hand beside the checks in apply_setting_line; a new key or value has to be entered
    // in both.
    static constexpr Values kValues[] = {
        {"volume", "a whole number from 0 to 100"}, {"fullscreen", "yes or no"}, {"msaa", "0, 2, 4 or 8"},
        {"resolution", "auto, 1x or 2x"},           {"aspect", "original or expand"},
        {"framerate", "original or display"},       {"sticks", "twin or n64"},
        {"invert_look", "yes or no"},               {"api", "auto, d3d12 or vulkan"},
    };
    std::string known;
    // The list of keys is built while searching and is used only when no key matches.
    for (const Values& v : kValues) {
        if (key == v.key) return key + " takes " + std::string(v.values) + ".";
        known += known.empty() ? "" : ", ";
        known += v.key;
    }
    return "The settings are " + known + ".";
}

// Splits at the first '=', so any further one belongs to the value. "Volume = 80" becomes key
// "volume" and value "80".
bool apply_setting_line(std::string_view text, std::string& message) {
    const size_t equals = text.find('=');
    if (text.empty() || equals == std::string_view::npos) {
        message = "Setting needs the form key=value: " + std::string(text);
        return false;
    }
    const std::string key = trim_lower(text.substr(0, equals));
    const std::string value = trim_lower(text.substr(equals + 1));

    // Taken here for the check and the store together. The mutex is not recursive, so a caller
    // must not already hold it.
    std::lock_guard lock(g_settings_mutex);
    HostSettings& s = g_settings;
    bool ok = false;
    if (key == "volume") {
        ok = parse_volume(value, s.volume);
    } else if (key == "fullscreen") {
        ok = parse_flag(value, s.fullscreen);
    } else if (key == "invert_look") {
        ok = parse_flag(value, s.invert_look);
    } else if (key == "msaa") {
        ok = one_of(value, {"0", "2", "4", "8"});
        // atoi sees only the four texts accepted above, so it needs no error handling.
        if (ok) s.msaa = std::atoi(value.c_str());
    } else {
        struct TextKey {
            std::string_view key;
            std::string* field;
            std::array<std::string_view, 3> allowed;  // empty entries are unused
        };
        // Each row ties a key to the field it fills. Rows with two choices leave the third array
        // entry empty.
        const TextKey text_keys[] = {
            {"resolution", &s.resolution, {"auto", "1x", "2x"}},
            {"aspect", &s.aspect, {"original", "expand"}},
            {"framerate", &s.framerate, {"original", "display"}},
            {"sticks", &s.sticks, {"twin", "n64"}},
            {"api", &s.api, {"auto", "d3d12", "vulkan"}},
        };
        const TextKey* found = nullptr;
        for (const TextKey& t : text_keys) {
            if (key == t.key) found = &t;
        }
        if (found == nullptr) {
            message = "Unknown setting: " + key;
            return false;
        }
        for (std::string_view a : found->allowed) {
            // Skipping empty entries keeps "aspect=" from matching the unused third slot and
            // storing an empty text.
            if (!a.empty() && value == a) ok = true;
        }
        if (ok) *found->field = value;
    }
    if (!ok) {
        message = "Bad value for setting \"" + key + "\": " + value;
        return false;
    }
    return true;
}

// Reads the record without the lock, so it belongs on the main thread, the record's only writer.
// The atomics are stored one by one; another thread may briefly see a mix of old and new values.
void derive_setting_values() {
    const HostSettings& s = g_settings;
    // Percent to a factor: 80 gives 0.8.
    volume_scale.store(static_cast<float>(s.volume / 100.0));
    sticks_n64.store(s.sticks == "n64");
    invert_look_flag.store(s.invert_look);
    fullscreen_flag.store(s.fullscreen);
}

// The window state comes from the argument, not from the record's fullscreen field. Reads the
// record unlocked, like derive_setting_values.
vornic::renderer::GraphicsConfig make_graphics_config(bool fullscreen) {
    const HostSettings& s = g_settings;
    vornic::renderer::GraphicsConfig c;
    c.developer_mode = std::getenv("FH_VESMER_DEV") != nullptr;
    // These are the modes copy_config_to_renderer switches on: 0 is 1x, 1 is 2x, and 2 reaches its
    // default case, which follows the window.
    c.resolution_mode = s.resolution == "1x" ? 0 : s.resolution == "2x" ? 1 : 2;
    c.window_mode = fullscreen ? 1 : 0;
    // "expand" sets two fields: this one selects Expand for the renderer's extended aspect, while
    // aspect_mode below is cast to its main aspect ratio.
    c.wide_aspect_mode = s.aspect == "expand" ? 2 : 0;
    c.graphics_api = s.api == "vulkan" ? 2 : s.api == "d3d12" ? 1 : 0;
    c.aspect_mode = s.aspect == "expand" ? 1 : 0;
    // Sample counts become consecutive codes: 2, 4 and 8 give 1, 2 and 3, and anything else gives
    // 0.
    c.msaa_mode = s.msaa == 2 ? 1 : s.msaa == 4 ? 2 : s.msaa == 8 ? 3 : 0;
    c.refresh_rate_mode = s.framerate == "display" ? 1 : 0;
    c.color_format_mode = 0;
    c.manual_refresh_rate = 60;
    c.downsample_factor = 1;
    return c;
}

}  // namespace fh
