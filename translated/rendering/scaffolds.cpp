// Rendering routines that the frame's display list already calls but whose own
// translation has not landed: each says once that it ran and returns without
// doing anything. Listed in this folder's README; each goes when its routine is
// translated.
#include "rendering/rendering.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_light_frame_begin_noted{false};
std::atomic<bool> g_tex_level_entry_noted{false};
std::atomic<bool> g_cam_draw_view_overlays_noted{false};
std::atomic<bool> g_cam_emit_view_noted{false};
std::atomic<bool> g_scene_draw_view_noted{false};
std::atomic<bool> g_gfx_draw_screen_fills_noted{false};
std::atomic<bool> g_tex_invalidate_cache_noted{false};
}  // namespace

// light_frame_begin 0x00215E00  (no arguments)
void light_frame_begin(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_light_frame_begin_noted, "light_frame_begin", 0x00215E00);
}

// tex_level_entry 0x0024E4E8  a0=texture_id out a1=texture index in the level's data bank
void tex_level_entry(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_tex_level_entry_noted, "tex_level_entry", 0x0024E4E8);
}

// cam_draw_view_overlays 0x0025AE2C  a0=camera_view
void cam_draw_view_overlays(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cam_draw_view_overlays_noted, "cam_draw_view_overlays", 0x0025AE2C);
}

// cam_emit_view 0x0025C52C  a0=camera_view
void cam_emit_view(uint8_t*, kalvo_context*) { note_scaffold_once(g_cam_emit_view_noted, "cam_emit_view", 0x0025C52C); }

// scene_draw_view 0x0025CCF8  a0=camera_view a1=world record
void scene_draw_view(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_scene_draw_view_noted, "scene_draw_view", 0x0025CCF8);
}

// gfx_draw_screen_fills 0x0025E124  a0=camera_view
void gfx_draw_screen_fills(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_gfx_draw_screen_fills_noted, "gfx_draw_screen_fills", 0x0025E124);
}

// tex_invalidate_cache 0x0024E5D8  (no arguments)
void tex_invalidate_cache(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_tex_invalidate_cache_noted, "tex_invalidate_cache", 0x0024E5D8);
}

}  // namespace game
