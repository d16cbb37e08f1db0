#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/input.h"

namespace fh {

namespace {

struct PadName {
    const char* name;
    PadState pad;
};
constexpr PadName pad_names[] = {
    {"A", {pad_button::a, 0, 0}},        {"B", {pad_button::b, 0, 0}},
    {"Z", {pad_button::z, 0, 0}},        {"START", {pad_button::start, 0, 0}},
    {"L", {pad_button::l, 0, 0}},        {"R", {pad_button::r, 0, 0}},
    {"CU", {pad_button::c_up, 0, 0}},    {"CD", {pad_button::c_down, 0, 0}},
    {"CL", {pad_button::c_left, 0, 0}},  {"CR", {pad_button::c_right, 0, 0}},
    {"DU", {pad_button::d_up, 0, 0}},    {"DD", {pad_button::d_down, 0, 0}},
    {"DL", {pad_button::d_left, 0, 0}},  {"DR", {pad_button::d_right, 0, 0}},
    {"UP", {0, 0, 1}},                   {"DOWN", {0, 0, -1}},
    {"LEFT", {0, -1, 0}},                {"RIGHT", {0, 1, 0}},
};

// The pieces of `text` between separators, empty ones included.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

std::vector<PadScriptEntry> parse_pad_script(const char* text) {
    std::vector<PadScriptEntry> entries;
    if (text == nullptr) return entries;
    for (const std::string& part : split(text, ';')) {
        const size_t colon = part.find(':');
        if (part.empty() || colon == std::string::npos) continue;
        PadScriptEntry entry{static_cast<uint32_t>(std::strtoul(part.c_str(), nullptr, 10)), {}};
        for (const std::string& name : split(part.substr(colon + 1), '+')) {
            for (const PadName& known : pad_names) {
                if (name != known.name) continue;
                entry.pad.buttons |= known.pad.buttons;
                entry.pad.x += known.pad.x;
                entry.pad.y += known.pad.y;
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

PadScript::PadScript(std::vector<PadScriptEntry> entries) : m_entries(std::move(entries)) {}

const PadScriptEntry* PadScript::active(uint32_t now_ms) {
    std::lock_guard lock(m_mutex);
    if (m_entries.empty()) return nullptr;
    if (!m_started) {
        m_started = true;
        m_start_ms = now_ms;
    }
    const uint32_t elapsed = now_ms - m_start_ms;
    const PadScriptEntry* current = nullptr;
    for (const PadScriptEntry& e : m_entries)
        if (e.time_ms <= elapsed) current = &e;
    if (current != m_reported) {
        m_reported = current;
        if (current != nullptr) {
            std::fprintf(stderr, "[fh] pad script at %u ms: buttons %04X\n", elapsed, current->pad.buttons);
        }
    }
    return current;
}

}  // namespace fh
