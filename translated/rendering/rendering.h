// Game rendering: the frame's display list, combine and render modes chosen by
// number, the accessors of the offset-table and array blocks in which most of
// the game's ROM data is laid out, and the camera views with their texture
// layers. Every routine takes its arguments in the context's registers and the
// console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- modes.cpp: combine and render modes by number, with their caches ---------------
KALVO_FUNC void func_0020B708(uint8_t* rdram, kalvo_context* ctx);              // 0x0020B708
// Static in the game's code: reached by direct calls only, so it has no table row.
KALVO_FUNC void static_0_0020BC94(uint8_t* rdram, kalvo_context* ctx);          // 0x0020BC94
KALVO_FUNC void gfx_invalidate_mode_cache(uint8_t* rdram, kalvo_context* ctx);  // 0x0020FB08

// ---- blocks.cpp: offset-table blocks, their table form, and array blocks ----------------
KALVO_FUNC void blk_total_size(uint8_t* rdram, kalvo_context* ctx);          // 0x00210968
KALVO_FUNC void blk_entry(uint8_t* rdram, kalvo_context* ctx);               // 0x0021098C
KALVO_FUNC void blk_entry_sized(uint8_t* rdram, kalvo_context* ctx);         // 0x002109A0
KALVO_FUNC void blk_entry_size(uint8_t* rdram, kalvo_context* ctx);          // 0x002109D0
KALVO_FUNC void blk_table_entry(uint8_t* rdram, kalvo_context* ctx);         // 0x00210A00
KALVO_FUNC void blk_table_entry_sized(uint8_t* rdram, kalvo_context* ctx);   // 0x00210A14
KALVO_FUNC void blk_entry_offset_sized(uint8_t* rdram, kalvo_context* ctx);  // 0x00210A44
KALVO_FUNC void blk_describe(uint8_t* rdram, kalvo_context* ctx);            // 0x00210A74
KALVO_FUNC void blk_array_bytes(uint8_t* rdram, kalvo_context* ctx);         // 0x00210A90
KALVO_FUNC void blk_array_describe(uint8_t* rdram, kalvo_context* ctx);      // 0x00210AA8
KALVO_FUNC void blk_array_data(uint8_t* rdram, kalvo_context* ctx);          // 0x00210AC8
KALVO_FUNC void blk_transpose(uint8_t* rdram, kalvo_context* ctx);           // 0x00210AE4

// ---- frame.cpp: the frame's clears, camera-view passes and fades --------------------------
KALVO_FUNC void gfx_draw_frame(uint8_t* rdram, kalvo_context* ctx);  // 0x0025DB7C

// ---- camera_environment.cpp: shakes, the floor region's environment, wobble ------------------
KALVO_FUNC void cam_shake_axis_step(uint8_t* rdram, kalvo_context* ctx);  // 0x0025A748
KALVO_FUNC void cam_shake_apply(uint8_t* rdram, kalvo_context* ctx);      // 0x0025A8A8
KALVO_FUNC void cam_region_env_step(uint8_t* rdram, kalvo_context* ctx);  // 0x0025AFD4
KALVO_FUNC void cam_wobble_reset(uint8_t* rdram, kalvo_context* ctx);     // 0x0025F228
KALVO_FUNC void cam_shake_view(uint8_t* rdram, kalvo_context* ctx);       // 0x0025F420
KALVO_FUNC void cam_spawn_shake(uint8_t* rdram, kalvo_context* ctx);      // 0x0025F750

// ---- camera_views.cpp: the camera manager, its views, pool and layout ----------------------
KALVO_FUNC void cam_view_init(uint8_t* rdram, kalvo_context* ctx);          // 0x0025AA8C
KALVO_FUNC void cam_manager_init(uint8_t* rdram, kalvo_context* ctx);       // 0x0025CFE0
KALVO_FUNC void cam_layout_viewports(uint8_t* rdram, kalvo_context* ctx);   // 0x0025D274
KALVO_FUNC void cam_viewport_approach(uint8_t* rdram, kalvo_context* ctx);  // 0x0025D4B0
KALVO_FUNC void cam_target_reset(uint8_t* rdram, kalvo_context* ctx);       // 0x0025EFC4
KALVO_FUNC void cam_set_mode(uint8_t* rdram, kalvo_context* ctx);           // 0x0025F1E8
KALVO_FUNC void cam_manager_boot(uint8_t* rdram, kalvo_context* ctx);       // 0x0025F5AC
KALVO_FUNC void cam_views_level_reset(uint8_t* rdram, kalvo_context* ctx);  // 0x0025F644
KALVO_FUNC void cam_pool_take(uint8_t* rdram, kalvo_context* ctx);          // 0x0025F6B8
KALVO_FUNC void cam_pool_release(uint8_t* rdram, kalvo_context* ctx);       // 0x0025F710

// ---- camera_update.cpp: the per-frame update of every view, and the sky matrix --------------
KALVO_FUNC void cam_update(uint8_t* rdram, kalvo_context* ctx);      // 0x0025B68C
KALVO_FUNC void cam_update_all(uint8_t* rdram, kalvo_context* ctx);  // 0x0025D638
KALVO_FUNC void cam_sky_matrix(uint8_t* rdram, kalvo_context* ctx);  // 0x002848E0

// ---- camera_services.cpp: targets, fades, flashes, projections, listeners -------------------
KALVO_FUNC void cam_flash_step(uint8_t* rdram, kalvo_context* ctx);              // 0x0025ACB8
KALVO_FUNC void cam_noop(uint8_t* rdram, kalvo_context* ctx);                    // 0x0025F02C
KALVO_FUNC void cam_set_target(uint8_t* rdram, kalvo_context* ctx);              // 0x0025F034
KALVO_FUNC void cam_get_position(uint8_t* rdram, kalvo_context* ctx);            // 0x0025F1C4
KALVO_FUNC void cam_draw_flash(uint8_t* rdram, kalvo_context* ctx);              // 0x0025F264
KALVO_FUNC void cam_screen_flash(uint8_t* rdram, kalvo_context* ctx);            // 0x0025F2E0
KALVO_FUNC void cam_get_fog_colour(uint8_t* rdram, kalvo_context* ctx);          // 0x0025F320
KALVO_FUNC void cam_world_to_screen(uint8_t* rdram, kalvo_context* ctx);         // 0x0025F348
KALVO_FUNC void char_find_by_camera(uint8_t* rdram, kalvo_context* ctx);         // 0x0025F3E8
KALVO_FUNC void cam_point_in_view(uint8_t* rdram, kalvo_context* ctx);           // 0x0025F4A0
KALVO_FUNC void cam_emit_projection(uint8_t* rdram, kalvo_context* ctx);         // 0x0025F4CC
KALVO_FUNC void cam_emit_ortho(uint8_t* rdram, kalvo_context* ctx);              // 0x0025F514
KALVO_FUNC void cam_listener_distance(uint8_t* rdram, kalvo_context* ctx);       // 0x0025F544
KALVO_FUNC void cam_fade_from_black(uint8_t* rdram, kalvo_context* ctx);         // 0x0025F58C
KALVO_FUNC void cam_fade_to_black(uint8_t* rdram, kalvo_context* ctx);           // 0x0025F59C
KALVO_FUNC void cam_nearest_listener(uint8_t* rdram, kalvo_context* ctx);        // 0x0025F838
KALVO_FUNC void cam_mean_listener_distance(uint8_t* rdram, kalvo_context* ctx);  // 0x0025F938

// ---- camera_support.cpp: the view's layer pool, surface jitter, out-of-line steps ----------
KALVO_FUNC void cam_view_pool4_init(uint8_t* rdram, kalvo_context* ctx);  // 0x0025FE34
KALVO_FUNC void shake_axis_clear(uint8_t* rdram, kalvo_context* ctx);     // 0x0025FF40
KALVO_FUNC void shake_axis_set(uint8_t* rdram, kalvo_context* ctx);       // 0x0025FF54
KALVO_FUNC void shake_axis_value(uint8_t* rdram, kalvo_context* ctx);     // 0x0025FF70
KALVO_FUNC void cam_shake_clear(uint8_t* rdram, kalvo_context* ctx);      // 0x0025FFE4
KALVO_FUNC void cam_shake_set(uint8_t* rdram, kalvo_context* ctx);        // 0x0026003C
KALVO_FUNC void cam_shake_step(uint8_t* rdram, kalvo_context* ctx);       // 0x0026009C
KALVO_FUNC void cam_surface_jitter(uint8_t* rdram, kalvo_context* ctx);   // 0x002600F8
KALVO_FUNC void cam_stub(uint8_t* rdram, kalvo_context* ctx);             // 0x00260220
KALVO_FUNC void cam_track_zone(uint8_t* rdram, kalvo_context* ctx);       // 0x00260228
KALVO_FUNC void cam_views_alloc(uint8_t* rdram, kalvo_context* ctx);      // 0x00260344
KALVO_FUNC void cam_views_free(uint8_t* rdram, kalvo_context* ctx);       // 0x00260424
KALVO_FUNC void cam_step_toward(uint8_t* rdram, kalvo_context* ctx);      // 0x002604D0
KALVO_FUNC void cam_draw_fade(uint8_t* rdram, kalvo_context* ctx);        // 0x00260520

// ---- layers.cpp: the view's texture layers ---------------------------------------------------
KALVO_FUNC void layer_update_view(uint8_t* rdram, kalvo_context* ctx);   // 0x002827B4
KALVO_FUNC void pool4_init(uint8_t* rdram, kalvo_context* ctx);          // 0x00282DA0
KALVO_FUNC void layer_setup(uint8_t* rdram, kalvo_context* ctx);         // 0x00282E18
KALVO_FUNC void layer_step(uint8_t* rdram, kalvo_context* ctx);          // 0x00282E58
KALVO_FUNC void layer_take(uint8_t* rdram, kalvo_context* ctx);          // 0x00282FAC
KALVO_FUNC void layer_release(uint8_t* rdram, kalvo_context* ctx);       // 0x00282FF8
KALVO_FUNC void layer_swap(uint8_t* rdram, kalvo_context* ctx);          // 0x00283038
KALVO_FUNC void layer_compare_down(uint8_t* rdram, kalvo_context* ctx);  // 0x0028304C
KALVO_FUNC void layer_compare_up(uint8_t* rdram, kalvo_context* ctx);    // 0x00283078

// ---- view_setup.cpp: a view's set-up commands and its scene passes ---------------------------
KALVO_FUNC void cam_emit_view(uint8_t* rdram, kalvo_context* ctx);    // 0x0025C52C
KALVO_FUNC void scene_draw_view(uint8_t* rdram, kalvo_context* ctx);  // 0x0025CCF8

// ---- lights.cpp: the frame's positional lights and their box tests -----------------------------
KALVO_FUNC void light_frame_begin(uint8_t* rdram, kalvo_context* ctx);        // 0x00215E00
KALVO_FUNC void light_emit_view(uint8_t* rdram, kalvo_context* ctx);          // 0x00215F78
KALVO_FUNC void light_box_overlaps(uint8_t* rdram, kalvo_context* ctx);       // 0x00216368
KALVO_FUNC void light_box_overlaps_flat(uint8_t* rdram, kalvo_context* ctx);  // 0x00216438
KALVO_FUNC void light_list_first(uint8_t* rdram, kalvo_context* ctx);         // 0x002167E8
KALVO_FUNC void light_list_next(uint8_t* rdram, kalvo_context* ctx);          // 0x002167F4

// ---- overlays.cpp: tint, flash and HUD over a view, its edge fills, the sky panorama -----------
KALVO_FUNC void cam_draw_view_overlays(uint8_t* rdram, kalvo_context* ctx);  // 0x0025AE2C
KALVO_FUNC void gfx_draw_screen_fills(uint8_t* rdram, kalvo_context* ctx);   // 0x0025E124
KALVO_FUNC void sky_draw_panorama(uint8_t* rdram, kalvo_context* ctx);       // 0x0028432C

// ---- hud_messages.cpp: the views' timed message lines and their 2D overlay pass ------------
KALVO_FUNC void hud_draw_2d_overlay(uint8_t* rdram, kalvo_context* ctx);  // 0x0025ECD0
KALVO_FUNC void hud_msg_post(uint8_t* rdram, kalvo_context* ctx);         // 0x0025FA00
KALVO_FUNC void hud_msg_post_timed(uint8_t* rdram, kalvo_context* ctx);   // 0x0025FADC
KALVO_FUNC void hud_msg_post_keyed(uint8_t* rdram, kalvo_context* ctx);   // 0x0025FBDC
KALVO_FUNC void hud_msg_post_number(uint8_t* rdram, kalvo_context* ctx);  // 0x0025FD24
KALVO_FUNC void hud_msg_take(uint8_t* rdram, kalvo_context* ctx);         // 0x0025FE50
KALVO_FUNC void hud_msg_release(uint8_t* rdram, kalvo_context* ctx);      // 0x0025FEF0
KALVO_FUNC void hud_msg_clear(uint8_t* rdram, kalvo_context* ctx);        // 0x0025FF34
KALVO_FUNC void hud_msg_pool_alloc(uint8_t* rdram, kalvo_context* ctx);   // 0x002603B8
KALVO_FUNC void hud_msg_pool_free(uint8_t* rdram, kalvo_context* ctx);    // 0x00260488

// ---- materials.cpp: the material set-up ---------------------------------------------------------
KALVO_FUNC void gfx_apply_material(uint8_t* rdram, kalvo_context* ctx);  // 0x0020C408

// ---- models.cpp: immediate model draws, the overlay and the shadow blob ------------------------
KALVO_FUNC void gfx_draw_shadow_blob(uint8_t* rdram, kalvo_context* ctx);  // 0x0020C2B4
KALVO_FUNC void model_draw_lit_a(uint8_t* rdram, kalvo_context* ctx);      // 0x0020DD78
KALVO_FUNC void model_draw_lit_b(uint8_t* rdram, kalvo_context* ctx);      // 0x0020E000
KALVO_FUNC void model_draw_lit_c(uint8_t* rdram, kalvo_context* ctx);      // 0x0020E288
KALVO_FUNC void model_draw_lit_d(uint8_t* rdram, kalvo_context* ctx);      // 0x0020E510
KALVO_FUNC void model_draw_lit_e(uint8_t* rdram, kalvo_context* ctx);      // 0x0020E79C
KALVO_FUNC void model_draw_lit_flash(uint8_t* rdram, kalvo_context* ctx);  // 0x0020EA1C
KALVO_FUNC void model_draw_overlay(uint8_t* rdram, kalvo_context* ctx);    // 0x0020F82C
KALVO_FUNC void model_draw_lit_mtx(uint8_t* rdram, kalvo_context* ctx);    // 0x0020FC14
KALVO_FUNC void model_draw_lit_mtx2(uint8_t* rdram, kalvo_context* ctx);   // 0x0020FE8C

// ---- model_prepare.cpp: model preparation and vertex morphing ----------------------------------
KALVO_FUNC void model_morph_vertices(uint8_t* rdram, kalvo_context* ctx);  // 0x0020D258
KALVO_FUNC void model_prepare(uint8_t* rdram, kalvo_context* ctx);         // 0x0020D5A0
KALVO_FUNC void model_morph_step(uint8_t* rdram, kalvo_context* ctx);      // 0x0020FAA4

// ---- model_batch.cpp: the batched model pass, sort trees, by-address draw entries ---------------
KALVO_FUNC void gfx_flush_model_queue(uint8_t* rdram, kalvo_context* ctx);    // 0x0020ED10
KALVO_FUNC void gfx_draw_model_buckets(uint8_t* rdram, kalvo_context* ctx);   // 0x0020F160
KALVO_FUNC void gfx_reset_state_cache(uint8_t* rdram, kalvo_context* ctx);    // 0x0020FB24
KALVO_FUNC void gfx_end_model_pass(uint8_t* rdram, kalvo_context* ctx);       // 0x0020FB74
KALVO_FUNC void gfx_queue_model(uint8_t* rdram, kalvo_context* ctx);          // 0x0021013C
KALVO_FUNC void gfx_queue_model_rom(uint8_t* rdram, kalvo_context* ctx);      // 0x00210290
KALVO_FUNC void model_draw_variant(uint8_t* rdram, kalvo_context* ctx);       // 0x00210498
KALVO_FUNC void gfx_use_texgen_material(uint8_t* rdram, kalvo_context* ctx);  // 0x002107E0
KALVO_FUNC void gfx_reset_sort_trees(uint8_t* rdram, kalvo_context* ctx);     // 0x0021085C
KALVO_FUNC void sorted_tree_find(uint8_t* rdram, kalvo_context* ctx);         // 0x00210884
KALVO_FUNC void sorted_tree_insert(uint8_t* rdram, kalvo_context* ctx);       // 0x002108CC

// ---- textures.cpp: texture requests, loading and the loader's cache ----------------------------
KALVO_FUNC void model_preload_textures(uint8_t* rdram, kalvo_context* ctx);  // 0x002106EC
KALVO_FUNC void id_pair_clear(uint8_t* rdram, kalvo_context* ctx);           // 0x0021084C
KALVO_FUNC void tex_load(uint8_t* rdram, kalvo_context* ctx);                // 0x0024D6F8
KALVO_FUNC void id_pair_set(uint8_t* rdram, kalvo_context* ctx);             // 0x0024E4DC
KALVO_FUNC void tex_level_entry(uint8_t* rdram, kalvo_context* ctx);         // 0x0024E4E8
KALVO_FUNC void tex_acquire(uint8_t* rdram, kalvo_context* ctx);             // 0x0024E510
KALVO_FUNC void tex_resolve_parts(uint8_t* rdram, kalvo_context* ctx);       // 0x0024E55C
KALVO_FUNC void tex_invalidate_cache(uint8_t* rdram, kalvo_context* ctx);    // 0x0024E5D8
KALVO_FUNC void tex_post_load(uint8_t* rdram, kalvo_context* ctx);           // 0x0024E5E8

// ---- sorting.cpp: the game's sort and the matrix pool ------------------------------------------
KALVO_FUNC void util_qsort(uint8_t* rdram, kalvo_context* ctx);          // 0x00259230
KALVO_FUNC void util_select_sort(uint8_t* rdram, kalvo_context* ctx);    // 0x00259424
KALVO_FUNC void gfx_mtx_pool_init(uint8_t* rdram, kalvo_context* ctx);   // 0x002594E0
KALVO_FUNC void gfx_mtx_pool_reset(uint8_t* rdram, kalvo_context* ctx);  // 0x00259548
KALVO_FUNC void gfx_mtx_alloc(uint8_t* rdram, kalvo_context* ctx);       // 0x00259578

// ---- layer_draw.cpp: drawing the view's texture layers ------------------------------------------
KALVO_FUNC void layer_draw(uint8_t* rdram, kalvo_context* ctx);      // 0x00281D50
KALVO_FUNC void layer_draw_all(uint8_t* rdram, kalvo_context* ctx);  // 0x00282B44

// ---- effects.cpp: timed effect records ------------------------------------------------------
KALVO_FUNC void class_record_init(uint8_t* rdram, kalvo_context* ctx);      // 0x0024D6D8
KALVO_FUNC void fx_record_init(uint8_t* rdram, kalvo_context* ctx);         // 0x002595B0
KALVO_FUNC void fx_move_record(uint8_t* rdram, kalvo_context* ctx);         // 0x002595CC
KALVO_FUNC void fx_release_record(uint8_t* rdram, kalvo_context* ctx);      // 0x00259680
KALVO_FUNC void fx_alloc_effect_array(uint8_t* rdram, kalvo_context* ctx);  // 0x002596EC
KALVO_FUNC void fx_init_records(uint8_t* rdram, kalvo_context* ctx);        // 0x0025973C
KALVO_FUNC void fx_spawn_at_point(uint8_t* rdram, kalvo_context* ctx);      // 0x00259810
KALVO_FUNC void fx_update_timers(uint8_t* rdram, kalvo_context* ctx);       // 0x002599E0
KALVO_FUNC void fx_draw_records(uint8_t* rdram, kalvo_context* ctx);        // 0x00259B3C
KALVO_FUNC void fx_collect_solid(uint8_t* rdram, kalvo_context* ctx);       // 0x00259CBC
KALVO_FUNC void fx_take_record(uint8_t* rdram, kalvo_context* ctx);         // 0x00259DC8
KALVO_FUNC void fx_return_record(uint8_t* rdram, kalvo_context* ctx);       // 0x00259E40

// ---- trails.cpp: the effect system's trails, their parts, pools and lists ----------------------
KALVO_FUNC void fx_emit_part(uint8_t* rdram, kalvo_context* ctx);             // 0x002605F8
KALVO_FUNC void fx_update_one(uint8_t* rdram, kalvo_context* ctx);            // 0x00260BD4
KALVO_FUNC void fx_update_for_owner(uint8_t* rdram, kalvo_context* ctx);      // 0x002619D8
KALVO_FUNC void fx_spawn_attached(uint8_t* rdram, kalvo_context* ctx);        // 0x00261C7C
KALVO_FUNC void fx_system_init(uint8_t* rdram, kalvo_context* ctx);           // 0x00261E74
KALVO_FUNC void fx_system_update(uint8_t* rdram, kalvo_context* ctx);         // 0x00261EEC
KALVO_FUNC void fx_part_take(uint8_t* rdram, kalvo_context* ctx);             // 0x00262090
KALVO_FUNC void fx_part_release(uint8_t* rdram, kalvo_context* ctx);          // 0x002620DC
KALVO_FUNC void fx_stub(uint8_t* rdram, kalvo_context* ctx);                  // 0x00262134
KALVO_FUNC void fx_emit_from_node(uint8_t* rdram, kalvo_context* ctx);        // 0x0026213C
KALVO_FUNC void fx_emit_from_object(uint8_t* rdram, kalvo_context* ctx);      // 0x0026220C
KALVO_FUNC void fx_detach_owner(uint8_t* rdram, kalvo_context* ctx);          // 0x002622E8
KALVO_FUNC void fx_update_all(uint8_t* rdram, kalvo_context* ctx);            // 0x00262380
KALVO_FUNC void fx_resolve_texture(uint8_t* rdram, kalvo_context* ctx);       // 0x00262458
KALVO_FUNC void fx_detach(uint8_t* rdram, kalvo_context* ctx);                // 0x00262488
KALVO_FUNC void fx_emit_from_object_one(uint8_t* rdram, kalvo_context* ctx);  // 0x002627A4
KALVO_FUNC void fx_find_keyed(uint8_t* rdram, kalvo_context* ctx);            // 0x00262850
KALVO_FUNC void fx_list_clear(uint8_t* rdram, kalvo_context* ctx);            // 0x002628E8
KALVO_FUNC void fx_list_prepend(uint8_t* rdram, kalvo_context* ctx);          // 0x002628F8
KALVO_FUNC void fx_list_append(uint8_t* rdram, kalvo_context* ctx);           // 0x00262940
KALVO_FUNC void fx_list_remove(uint8_t* rdram, kalvo_context* ctx);           // 0x00262988
KALVO_FUNC void fx_pool_init(uint8_t* rdram, kalvo_context* ctx);             // 0x002629E8
KALVO_FUNC void fx_pool_take(uint8_t* rdram, kalvo_context* ctx);             // 0x00262A74
KALVO_FUNC void fx_release(uint8_t* rdram, kalvo_context* ctx);               // 0x00262B2C

// ---- trail_draw.cpp: the trails drawn into a view, and the frame's vertex pool ----------------
KALVO_FUNC void fx_build_ring(uint8_t* rdram, kalvo_context* ctx);            // 0x00260774
KALVO_FUNC void fx_face_camera(uint8_t* rdram, kalvo_context* ctx);           // 0x00260E1C
KALVO_FUNC void fx_refresh_bound_parts(uint8_t* rdram, kalvo_context* ctx);   // 0x00260FC0
KALVO_FUNC void fx_draw_mesh(uint8_t* rdram, kalvo_context* ctx);             // 0x002611DC
KALVO_FUNC void fx_anim_frame(uint8_t* rdram, kalvo_context* ctx);            // 0x00261818
KALVO_FUNC void fx_vtx_alloc(uint8_t* rdram, kalvo_context* ctx);             // 0x00261F14
KALVO_FUNC void gfx_vtx_pool_reset(uint8_t* rdram, kalvo_context* ctx);       // 0x00261F4C
KALVO_FUNC void fx_draw_all(uint8_t* rdram, kalvo_context* ctx);              // 0x00261F7C
KALVO_FUNC void fx_face_camera_all(uint8_t* rdram, kalvo_context* ctx);       // 0x00262500
KALVO_FUNC void fx_refresh_part(uint8_t* rdram, kalvo_context* ctx);          // 0x0026265C
KALVO_FUNC void fx_draw_list(uint8_t* rdram, kalvo_context* ctx);             // 0x00262890

}  // namespace game
