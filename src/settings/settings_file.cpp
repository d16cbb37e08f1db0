#include <cctype>
#include <fstream>
#include <system_error>

#include "kalvo/safe_file.h"
#include "settings/settings.h"

namespace fh {

namespace {

namespace fs = std::filesystem;

fs::path g_settings_path;

enum class ReadResult { ok, missing, failed };

// Reads the file's lines, each without its line feed and one trailing carriage
// return. A missing file falls back to its ".bak" copy, which a crash between the
// two steps of a safe write can leave alone. A file that exists but cannot be
// read is `failed`, so callers never mistake it for an absent one.
ReadResult read_lines(const fs::path& path, std::vector<std::string>& lines) {
    lines.clear();
    fs::path source = path;
    std::error_code ec;
    fs::file_status status = fs::status(source, ec);
    if (status.type() == fs::file_type::not_found) {
        source = kalvo::safe_write_backup_path(path);
        status = fs::status(source, ec);
        if (status.type() == fs::file_type::not_found) return ReadResult::missing;
    }
    if (ec || !fs::is_regular_file(status)) return ReadResult::failed;

    std::ifstream in(source, std::ios::binary);
    if (!in) return ReadResult::failed;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (in.bad()) return ReadResult::failed;
    return ReadResult::ok;
}

// Replaces the file so that a crash or a full disk never leaves it half written
// without a whole copy beside it: the text goes to "name.temp" first, and only
// when that is complete does the old file become "name.bak".
bool write_file_safely(const fs::path& path, std::string_view text) {
    std::ofstream out;
    kalvo::begin_safe_write(out, path, std::ios::binary);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        std::error_code ec;
        fs::remove(kalvo::safe_write_temp_path(path), ec);
        return false;
    }
    return kalvo::finish_safe_write(path);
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
