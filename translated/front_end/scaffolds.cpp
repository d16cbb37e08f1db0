// Front-end routines that other code already calls but whose own translation
// has not landed: each says once that it ran and returns without doing anything.
// Listed in this folder's README; each goes when its routine is translated.
#include "front_end/front_end.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_menu_list_init_noted{false};
std::atomic<bool> g_menu_list_update_noted{false};
std::atomic<bool> g_menu_list_draw_noted{false};
std::atomic<bool> g_podium_draw_stands_noted{false};
}  // namespace

// menu_list_init 0x00403864  a0=a camera view's list of open menu pages
void menu_list_init(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_menu_list_init_noted, "menu_list_init", 0x00403864);
}

// menu_list_update 0x00403C3C  a0=a camera view's list of open menu pages
void menu_list_update(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_menu_list_update_noted, "menu_list_update", 0x00403C3C);
}

// menu_list_draw 0x00403CF8  a0=a camera view's list of open menu pages
void menu_list_draw(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_menu_list_draw_noted, "menu_list_draw", 0x00403CF8);
}

// podium_draw_stands 0x0040CB68  (no arguments)
void podium_draw_stands(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_podium_draw_stands_noted, "podium_draw_stands", 0x0040CB68);
}

}  // namespace game
