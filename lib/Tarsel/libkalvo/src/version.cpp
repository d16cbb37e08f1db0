/*
 * Parses text such as "1.2.3-rc1" into three numbers and a suffix, and separately keeps one shared
 * version that is read and replaced as a whole under a mutex.
 */
#include "kalvo/version.h"

#include <mutex>

namespace kalvo {

namespace {

std::mutex g_version_mutex;
ProjectVersion g_version;

// One run of 1 or more decimal digits at `pos`, at most 65535; advances `pos`
// past it. Leading zeros are allowed ("01" is 1).
bool read_number(std::string_view text, size_t& pos, int32_t& out) {
    const size_t start = pos;
    uint32_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + static_cast<uint32_t>(text[pos] - '0');
        // Checked at each digit, so the next step makes at most 655359 and cannot overflow,
        // however long the run.
        if (value > 65535) return false;
        ++pos;
    }
    if (pos == start) return false;
    out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

// Fills a local first, so `out` is unchanged when parsing fails.
bool parse_project_version(std::string_view text, ProjectVersion& out) {
    ProjectVersion v;
    size_t pos = 0;
    if (!read_number(text, pos, v.major) || pos >= text.size() || text[pos] != '.') return false;
    ++pos;
    if (!read_number(text, pos, v.minor) || pos >= text.size() || text[pos] != '.') return false;
    ++pos;
    if (!read_number(text, pos, v.patch)) return false;
    if (pos < text.size()) {
        if (text[pos] != '-' && text[pos] != '+') return false;
        // The suffix keeps its sign: "1.2.3-rc1" gives "-rc1".
        v.suffix = std::string(text.substr(pos));
    }
    out = std::move(v);
    return true;
}

ProjectVersion current_project_version() {
    std::lock_guard lock(g_version_mutex);
    // The copy is made before the lock is released, so no caller sees a half-replaced version.
    return g_version;
}

void set_current_project_version(const ProjectVersion& version) {
    std::lock_guard lock(g_version_mutex);
    g_version = version;
}

}  // namespace kalvo
