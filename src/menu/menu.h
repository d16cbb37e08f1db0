// The options menu: an overlay drawn into the game's own frame. The event loop
// sends it commands (main thread); it changes the host settings in place and
// saves the changed keys when it closes. Its picture is a display list of its
// own in console memory (kalvo::memory_map), linked into every graphics task's
// list on the graphics thread, with its texts as 4-bit intensity textures.
//
// Threads: menu_command runs on the main thread, draw_menu on the "Gfx Thread";
// both hold menu_mutex for their whole run, which also guards the text slots.
// Settings are changed and read under settings_mutex as well (taken after
// menu_mutex), since other threads read the record.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "window/window.h"

namespace fh::menu {

inline constexpr int32_t menu_item_count = 10;
inline constexpr int32_t resume_item = 0;
inline constexpr int32_t quit_item = 9;

// menu.cpp
std::mutex& menu_mutex();
// Installs the menu in the event loop (set_menu_hooks).
void install_menu();
// Whether the menu is shown; reads an atomic flag, any thread.
bool menu_is_open();
MenuAnswer menu_command(MenuCommand command);
// The selected item while open, and the keys changed since the menu opened,
// each once, in order of first change. Only the main thread changes them: the
// caller holds menu_mutex or is the main thread.
int32_t menu_selection();
const std::vector<std::string>& changed_setting_keys();
// Steps the item's setting by `step` (-1 or +1); false when nothing changed
// (the resume and quit items, a volume step at a bound). Caller holds menu_mutex.
bool change_menu_item(int32_t item, int32_t step);
// Closes the menu and saves the changed keys; a failed save keeps them for the
// next close. Caller holds menu_mutex.
void close_menu();
// The item's label and the text of its current value (empty for none). Caller
// holds settings_mutex or is the main thread.
const char* menu_item_label(int32_t item);
std::string menu_value_text(int32_t item);

// menu_draw.cpp
// Where a game list can take the menu: its full sync (searched through calls)
// or, without one, its top-level end; and the width of its last colour image.
struct DlMarkers {
    uint32_t full_sync = 0;  // address of the command; 0 when none
    uint32_t end = 0;
    uint32_t image_width = 0;  // 0 when no colour image was seen
};
DlMarkers find_dl_markers(uint8_t* rdram, uint32_t list);
// Writes the menu list for the game list at `list` and links it in, while the
// menu is open; nothing otherwise or when the list has no place for it.
void draw_menu(uint8_t* rdram, uint32_t list);
// The design space (480 x 360) scale for a colour image this wide.
float menu_scale(uint32_t image_width);
// A design coordinate in 10.2 fixed point at scale s, clamped to 0..4095.
uint32_t menu_coordinate(float c, float s);

// menu_text.cpp
enum class TextAlign : int32_t { left = -1, centre = 0, right = 1 };
inline constexpr int32_t large_font = 0;
inline constexpr int32_t small_font = 1;
// Draws the text into the slot's 256 x 24 texture as one line, vertically
// centred, unless the slot already holds this text, alignment and font. A
// missing font leaves the texture empty (said once). Caller holds menu_mutex.
void render_menu_text(uint8_t* rdram, uint32_t slot, std::string_view text, TextAlign align, int32_t font);
// Packs 8-bit coverage (256 x 24, row by row) into the slot's texture: two pixels
// a byte, the first in the high nibble, each the coverage's top four bits, at
// console byte order.
void pack_menu_text(uint8_t* rdram, uint32_t slot, const uint8_t* coverage);

}  // namespace fh::menu
