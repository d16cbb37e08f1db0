/*
 * Plays timed menu commands from an environment variable. The first run parses the text and starts
 * the clock; each later run sends whatever has fallen due through the same path as real input.
 */
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "window/window.h"

namespace fh {

namespace {

// The index is cast to MenuCommand, so the order must match the enum's values.
constexpr std::string_view command_names[] = {"toggle", "up", "down", "left", "right", "ok", "back"};

// Main thread only.
struct ScriptState {
    bool read = false;
    std::vector<MenuScriptEntry> entries;
    uint32_t start_ms = 0;
    size_t next = 0;
};
ScriptState g_script;

}  // namespace

// "500:down;900:ok" gives two entries. Names must match exactly, without spaces.
std::vector<MenuScriptEntry> parse_menu_script(const char* text) {
    std::vector<MenuScriptEntry> entries;
    if (text == nullptr) return entries;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string part(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t colon = part.find(':');
        if (part.empty() || colon == std::string::npos) continue;
        const std::string_view name = std::string_view(part).substr(colon + 1);
        for (size_t i = 0; i < std::size(command_names); ++i) {
            if (name != command_names[i]) continue;
            // Parsing stops at the colon; a part without digits, such as ":ok", gets time 0.
            const auto time = static_cast<uint32_t>(std::strtoul(part.c_str(), nullptr, 10));
            entries.push_back({time, static_cast<MenuCommand>(i)});
            break;
        }
    }
    return entries;
}

void run_menu_script() {
    if (!g_script.read) {
        g_script.read = true;
        g_script.entries = parse_menu_script(std::getenv("FH_MENU_SCRIPT"));
        g_script.start_ms = SDL_GetTicks();
    }
    const uint32_t elapsed = SDL_GetTicks() - g_script.start_ms;
    // Entries go in text order, unsorted: "900:ok;500:down" sends both at 900 ms, since the first
    // holds back the second.
    while (g_script.next < g_script.entries.size() && g_script.entries[g_script.next].time_ms <= elapsed) {
        const MenuScriptEntry entry = g_script.entries[g_script.next++];
        std::fprintf(stderr, "[fh] menu script at %u ms: key %d\n", entry.time_ms, static_cast<int>(entry.command));
        send_menu_command(entry.command);
    }
}

}  // namespace fh
