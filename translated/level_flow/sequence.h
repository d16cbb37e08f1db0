// The level sequences: a timed passage with keyframed camera paths, a colour
// overlay and letterbox bars, trigger events at fixed times and end actions. One
// sequence runs at a time; its state is the level_flow record whose address the
// word level_flow_ptr holds. Sequences come from the world's sequence file and
// are converted into their run-time form when they start.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- sequence_data.cpp: the stored and run-time forms, conversion, accessors ----
KALVO_FUNC void levelflow_shot_count(uint8_t* rdram, kalvo_context* ctx);        // 0x0028E7FC
KALVO_FUNC void levelflow_shot_eye_keys(uint8_t* rdram, kalvo_context* ctx);     // 0x0028E828
KALVO_FUNC void levelflow_overlay_track(uint8_t* rdram, kalvo_context* ctx);     // 0x0028E874
KALVO_FUNC void func_0028E89C(uint8_t* rdram, kalvo_context* ctx);               // 0x0028E89C
KALVO_FUNC void levelflow_shot(uint8_t* rdram, kalvo_context* ctx);              // 0x0028EA6C
KALVO_FUNC void levelflow_shot_eye_held(uint8_t* rdram, kalvo_context* ctx);     // 0x0028EAAC
KALVO_FUNC void levelflow_shot_target_held(uint8_t* rdram, kalvo_context* ctx);  // 0x0028EAFC
KALVO_FUNC void levelflow_shot_target_keys(uint8_t* rdram, kalvo_context* ctx);  // 0x0028EB4C
KALVO_FUNC void levelflow_fov_track(uint8_t* rdram, kalvo_context* ctx);         // 0x0028EB98
KALVO_FUNC void path_spline_derivs(uint8_t* rdram, kalvo_context* ctx);          // 0x0028EFA8
KALVO_FUNC void path_build_keys(uint8_t* rdram, kalvo_context* ctx);             // 0x0028F320
KALVO_FUNC void levelflow_seq_postload(uint8_t* rdram, kalvo_context* ctx);      // 0x0028F75C
KALVO_FUNC void blk_array_items(uint8_t* rdram, kalvo_context* ctx);             // 0x0028FAD4
KALVO_FUNC void path_tmp_alloc(uint8_t* rdram, kalvo_context* ctx);              // 0x0028FADC
KALVO_FUNC void path_tmp_free(uint8_t* rdram, kalvo_context* ctx);               // 0x0028FB20
KALVO_FUNC void levelflow_shot_size(uint8_t* rdram, kalvo_context* ctx);         // 0x0028FB44

// ---- sequence_camera.cpp: keyframed paths, the sequence camera, field of view ---
KALVO_FUNC void path_eval_keys(uint8_t* rdram, kalvo_context* ctx);           // 0x0028C6FC
KALVO_FUNC void levelflow_eye_at(uint8_t* rdram, kalvo_context* ctx);         // 0x0028CAC0
KALVO_FUNC void levelflow_target_at(uint8_t* rdram, kalvo_context* ctx);      // 0x0028CC70
KALVO_FUNC void levelflow_camera_pose(uint8_t* rdram, kalvo_context* ctx);    // 0x0028CFD4
KALVO_FUNC void levelflow_fov(uint8_t* rdram, kalvo_context* ctx);            // 0x0028DB58
KALVO_FUNC void levelflow_start_angles(uint8_t* rdram, kalvo_context* ctx);   // 0x0028DFB8
KALVO_FUNC void levelflow_start_eye(uint8_t* rdram, kalvo_context* ctx);      // 0x0028E448
KALVO_FUNC void levelflow_start_target(uint8_t* rdram, kalvo_context* ctx);   // 0x0028E510
KALVO_FUNC void levelflow_view_distance(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E72C
KALVO_FUNC void levelflow_total_duration(uint8_t* rdram, kalvo_context* ctx); // 0x0028E74C
KALVO_FUNC void path_spline_term(uint8_t* rdram, kalvo_context* ctx);         // 0x0028EA08
KALVO_FUNC void path_lerp(uint8_t* rdram, kalvo_context* ctx);                // 0x0028EA48
KALVO_FUNC void levelflow_fov_at(uint8_t* rdram, kalvo_context* ctx);         // 0x0028ECCC

// ---- sequence_flow.cpp: queueing, starting, the clock, events, end actions ------
KALVO_FUNC void levelflow_start_pending(uint8_t* rdram, kalvo_context* ctx);              // 0x0028C310
KALVO_FUNC void levelflow_queue_by_kind(uint8_t* rdram, kalvo_context* ctx);              // 0x0028D8AC
KALVO_FUNC void levelflow_fire_events(uint8_t* rdram, kalvo_context* ctx);                // 0x0028D9D4
KALVO_FUNC void levelflow_update(uint8_t* rdram, kalvo_context* ctx);                     // 0x0028DC90
KALVO_FUNC void levelflow_rearm_triggers(uint8_t* rdram, kalvo_context* ctx);             // 0x0028E15C
KALVO_FUNC void levelflow_stop(uint8_t* rdram, kalvo_context* ctx);                       // 0x0028E24C
KALVO_FUNC void levelflow_is_pending(uint8_t* rdram, kalvo_context* ctx);                 // 0x0028E364
KALVO_FUNC void levelflow_def_count(uint8_t* rdram, kalvo_context* ctx);                  // 0x0028E37C
KALVO_FUNC void levelflow_is_active(uint8_t* rdram, kalvo_context* ctx);                  // 0x0028E390
KALVO_FUNC void levelflow_in_window(uint8_t* rdram, kalvo_context* ctx);                  // 0x0028E3A4
KALVO_FUNC void levelflow_camera_free(uint8_t* rdram, kalvo_context* ctx);                // 0x0028E3EC
KALVO_FUNC void levelflow_is_idle(uint8_t* rdram, kalvo_context* ctx);                    // 0x0028E420
KALVO_FUNC void levelflow_init(uint8_t* rdram, kalvo_context* ctx);                       // 0x0028E5E0
KALVO_FUNC void levelflow_enable(uint8_t* rdram, kalvo_context* ctx);                     // 0x0028E630
KALVO_FUNC void levelflow_disable(uint8_t* rdram, kalvo_context* ctx);                    // 0x0028E644
KALVO_FUNC void levelflow_is_enabled(uint8_t* rdram, kalvo_context* ctx);                 // 0x0028E654
KALVO_FUNC void levelflow_player_relative_in_window(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E664
KALVO_FUNC void levelflow_music_hold(uint8_t* rdram, kalvo_context* ctx);                 // 0x0028E6CC
KALVO_FUNC void levelflow_listener_hold(uint8_t* rdram, kalvo_context* ctx);              // 0x0028E6F4
KALVO_FUNC void levelflow_is_running(uint8_t* rdram, kalvo_context* ctx);                 // 0x0028E8C0
KALVO_FUNC void levelflow_discard(uint8_t* rdram, kalvo_context* ctx);                    // 0x0028E8D4
KALVO_FUNC void levelflow_advance_clock(uint8_t* rdram, kalvo_context* ctx);              // 0x0028E938
KALVO_FUNC void levelflow_load_defs(uint8_t* rdram, kalvo_context* ctx);                  // 0x0028E998
KALVO_FUNC void levelflow_queue_by_id(uint8_t* rdram, kalvo_context* ctx);                // 0x0028EDF8
KALVO_FUNC void levelflow_fire_passed(uint8_t* rdram, kalvo_context* ctx);                // 0x0028EF38

// ---- sequence_overlays.cpp: the colour overlay and the letterbox bars -----------
KALVO_FUNC void levelflow_overlay_colour_at(uint8_t* rdram, kalvo_context* ctx);     // 0x0028CE20
KALVO_FUNC void levelflow_draw_letterbox(uint8_t* rdram, kalvo_context* ctx);        // 0x0028D248
KALVO_FUNC void levelflow_draw_overlays(uint8_t* rdram, kalvo_context* ctx);         // 0x0028D4A0
KALVO_FUNC void levelflow_set_letterbox_always(uint8_t* rdram, kalvo_context* ctx);  // 0x0028E71C
KALVO_FUNC void levelflow_overlay_alpha_at(uint8_t* rdram, kalvo_context* ctx);      // 0x0028EBC0

namespace level_flow::seq {

// Words of the level flow (the enable word is world::sequence_switch).
inline constexpr uint32_t level_flow_ptr = 0x800B2FB8;
inline constexpr uint32_t initialised = 0x800B2FBC;
inline constexpr uint32_t letterbox_always = 0x800B2FCC;
inline constexpr uint32_t end_fade_request = 0x800B2FD0;
inline constexpr uint32_t end_results_request = 0x800B2FD4;
inline constexpr uint32_t overlay_transparency = 0x800B2FD8;
inline constexpr uint32_t last_frame = 0x800B2FDC;
inline constexpr uint32_t event_catch_up = 0x800AC990;

// The level_flow record.
namespace lf {
inline constexpr uint32_t seq_entry = 0x00;
inline constexpr uint32_t seq_data_ptr = 0x04;
inline constexpr uint32_t posed_view = 0x08;
inline constexpr uint32_t anchor = 0x0C;
inline constexpr uint32_t clock = 0x10;
inline constexpr uint32_t prev_clock = 0x14;
inline constexpr uint32_t start_time = 0x18;
inline constexpr uint32_t end_time = 0x1C;
inline constexpr uint32_t window_start = 0x20;
inline constexpr uint32_t window_end = 0x24;
inline constexpr uint32_t running = 0x28;
inline constexpr uint32_t spare = 0x2C;
inline constexpr uint32_t seq_flags = 0x30;
inline constexpr uint32_t letterbox_aspect = 0x34;
inline constexpr uint32_t view_range = 0x38;
inline constexpr uint32_t level_word = 0x3C;
inline constexpr uint32_t pending_def = 0x40;
inline constexpr uint32_t listener_hold = 0x44;
inline constexpr uint32_t music_hold = 0x48;
inline constexpr uint32_t size = 0x4C;
}  // namespace lf

// seq_flags bits.
inline constexpr uint32_t flag_anchor_relative = 0x1;
inline constexpr uint32_t flag_player_relative = 0x2;

// Record sizes: a path key, a definition, an event, an overlay key, a FOV key.
inline constexpr uint32_t key_size = 36;
inline constexpr uint32_t def_size = 72;
inline constexpr uint32_t event_size = 12;
inline constexpr uint32_t overlay_key_size = 20;
inline constexpr uint32_t fov_key_size = 8;

// path_key fields.
namespace key {
inline constexpr uint32_t point = 0x00;
inline constexpr uint32_t second = 0x0C;  // x'', y'', z''
inline constexpr uint32_t distance = 0x18;
inline constexpr uint32_t time = 0x1C;
inline constexpr uint32_t timing = 0x20;  // distance'' over time
}  // namespace key

// Entries of the run-time sequence (seq_data) and of a shot.
inline constexpr uint32_t entry_shots = 0, entry_overlay = 1, entry_events = 2, entry_fov = 3;
inline constexpr uint32_t shot_eye = 0, shot_target = 1, shot_held = 2;

// The data tag of the sequence file's loads.
inline constexpr uint32_t data_tag = 0x800AA650;

// The level_flow record, or 0 when the game data gives it no place: then no
// sequence exists, every query answers 0 and every operation does nothing.
uint32_t flow_record(uint8_t* rdram);
// The loaded run-time sequence (seq_data), or 0.
uint32_t loaded_sequence(uint8_t* rdram);
// The running flag of the record (0 without a record).
bool sequence_running(uint8_t* rdram);

}  // namespace level_flow::seq

}  // namespace game
