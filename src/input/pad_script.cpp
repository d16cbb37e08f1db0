/*
 * Parses a text of timed pad states and plays it back against a clock. parse_pad_script turns the
 * text into entries, and a PadScript holds them together with the clock they count in.
 * PadScript::active takes its starting point from the first call that finds entries, then moves
 * through them in order, and returns a pointer into the object's own list, or null before the
 * first entry is due. Its progress fields are changed under m_mutex.
 */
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

// "500:A+UP;900:" gives two entries: at 500 button A with y = 1, and at 900 an empty pad, which
// releases both. Names that are not in the table add nothing.
std::vector<PadScriptEntry> parse_pad_script(const char* text) {
    std::vector<PadScriptEntry> entries;
    if (text == nullptr) return entries;
    for (const std::string& part : split(text, ';')) {
        const size_t colon = part.find(':');
        // A piece without a colon is no entry, which is also how a leading "frames" passes
        // through.
        if (part.empty() || colon == std::string::npos) continue;
        PadScriptEntry entry{static_cast<uint32_t>(std::strtoul(part.c_str(), nullptr, 10)), {}};
        for (const std::string& name : split(part.substr(colon + 1), '+')) {
            for (const PadName& known : pad_names) {
                if (name != known.name) continue;
                entry.pad.buttons |= known.pad.buttons;
                // Directions add up, so LEFT+RIGHT gives x = 0.
                entry.pad.x += known.pad.x;
                entry.pad.y += known.pad.y;
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

bool pad_script_counts_frames(const char* text) {
    if (text == nullptr) return false;
    // split returns at least one piece, so front() is valid even for an empty text.
    return split(text, ';').front() == "frames";
}

PadScript::PadScript(std::vector<PadScriptEntry> entries, PadScriptClock clock)
    : m_entries(std::move(entries)), m_clock(clock) {}

const PadScriptEntry* PadScript::active(uint32_t now_ms, uint32_t game_frame) {
    std::lock_guard lock(m_mutex);
    if (m_entries.empty()) return nullptr;
    if (!m_started) {
        m_started = true;
        m_start_ms = now_ms;
        m_start_frame = game_frame;
    }
    const bool frames = m_clock == PadScriptClock::frames;
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32.
    const uint32_t elapsed = frames ? game_frame - m_start_frame : now_ms - m_start_ms;
    // One entry after the other, at most one new one a read: each is in force for at least
    // one read, so the game reads every press and every release, however seldom it reads.
    // An entry waits for its time; in a frame-counted script also for the one before to have
    // been in force for its own length.
    const size_t next = m_in_force == no_entry ? 0 : m_in_force + 1;
    if (next < m_entries.size() && m_entries[next].time_ms <= elapsed) {
        bool due = true;
        if (frames && m_in_force != no_entry) {
            // With entries at frames 10 and 15, if the first only came into force at 40, the
            // second waits until 45. Signed 64-bit values let the length go negative when times
            // are out of order; such an entry is due at once.
            const int64_t length = int64_t{m_entries[next].time_ms} - int64_t{m_entries[m_in_force].time_ms};
            due = int64_t{elapsed} - int64_t{m_in_force_since} >= length;
        }
        if (due) {
            m_in_force = next;
            m_in_force_since = elapsed;
        }
    }
    const PadScriptEntry* current = m_in_force == no_entry ? nullptr : &m_entries[m_in_force];
    // Prints once per change of entry, not once per read.
    if (current != m_reported) {
        m_reported = current;
        if (current != nullptr && frames)
            std::fprintf(stderr, "[fh] pad script at frame %u: buttons %04X\n", elapsed, current->pad.buttons);
        else if (current != nullptr)
            std::fprintf(stderr, "[fh] pad script at %u ms: buttons %04X\n", elapsed, current->pad.buttons);
    }
    return current;
}

}  // namespace fh
