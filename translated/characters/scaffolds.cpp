// Character routines that other code already calls but whose own translation
// has not landed: each says once that it ran and returns without doing anything.
// Listed in this folder's README; each goes when its routine is translated.
#include <bit>

#include "characters/characters.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_level_material_entry_init_noted{false};
std::atomic<bool> g_actor_surface_param_noted{false};
std::atomic<bool> g_actor_type_code_noted{false};
std::atomic<bool> g_fx_spawn_at_probe_hit_noted{false};
std::atomic<bool> g_actor_tilt_to_floor_call_noted{false};
std::atomic<bool> g_actor_surface_param_view_noted{false};
std::atomic<bool> g_hud_draw_round_timer_noted{false};
std::atomic<bool> g_caption_draw_all_noted{false};
std::atomic<bool> g_char_pool_header_init_noted{false};
std::atomic<bool> g_char_pool_reset_pads_noted{false};
std::atomic<bool> g_player_reset_inventory_noted{false};
std::atomic<bool> g_caption_update_all_noted{false};
std::atomic<bool> g_actor_floor_height_noted{false};
std::atomic<bool> g_class_bflags_0001_noted{false};
std::atomic<bool> g_char_pool_draw_views_noted{false};
std::atomic<bool> g_char_pool_draw_bodies_noted{false};
std::atomic<bool> g_char_pool_draw_weapons_noted{false};
std::atomic<bool> g_char_pool_draw_hud_noted{false};
std::atomic<bool> g_actor_next_id_noted{false};
std::atomic<bool> g_actor_riding_platform_noted{false};
std::atomic<bool> g_actor_tilt_to_floor_noted{false};
std::atomic<bool> g_actor_on_ground_noted{false};
std::atomic<bool> g_actor_platform_shift_noted{false};
std::atomic<bool> g_actor_platform_turn_noted{false};
std::atomic<bool> g_actor_surface_record_noted{false};
std::atomic<bool> g_actor_apply_motion_noted{false};
std::atomic<bool> g_cue_voice_scripted_noted{false};
std::atomic<bool> g_cue_voice_group_noted{false};
std::atomic<bool> g_cue_voice_slot_acquire_noted{false};
std::atomic<bool> g_cue_voice_slot_release_noted{false};
std::atomic<bool> g_cue_voice_trigger_144_noted{false};

std::atomic<bool> g_model_vertex_glow_noted{false};
std::atomic<bool> g_actor_ground_height_noted{false};
std::atomic<bool> g_actor_has_shadow_noted{false};
std::atomic<bool> g_actor_shadow_size_noted{false};
std::atomic<bool> g_rand_packed_float_range_noted{false};
std::atomic<bool> g_proj_aim_at_nearest_char_noted{false};
std::atomic<bool> g_class_flags_0080_noted{false};
std::atomic<bool> g_class_flags_0200_noted{false};
std::atomic<bool> g_actor_move_with_query_noted{false};
std::atomic<bool> g_player_enter_knockdown_noted{false};
std::atomic<bool> g_scenery_model_load_noted{false};
std::atomic<bool> g_actor_radius_noted{false};
std::atomic<bool> g_class_active_bflags_0002_noted{false};
std::atomic<bool> g_class_active_bflags_0004_noted{false};
std::atomic<bool> g_class_bflags_0008_noted{false};
std::atomic<bool> g_class_active_bflags_0800_noted{false};
std::atomic<bool> g_class_bflags_1000_noted{false};
std::atomic<bool> g_class_active_bflags_0010_noted{false};
std::atomic<bool> g_class_bflags_0020_noted{false};
std::atomic<bool> g_class_bflags_0200_noted{false};
std::atomic<bool> g_class_bflags_0400_noted{false};
std::atomic<bool> g_actor_depth_noted{false};
std::atomic<bool> g_coll_actor_contact_noted{false};
std::atomic<bool> g_coll_test_actor_shape_noted{false};
std::atomic<bool> g_actor_timer1_armed_noted{false};
std::atomic<bool> g_class_flags_0100_noted{false};
std::atomic<bool> g_actor_speed_factor_noted{false};
std::atomic<bool> g_view_cover_touch_noted{false};
std::atomic<bool> g_player_level_word_set_noted{false};
std::atomic<bool> g_actor_move_by_class_profile_noted{false};
std::atomic<bool> g_class_flags_0010_noted{false};
std::atomic<bool> g_class_extra_param_noted{false};
std::atomic<bool> g_player_find_nearest_alive_noted{false};
std::atomic<bool> g_player_weapon_ammo_noted{false};
}  // namespace

// level_material_entry_init 0x00227098  a0=material_record out a1=level material entry
void level_material_entry_init(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_level_material_entry_init_noted, "level_material_entry_init", 0x00227098);
}

// actor_floor_height 0x00229894  a0=actor or object a1=offset vector or 0 -> f0=its y,
// so a mover is never raised onto a floor while this is a scaffold
void actor_floor_height(uint8_t* rdram, kalvo_context* ctx) {
    note_scaffold_once(g_actor_floor_height_noted, "actor_floor_height", 0x00229894);
    ctx->f0.fl = kalvo::read_f32(rdram, static_cast<uint32_t>(ctx->r4) + 8);
}

// class_bflags_0001 0x00228F90  a0=actor -> v0=0: no class grants the permission yet
void class_bflags_0001(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_bflags_0001_noted, "class_bflags_0001", 0x00228F90);
    ctx->r2 = 0;
}

// actor_surface_param_view 0x00229C1C  a0=character -> f0=depth of its camera's eye below the surface
void actor_surface_param_view(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_surface_param_view_noted, "actor_surface_param_view", 0x00229C1C);
    ctx->f0.fl = 0.0f;
}

// hud_draw_round_timer 0x002393CC  a0=character pool header a1=the default camera_view
void hud_draw_round_timer(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_hud_draw_round_timer_noted, "hud_draw_round_timer", 0x002393CC);
}

// caption_draw_all 0x0023D448  a0=caption record
void caption_draw_all(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_caption_draw_all_noted, "caption_draw_all", 0x0023D448);
}

// char_pool_header_init 0x00236814  a0=character pool header
void char_pool_header_init(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_char_pool_header_init_noted, "char_pool_header_init", 0x00236814);
}

// char_pool_reset_pads 0x002368AC  a0=character pool header
void char_pool_reset_pads(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_char_pool_reset_pads_noted, "char_pool_reset_pads", 0x002368AC);
}

// player_reset_inventory 0x00236EAC  a0=character
void player_reset_inventory(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_player_reset_inventory_noted, "player_reset_inventory", 0x00236EAC);
}

// caption_update_all 0x0023AC00  a0=caption records
void caption_update_all(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_caption_update_all_noted, "caption_update_all", 0x0023AC00);
}

// char_pool_draw_views 0x00235DE0  a0=character pool header a1=camera_view
void char_pool_draw_views(uint8_t*, kalvo_context*) { note_scaffold_once(g_char_pool_draw_views_noted, "char_pool_draw_views", 0x00235DE0); }

// char_pool_draw_bodies 0x002369E4  a0=character pool header a1=camera_view
void char_pool_draw_bodies(uint8_t*, kalvo_context*) { note_scaffold_once(g_char_pool_draw_bodies_noted, "char_pool_draw_bodies", 0x002369E4); }

// char_pool_draw_weapons 0x00236A60  a0=character pool header a1=camera_view
void char_pool_draw_weapons(uint8_t*, kalvo_context*) { note_scaffold_once(g_char_pool_draw_weapons_noted, "char_pool_draw_weapons", 0x00236A60); }

// char_pool_draw_hud 0x00236ABC  a0=character pool header a1=camera_view
void char_pool_draw_hud(uint8_t*, kalvo_context*) { note_scaffold_once(g_char_pool_draw_hud_noted, "char_pool_draw_hud", 0x00236ABC); }

// actor_next_id 0x00227CF8  (no arguments) -> v0=0: every actor gets instance id 0
void actor_next_id(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_next_id_noted, "actor_next_id", 0x00227CF8);
    kalvo::set_result_u32(ctx, 0);
}

// actor_riding_platform 0x00228814  a0=actor -> v0=0: nothing carries the actor
void actor_riding_platform(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_riding_platform_noted, "actor_riding_platform", 0x00228814);
    kalvo::set_result_u32(ctx, 0);
}

// actor_tilt_to_floor 0x00228958  a0=quaternion out a1=actor; writes the upright (0, 0, 0, 1)
void actor_tilt_to_floor(uint8_t* rdram, kalvo_context* ctx) {
    note_scaffold_once(g_actor_tilt_to_floor_noted, "actor_tilt_to_floor", 0x00228958);
    uint32_t q = static_cast<uint32_t>(ctx->r4);
    for (uint32_t i = 0; i < 12; i += 4) kalvo::write_f32(rdram, q + i, 0.0f);
    kalvo::write_f32(rdram, q + 12, 1.0f);
}

// actor_on_ground 0x00229754  a0=actor -> v0=1
void actor_on_ground(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_on_ground_noted, "actor_on_ground", 0x00229754);
    kalvo::set_result_u32(ctx, 1);
}

// actor_platform_shift 0x00229900  a0=platform a1=vector out; writes no motion
void actor_platform_shift(uint8_t* rdram, kalvo_context* ctx) {
    note_scaffold_once(g_actor_platform_shift_noted, "actor_platform_shift", 0x00229900);
    uint32_t v = static_cast<uint32_t>(ctx->r5);
    for (uint32_t i = 0; i < 12; i += 4) kalvo::write_f32(rdram, v + i, 0.0f);
}

// actor_platform_turn 0x00229964  a0=platform -> f0=0
void actor_platform_turn(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_platform_turn_noted, "actor_platform_turn", 0x00229964);
    ctx->f0.fl = 0.0f;
}

// actor_surface_record 0x00229B94  a0=actor -> v0=0: no surface
void actor_surface_record(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_surface_record_noted, "actor_surface_record", 0x00229B94);
    kalvo::set_result_u32(ctx, 0);
}

// actor_apply_motion 0x00229FC8  a0=actor a1=surface a2=move vector a3=1; the vector is left as it is
void actor_apply_motion(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_apply_motion_noted, "actor_apply_motion", 0x00229FC8);
}

// cue_voice_scripted 0x0023CAF0  a0=24000 or 24001
void cue_voice_scripted(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_scripted_noted, "cue_voice_scripted", 0x0023CAF0);
}

// cue_voice_group 0x0023CDE4  a0=speaker or 0 a1=voice set
void cue_voice_group(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_group_noted, "cue_voice_group", 0x0023CDE4);
}

// cue_voice_slot_acquire 0x0023D174  a0=actor; no slot is taken (+0x334 stays 0)
void cue_voice_slot_acquire(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_slot_acquire_noted, "cue_voice_slot_acquire", 0x0023D174);
}

// cue_voice_slot_release 0x0023D1B0  a0=actor
void cue_voice_slot_release(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_slot_release_noted, "cue_voice_slot_release", 0x0023D1B0);
}

// cue_voice_trigger_144 0x0023D5DC  a0=value a1=play flag -> v0=0: no voice cue applies
void cue_voice_trigger_144(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_cue_voice_trigger_144_noted, "cue_voice_trigger_144", 0x0023D5DC);
    kalvo::set_result_u32(ctx, 0);
}

// model_vertex_glow 0x00227D84  a0=vertices of a lit copy a1=their base colours
void model_vertex_glow(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_model_vertex_glow_noted, "model_vertex_glow", 0x00227D84);
}

// actor_ground_height 0x0022865C  a0=actor or object a1=0 -> f0=the record's own height
void actor_ground_height(uint8_t* rdram, kalvo_context* ctx) {
    note_scaffold_once(g_actor_ground_height_noted, "actor_ground_height", 0x0022865C);
    kalvo::set_result_f32(ctx, kalvo::read_f32(rdram, static_cast<uint32_t>(ctx->r4) + 8));
}

// actor_has_shadow 0x002292C4  a0=actor -> v0=0
void actor_has_shadow(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_has_shadow_noted, "actor_has_shadow", 0x002292C4);
    kalvo::set_result_u32(ctx, 0);
}

// actor_shadow_size 0x00229434  a0=actor -> f0=0
void actor_shadow_size(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_shadow_size_noted, "actor_shadow_size", 0x00229434);
    kalvo::set_result_f32(ctx, 0.0f);
}

// rand_packed_float_range 0x0022712C  a0=packed range -> f0=its base, drawn without its spread
void rand_packed_float_range(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_rand_packed_float_range_noted, "rand_packed_float_range", 0x0022712C);
    ctx->f0.fl = std::bit_cast<float>(static_cast<uint32_t>(ctx->r4) & 0xFFFF0000u);
}

// proj_aim_at_nearest_char 0x00228238  a0=quaternion out a1=record a2, a3, sp+16=point
void proj_aim_at_nearest_char(uint8_t* rdram, kalvo_context* ctx) {
    note_scaffold_once(g_proj_aim_at_nearest_char_noted, "proj_aim_at_nearest_char", 0x00228238);
    uint32_t q = static_cast<uint32_t>(ctx->r4);
    for (uint32_t i = 0; i < 12; i += 4) kalvo::write_f32(rdram, q + i, 0.0f);
    kalvo::write_f32(rdram, q + 12, 1.0f);
}

// class_flags_0080 0x00228DFC  a0=actor -> v0=0
void class_flags_0080(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_flags_0080_noted, "class_flags_0080", 0x00228DFC);
    ctx->r2 = 0;
}

// class_flags_0200 0x00228ED4  a0=actor -> v0=0
void class_flags_0200(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_flags_0200_noted, "class_flags_0200", 0x00228ED4);
    ctx->r2 = 0;
}

// actor_move_with_query 0x00229A30  a0=record a1-a3=target sp+16=position out sp+20=floor triangle out
void actor_move_with_query(uint8_t* rdram, kalvo_context* ctx) {
    note_scaffold_once(g_actor_move_with_query_noted, "actor_move_with_query", 0x00229A30);
    uint32_t record = static_cast<uint32_t>(ctx->r4);
    uint32_t position = kalvo::arg_u32(rdram, ctx, 4), tri = kalvo::arg_u32(rdram, ctx, 5);
    for (unsigned i = 0; i < 3; ++i) kalvo::write_u32(rdram, position + 4 * i, kalvo::arg_u32(rdram, ctx, 1 + i));
    kalvo::write_u32(rdram, tri, kalvo::read_u32(rdram, record + 0x10));
}

// player_enter_knockdown 0x002316C0  a0=character
void player_enter_knockdown(uint8_t*, kalvo_context*) { note_scaffold_once(g_player_enter_knockdown_noted, "player_enter_knockdown", 0x002316C0); }

// scenery_model_load 0x00227C2C  a0=scenery record -> v0=0: no model, so scenery has no collision yet
void scenery_model_load(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_scenery_model_load_noted, "scenery_model_load", 0x00227C2C);
    ctx->r2 = 0;
}

// actor_radius 0x00228120  a0=actor -> f0=0
void actor_radius(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_radius_noted, "actor_radius", 0x00228120);
    kalvo::set_result_f32(ctx, 0.0f);
}

// class_active_bflags_0002 0x00228FF0  a0=actor -> v0=0: no class grants the permission yet
void class_active_bflags_0002(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_active_bflags_0002_noted, "class_active_bflags_0002", 0x00228FF0);
    ctx->r2 = 0;
}

// class_active_bflags_0004 0x00229074  a0=actor -> v0=0: no class grants the permission yet
void class_active_bflags_0004(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_active_bflags_0004_noted, "class_active_bflags_0004", 0x00229074);
    ctx->r2 = 0;
}

// class_bflags_0008 0x002290CC  a0=actor -> v0=0: no class grants the permission yet
void class_bflags_0008(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_bflags_0008_noted, "class_bflags_0008", 0x002290CC);
    ctx->r2 = 0;
}

// class_active_bflags_0800 0x0022910C  a0=actor -> v0=0: no class grants the permission yet
void class_active_bflags_0800(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_active_bflags_0800_noted, "class_active_bflags_0800", 0x0022910C);
    ctx->r2 = 0;
}

// class_bflags_1000 0x00229164  a0=actor -> v0=0: no class grants the permission yet
void class_bflags_1000(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_bflags_1000_noted, "class_bflags_1000", 0x00229164);
    ctx->r2 = 0;
}

// class_active_bflags_0010 0x002291A4  a0=actor -> v0=0: no class grants the permission yet
void class_active_bflags_0010(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_active_bflags_0010_noted, "class_active_bflags_0010", 0x002291A4);
    ctx->r2 = 0;
}

// class_bflags_0020 0x002291FC  a0=actor -> v0=0: no class grants the permission yet
void class_bflags_0020(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_bflags_0020_noted, "class_bflags_0020", 0x002291FC);
    ctx->r2 = 0;
}

// class_bflags_0200 0x0022923C  a0=actor -> v0=0: no class grants the permission yet
void class_bflags_0200(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_bflags_0200_noted, "class_bflags_0200", 0x0022923C);
    ctx->r2 = 0;
}

// class_bflags_0400 0x0022927C  a0=actor -> v0=0: no class grants the permission yet
void class_bflags_0400(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_bflags_0400_noted, "class_bflags_0400", 0x0022927C);
    ctx->r2 = 0;
}

// actor_depth 0x002295C0  a0=actor -> f0=0
void actor_depth(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_depth_noted, "actor_depth", 0x002295C0);
    kalvo::set_result_f32(ctx, 0.0f);
}

// coll_actor_contact 0x0022B1CC  a0=move_request a1=other actor: records nothing
void coll_actor_contact(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_coll_actor_contact_noted, "coll_actor_contact", 0x0022B1CC);
}

// coll_test_actor_shape 0x0022BB0C  a0=move_request a1=actor of class 2: records nothing
void coll_test_actor_shape(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_coll_test_actor_shape_noted, "coll_test_actor_shape", 0x0022BB0C);
}

// actor_timer1_armed 0x002376EC  a0=actor -> v0=0
void actor_timer1_armed(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_timer1_armed_noted, "actor_timer1_armed", 0x002376EC);
    kalvo::set_result_u32(ctx, 0);
}

// class_flags_0100 0x00228E68  a0=actor -> v0=0
void class_flags_0100(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_flags_0100_noted, "class_flags_0100", 0x00228E68);
    ctx->r2 = 0;
}

// actor_speed_factor 0x00237514  a0=actor or character record -> f0=0
void actor_speed_factor(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_speed_factor_noted, "actor_speed_factor", 0x00237514);
    kalvo::set_result_f32(ctx, 0.0f);
}

// view_cover_touch 0x00237654  a0=character record a1=other record
void view_cover_touch(uint8_t*, kalvo_context*) { note_scaffold_once(g_view_cover_touch_noted, "view_cover_touch", 0x00237654); }

// player_level_word_set 0x00237AE4  a0=character record or 0 -> v0=0
void player_level_word_set(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_player_level_word_set_noted, "player_level_word_set", 0x00237AE4);
    ctx->r2 = 0;
}

// The actor core's questions: the surface level around an actor, its type code,
// the effects of its drops and the floor's orientation under it.

// actor_surface_param 0x00229BC4  a0=record -> f0=0
void actor_surface_param(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_surface_param_noted, "actor_surface_param", 0x00229BC4);
    kalvo::set_result_f32(ctx, 0.0f);
}

// actor_type_code 0x00229D6C  a0=record -> v0=0
void actor_type_code(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_type_code_noted, "actor_type_code", 0x00229D6C);
    kalvo::set_result_u32(ctx, 0);
}

// fx_spawn_at_probe_hit 0x00229DB0  a0=actor a1-a3=target (float bits) sp+0x10=effect sp+0x14=parameter
void fx_spawn_at_probe_hit(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_fx_spawn_at_probe_hit_noted, "fx_spawn_at_probe_hit", 0x00229DB0);
}

// actor_tilt_to_floor_call 0x0022AB28  a0=quaternion out a1=record -> v0=a0; the
// upright (0, 0, 0, 1) as the tilt's own scaffold writes it
void actor_tilt_to_floor_call(uint8_t* rdram, kalvo_context* ctx) {
    note_scaffold_once(g_actor_tilt_to_floor_call_noted, "actor_tilt_to_floor_call", 0x0022AB28);
    const uint32_t q = static_cast<uint32_t>(ctx->r4);
    actor_tilt_to_floor(rdram, ctx);
    kalvo::set_result_u32(ctx, q);
}

// The actor AI's questions: a probe move, two class queries, the nearest
// player and a character's ammunition.

// actor_move_by_class_profile 0x0022A420  a0=actor a1-a3=target (float bits) -> v0=0: no hit
void actor_move_by_class_profile(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_move_by_class_profile_noted, "actor_move_by_class_profile", 0x0022A420);
    ctx->r2 = 0;
}

// class_flags_0010 0x00228F34  a0=actor -> v0=0: no class tethers its actors
void class_flags_0010(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_flags_0010_noted, "class_flags_0010", 0x00228F34);
    ctx->r2 = 0;
}

// class_extra_param 0x00229680  a0=actor -> f0=0
void class_extra_param(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_extra_param_noted, "class_extra_param", 0x00229680);
    kalvo::set_result_f32(ctx, 0.0f);
}

// player_find_nearest_alive 0x00236B9C  a0=character pool a1=position sp+0x10=excluded character
// -> v0=0: no player is found
void player_find_nearest_alive(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_player_find_nearest_alive_noted, "player_find_nearest_alive", 0x00236B9C);
    ctx->r2 = 0;
}

// player_weapon_ammo 0x00237464  a0=character a1=weapon -> v0=-1
void player_weapon_ammo(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_player_weapon_ammo_noted, "player_weapon_ammo", 0x00237464);
    kalvo::set_result_s32(ctx, -1);
}

}  // namespace game
