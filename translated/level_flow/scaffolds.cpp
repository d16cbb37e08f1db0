// Level-flow routines that other code already calls but whose own translation has
// not landed: each says once that it ran and returns at once, with the harmless
// result its README names. Listed in this folder's README; each goes when its
// routine is translated.
#include "level_flow/level_flow.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_levelflow_camera_pose_noted{false};
std::atomic<bool> g_levelflow_fov_noted{false};
std::atomic<bool> g_levelflow_is_active_noted{false};
std::atomic<bool> g_levelflow_in_window_noted{false};
std::atomic<bool> g_levelflow_music_hold_noted{false};
std::atomic<bool> g_levelflow_listener_hold_noted{false};
std::atomic<bool> g_levelflow_view_distance_noted{false};
}  // namespace

// levelflow_camera_pose 0x0028CFD4  a0=camera_view
void levelflow_camera_pose(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_levelflow_camera_pose_noted, "levelflow_camera_pose", 0x0028CFD4);
}

// levelflow_fov 0x0028DB58  -> f0=field of view of the running sequence
void levelflow_fov(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_levelflow_fov_noted, "levelflow_fov", 0x0028DB58);
    ctx->f0.fl = 0.0f;
}

// levelflow_is_active 0x0028E390  -> v0=non-zero while a sequence runs
void levelflow_is_active(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_levelflow_is_active_noted, "levelflow_is_active", 0x0028E390);
    ctx->r2 = 0;
}

// levelflow_in_window 0x0028E3A4  -> v0=1 inside the running sequence's window
void levelflow_in_window(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_levelflow_in_window_noted, "levelflow_in_window", 0x0028E3A4);
    ctx->r2 = 0;
}

// levelflow_music_hold 0x0028E6CC  -> v0=non-zero keeps the region's music
void levelflow_music_hold(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_levelflow_music_hold_noted, "levelflow_music_hold", 0x0028E6CC);
    ctx->r2 = 0;
}

// levelflow_listener_hold 0x0028E6F4  -> v0=non-zero keeps the region's ambient sound
void levelflow_listener_hold(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_levelflow_listener_hold_noted, "levelflow_listener_hold", 0x0028E6F4);
    ctx->r2 = 0;
}

// levelflow_view_distance 0x0028E72C  -> f0=far distance of the running sequence
void levelflow_view_distance(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_levelflow_view_distance_noted, "levelflow_view_distance", 0x0028E72C);
    ctx->f0.fl = 0.0f;
}

}  // namespace game
