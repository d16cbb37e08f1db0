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
std::atomic<bool> g_levelflow_update_noted{false};
std::atomic<bool> g_levelflow_stop_noted{false};
std::atomic<bool> g_levelflow_is_active_noted{false};
std::atomic<bool> g_levelflow_in_window_noted{false};
std::atomic<bool> g_levelflow_music_hold_noted{false};
std::atomic<bool> g_levelflow_listener_hold_noted{false};
std::atomic<bool> g_levelflow_view_distance_noted{false};
std::atomic<bool> g_levelflow_init_once_noted{false};
std::atomic<bool> g_levelflow_draw_overlays_noted{false};
std::atomic<bool> g_levelflow_queue_by_kind_noted{false};
std::atomic<bool> g_levelflow_queue_by_id_noted{false};
std::atomic<bool> g_beh_clinger_attach_noted{false};
std::atomic<bool> g_beh_pursue_step_noted{false};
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

// levelflow_update 0x0028DC90  (no arguments)
void levelflow_update(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_levelflow_update_noted, "levelflow_update", 0x0028DC90);
}

// levelflow_stop 0x0028E24C  (no arguments)
void levelflow_stop(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_levelflow_stop_noted, "levelflow_stop", 0x0028E24C);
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

// levelflow_init_once (no address)  (no arguments)
void levelflow_init_once(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_levelflow_init_once_noted, "levelflow_init_once");
}

// levelflow_draw_overlays 0x0028D4A0  a0=camera_view
void levelflow_draw_overlays(uint8_t*, kalvo_context*) { note_scaffold_once(g_levelflow_draw_overlays_noted, "levelflow_draw_overlays", 0x0028D4A0); }

// levelflow_queue_by_kind 0x0028D8AC  a0=sequence kind
void levelflow_queue_by_kind(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_levelflow_queue_by_kind_noted, "levelflow_queue_by_kind", 0x0028D8AC);
}

// levelflow_queue_by_id 0x0028EDF8  a0=actor or 0 a1=trigger record
void levelflow_queue_by_id(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_levelflow_queue_by_id_noted, "levelflow_queue_by_id", 0x0028EDF8);
}

// beh_clinger_attach 0x0028A320  a0=source a1=captured actor a2=node a3=object -> v0=0
void beh_clinger_attach(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_beh_clinger_attach_noted, "beh_clinger_attach", 0x0028A320);
    kalvo::set_result_u32(ctx, 0);
}

// beh_pursue_step 0x0028B288  a0=actor a1=behaviour: the pursuer keeps its state
void beh_pursue_step(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_beh_pursue_step_noted, "beh_pursue_step", 0x0028B288);
}

}  // namespace game
