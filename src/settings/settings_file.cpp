#include <cstdio>
#include <string_view>

#include "kalvo/safe_file.h"
#include "settings/settings.h"

namespace fh {

namespace {

namespace fs = std::filesystem;

fs::path g_settings_path;

enum class ReadResult { ok, missing, failed };

// A settings file is whole when it is not empty: the writer never leaves an empty
// one, and a line without its final line feed is still the user's own edit.
// Anything longer than this is no settings file.
const kalvo::FileCheck& settings_check() {
    static const kalvo::FileCheck check{size_t{1} << 20, {}};
    return check;
}

// Reads the file's lines, each without its line feed and one trailing carriage
// return. A file that is missing or empty (left so by an interrupted write of an
// older version) gives way to its ".bak" copy. A file that exists but cannot be
// read is `failed`, so callers never mistake it for an absent one.
ReadResult read_lines(const fs::path& path, std::vector<std::string>& lines) {
    lines.clear();
    const kalvo::SafeRead read = kalvo::read_file_with_fallback(path, settings_check());
    if (read.main_unreadable) return ReadResult::failed;
    if (read.source == kalvo::ReadSource::none) return ReadResult::missing;
    if (read.source == kalvo::ReadSource::backup) {
        std::fprintf(stderr, "[fh] %s is missing or empty; reading its backup %s\n", path.c_str(),
                     kalvo::safe_write_backup_path(path).c_str());
    }
    std::string_view rest = read.content;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return ReadResult::ok;
}

// Replaces the file so that a crash, a kill or a full disk never leaves it half
// written: see kalvo/safe_file.h.
bool write_file_safely(const fs::path& path, std::string_view text) {
    return kalvo::write_file_safely(path, text, settings_check());
}

std::string value_text(const std::string& key) {
    const HostSettings& s = get_settings();
    if (key == "volume") return std::to_string(s.volume);
    if (key == "msaa") return std::to_string(s.msaa);
    if (key == "fullscreen") return s.fullscreen ? "yes" : "no";
    if (key == "invert_look") return s.invert_look ? "yes" : "no";
    if (key == "resolution") return s.resolution;
    if (key == "aspect") return s.aspect;
    if (key == "framerate") return s.framerate;
    if (key == "sticks") return s.sticks;
    if (key == "api") return s.api;
    return {};
}

// True when the line sets `key`: its part before any comment holds "=" and the
// text before that "=" names the key.
bool line_sets_key(std::string_view line, const std::string& key) {
    const std::string_view setting = line.substr(0, line.find('#'));
    const size_t equals = setting.find('=');
    return equals != std::string_view::npos && trim_lower(setting.substr(0, equals)) == key;
}

}  // namespace

const fs::path& settings_path() { return g_settings_path; }

bool load_settings(const fs::path& data_folder, std::string& message) {
    g_settings_path = data_folder / "settings.cfg";

    std::vector<std::string> lines;
    switch (read_lines(g_settings_path, lines)) {
        case ReadResult::missing:
            // A first start: leave the documented defaults for the user to edit.
            // A failed write only means the next start tries again.
            write_file_safely(g_settings_path, default_settings_template());
            return true;
        case ReadResult::failed:
            message = "Could not read " + g_settings_path.string() + "; it was left as it is and the defaults apply.";
            return false;
        case ReadResult::ok:
            break;
    }

    bool all_applied = true;
    for (const std::string& line : lines) {
        const std::string_view setting = trim_setting_text(std::string_view(line).substr(0, line.find('#')));
        if (setting.empty()) continue;
        std::string failure;
        if (!apply_setting_line(setting, failure) && all_applied) {
            message = failure + " (in settings.cfg)";
            all_applied = false;
        }
    }
    return all_applied;
}

bool save_changed_settings(const std::vector<std::string>& keys, std::string& message) {
    if (g_settings_path.empty()) {
        message = "Settings were not loaded, so they cannot be saved.";
        return false;
    }
    std::vector<std::string> lines;
    if (read_lines(g_settings_path, lines) == ReadResult::failed) {
        // Writing now would replace the user's file with only the changed keys.
        message = "Could not read " + g_settings_path.string() + ", so the changed settings were not saved.";
        return false;
    }

    for (const std::string& key : keys) {
        const std::string new_line = key + " = " + value_text(key);
        bool matched = false;
        for (std::string& line : lines) {
            if (line_sets_key(line, key)) {
                line = new_line;
                matched = true;
            }
        }
        if (!matched) lines.push_back(new_line);
    }

    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    if (!write_file_safely(g_settings_path, text)) {
        message = "Could not write " + g_settings_path.string();
        return false;
    }
    return true;
}

}  // namespace fh
