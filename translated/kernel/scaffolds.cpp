// Routines that kernel code already calls but whose own translation has not
// landed: each says once that it ran and returns without doing anything (those
// with a result return 0; `game_screen_record` the default camera view, as the
// routine does).
// Listed in this folder's README; each goes when its routine is translated.
#include "kernel/kernel.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_game_screen_record_noted{false};
std::atomic<bool> g_actor_setup_model_anim_noted{false};
std::atomic<bool> g_actor_point_in_range_noted{false};
std::atomic<bool> g_actor_phase_wave_noted{false};
std::atomic<bool> g_actor_height_noted{false};
std::atomic<bool> g_actor_base_offset_noted{false};
std::atomic<bool> g_actor_set_state_noted{false};
std::atomic<bool> g_actor_word_154_noted{false};
std::atomic<bool> g_trig_execute_noted{false};
std::atomic<bool> g_trig_fire_noted{false};
std::atomic<bool> g_trig_fire_positioned_noted{false};
std::atomic<bool> g_world_draw_actor_layers_noted{false};
std::atomic<bool> g_world_draw_level_noted{false};
std::atomic<bool> g_world_draw_actors_noted{false};
std::atomic<bool> g_world_draw_scene_noted{false};
}  // namespace

// game_screen_record 0x00209710  a0=game state -> v0=the camera manager's default view
void game_screen_record(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_game_screen_record_noted, "game_screen_record", 0x00209710);
    kalvo::set_result_u32(ctx, 0x800CBF88);
}

// actor_setup_model_anim 0x00216F18  a0=actor a1=offset table word a2=base word
void actor_setup_model_anim(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_setup_model_anim_noted, "actor_setup_model_anim", 0x00216F18);
}

// trig_execute 0x0021B4F8  a0=trigger
void trig_execute(uint8_t*, kalvo_context*) { note_scaffold_once(g_trig_execute_noted, "trig_execute", 0x0021B4F8); }

// trig_fire 0x0021B768  a0=trigger
void trig_fire(uint8_t*, kalvo_context*) { note_scaffold_once(g_trig_fire_noted, "trig_fire", 0x0021B768); }

// trig_fire_positioned 0x0021B7E8  a0=trigger
void trig_fire_positioned(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_trig_fire_positioned_noted, "trig_fire_positioned", 0x0021B7E8);
}

// actor_point_in_range 0x0021C248  a0=record a1-a3=local point (float bits)
// sp+16=direction out sp+20=weight out -> v0=0, as out of range: a zero direction
// and weight 0
void actor_point_in_range(uint8_t* rdram, kalvo_context* ctx) {
    note_scaffold_once(g_actor_point_in_range_noted, "actor_point_in_range", 0x0021C248);
    uint32_t direction = kalvo::arg_u32(rdram, ctx, 4), weight = kalvo::arg_u32(rdram, ctx, 5);
    for (uint32_t i = 0; i < 3; ++i) kalvo::write_f32(rdram, direction + 4 * i, 0.0f);
    kalvo::write_f32(rdram, weight, 0.0f);
    kalvo::set_result_u32(ctx, 0);
}

// actor_phase_wave 0x0021D82C  a0=record -> f0=0
void actor_phase_wave(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_phase_wave_noted, "actor_phase_wave", 0x0021D82C);
    kalvo::set_result_f32(ctx, 0.0f);
}

// actor_height 0x00227FEC  a0=actor -> f0=0
void actor_height(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_height_noted, "actor_height", 0x00227FEC);
    kalvo::set_result_f32(ctx, 0.0f);
}

// actor_base_offset 0x0022957C  a0=actor -> f0=0
void actor_base_offset(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_base_offset_noted, "actor_base_offset", 0x0022957C);
    kalvo::set_result_f32(ctx, 0.0f);
}

// actor_set_state 0x0023E684  a0=actor a1=behaviour record a2=state
void actor_set_state(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_set_state_noted, "actor_set_state", 0x0023E684);
}

// actor_word_154 0x0024BE1C  a0=actor a1=behaviour record -> v0=0
void actor_word_154(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_word_154_noted, "actor_word_154", 0x0024BE1C);
    kalvo::set_result_u32(ctx, 0);
}

// world_draw_actor_layers 0x00200A34  a0=world record a1=camera_view
void world_draw_actor_layers(uint8_t*, kalvo_context*) { note_scaffold_once(g_world_draw_actor_layers_noted, "world_draw_actor_layers", 0x00200A34); }

// world_draw_level 0x0020234C  a0=world record a1=camera_view
void world_draw_level(uint8_t*, kalvo_context*) { note_scaffold_once(g_world_draw_level_noted, "world_draw_level", 0x0020234C); }

// world_draw_actors 0x00203890  a0=world record a1=camera_view
void world_draw_actors(uint8_t*, kalvo_context*) { note_scaffold_once(g_world_draw_actors_noted, "world_draw_actors", 0x00203890); }

// world_draw_scene 0x002039CC  a0=world record a1=camera_view
void world_draw_scene(uint8_t*, kalvo_context*) { note_scaffold_once(g_world_draw_scene_noted, "world_draw_scene", 0x002039CC); }

}  // namespace game
