// The game kernel: boot, threads, main loop, the main heap and the memory
// start-up, intrusive lists and counting locks, the DMA thread that reads the
// cartridge, the worker thread that runs game functions for other threads, and the
// two RNC decoders. Every routine takes its arguments in the context's registers
// and the console stack, as the game calls it; the kernel's objects live at fixed
// console addresses.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- the actor routines the world code calls (translated in actors/) ----------------
KALVO_FUNC void actor_update(uint8_t* rdram, kalvo_context* ctx);            // 0x002170F4
KALVO_FUNC void actor_setup_model_anim(uint8_t* rdram, kalvo_context* ctx);  // 0x00216F18
KALVO_FUNC void trig_execute(uint8_t* rdram, kalvo_context* ctx);            // 0x0021B4F8
KALVO_FUNC void trig_fire(uint8_t* rdram, kalvo_context* ctx);               // 0x0021B768
KALVO_FUNC void trig_fire_positioned(uint8_t* rdram, kalvo_context* ctx);    // 0x0021B7E8
KALVO_FUNC void actor_release_resources(uint8_t* rdram, kalvo_context* ctx); // 0x00219C3C
KALVO_FUNC void actor_run_ai(uint8_t* rdram, kalvo_context* ctx);            // 0x0021A5E8
KALVO_FUNC void actor_set_state(uint8_t* rdram, kalvo_context* ctx);         // 0x0023E684

// ---- the world objects' frame and drawing the world pass runs (in world/objects/) ------
KALVO_FUNC void obj_update_all(uint8_t* rdram, kalvo_context* ctx);  // 0x00255C1C
KALVO_FUNC void obj_draw_all(uint8_t* rdram, kalvo_context* ctx);    // 0x0025620C

// ---- the class-record queries the kernel asks (in characters/) ---------------------
KALVO_FUNC void actor_height(uint8_t* rdram, kalvo_context* ctx);       // 0x00227FEC
KALVO_FUNC void actor_base_offset(uint8_t* rdram, kalvo_context* ctx);  // 0x0022957C
KALVO_FUNC void actor_is_solid(uint8_t* rdram, kalvo_context* ctx);     // 0x00227ED8
KALVO_FUNC void actor_is_active(uint8_t* rdram, kalvo_context* ctx);    // 0x00229334

// ---- the props the world passes update and draw (in characters/props_frame.cpp) -----
KALVO_FUNC void actor_update_prop_spin_scale(uint8_t* rdram, kalvo_context* ctx);  // 0x0022AB50
KALVO_FUNC void actor_draw_prop(uint8_t* rdram, kalvo_context* ctx);  // 0x0022A760

// ---- routines of other areas the world passes and the level set-up call ------------
// The world pass's and world drawing's neighbours.
KALVO_FUNC void scenery_broadcast_points(uint8_t* rdram, kalvo_context* ctx);  // 0x00227A04
KALVO_FUNC void scenery_model_preload(uint8_t* rdram, kalvo_context* ctx);  // 0x00227BA0
KALVO_FUNC void scenery_draw(uint8_t* rdram, kalvo_context* ctx);  // 0x00227738
// The level set-up's and the mode handlers' neighbours.
KALVO_FUNC void actor_despawn(uint8_t* rdram, kalvo_context* ctx);  // 0x00287E14

// ---- world_draw.cpp: the world's pieces of each view's scene (declared in world.h too) ----
KALVO_FUNC void world_draw_actor_layers(uint8_t* rdram, kalvo_context* ctx);  // 0x00200A34
KALVO_FUNC void world_draw_level(uint8_t* rdram, kalvo_context* ctx);  // 0x0020234C
KALVO_FUNC void world_draw_actors(uint8_t* rdram, kalvo_context* ctx);  // 0x00203890
KALVO_FUNC void world_draw_scene(uint8_t* rdram, kalvo_context* ctx);  // 0x002039CC

// ---- frame.cpp: frame records, the frame's display list and its graphics task ----------------
KALVO_FUNC void gfx_begin_frame(uint8_t* rdram, kalvo_context* ctx);       // 0x00206C30
KALVO_FUNC void game_frame_render(uint8_t* rdram, kalvo_context* ctx);     // 0x00207948
KALVO_FUNC void gfx_draw_filled_rect(uint8_t* rdram, kalvo_context* ctx);  // 0x002095C4
KALVO_FUNC void gfx_frame_open(uint8_t* rdram, kalvo_context* ctx);        // 0x00209874
KALVO_FUNC void gfx_frame_close(uint8_t* rdram, kalvo_context* ctx);       // 0x002098B8
KALVO_FUNC void game_frames_init(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void gfx_next_frame_record(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void gfx_submit_frame_tasks(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void gfx_init_quad_vertices(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void gfx_fill_rect_direct(uint8_t* rdram, kalvo_context* ctx);  // 0x00206A98

// ---- boot.cpp: boot, the idle and main threads and the main message loop -------------------
KALVO_FUNC void boot_main_thread(uint8_t* rdram, kalvo_context* ctx);  // 0x00207044
KALVO_FUNC void boot_defaults(uint8_t* rdram, kalvo_context* ctx);     // 0x00209418
KALVO_FUNC void boot_idle_thread(uint8_t* rdram, kalvo_context* ctx);  // 0x00209510
KALVO_FUNC void boot_game(uint8_t* rdram, kalvo_context* ctx);         // 0x00209C34
KALVO_FUNC void boot_create_idle_thread(uint8_t* rdram, kalvo_context* ctx);

// ---- main_loop.cpp: retraces, the frame step and frame timing ---------------------------------
KALVO_FUNC void game_wait_frame_done(uint8_t* rdram, kalvo_context* ctx);  // 0x0020957C
KALVO_FUNC void game_on_retrace(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void game_frame_step(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void game_update_controllers(uint8_t* rdram, kalvo_context* ctx);

// ---- modes.cpp: mode requests and the mode switch ---------------------------------------------
KALVO_FUNC void game_switch_mode(uint8_t* rdram, kalvo_context* ctx);           // 0x0020910C
KALVO_FUNC void game_reload_level_players(uint8_t* rdram, kalvo_context* ctx);  // 0x00209A50
KALVO_FUNC void game_request_mode(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void game_set_mode_now(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void game_fade_in_start(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void game_exit_mode10_reason1(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void game_exit_mode10_reason2(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void game_begin_world(uint8_t* rdram, kalvo_context* ctx);

// ---- mode_handlers.cpp: the modes' enter and retrace handlers and their reset -------
KALVO_FUNC void mode_enter_reset(uint8_t* rdram, kalvo_context* ctx);      // 0x00209B80
KALVO_FUNC void title_timer_clear(uint8_t* rdram, kalvo_context* ctx);     // 0x00209C14
KALVO_FUNC void title_active(uint8_t* rdram, kalvo_context* ctx);          // 0x00209C24
KALVO_FUNC void mode_enter_attract(uint8_t* rdram, kalvo_context* ctx);    // 0x0020B540
KALVO_FUNC void mode_retrace_attract(uint8_t* rdram, kalvo_context* ctx);  // 0x0020B5C0
KALVO_FUNC void func_00208D2C(uint8_t* rdram, kalvo_context* ctx);  // front end, enter
KALVO_FUNC void func_00208E94(uint8_t* rdram, kalvo_context* ctx);  // play, enter
KALVO_FUNC void func_00209270(uint8_t* rdram, kalvo_context* ctx);  // match, enter
KALVO_FUNC void func_0020A154(uint8_t* rdram, kalvo_context* ctx);  // menu without the reset, enter
KALVO_FUNC void func_0020A260(uint8_t* rdram, kalvo_context* ctx);  // timer screen, enter
KALVO_FUNC void func_0020A298(uint8_t* rdram, kalvo_context* ctx);  // timer screen, retrace
KALVO_FUNC void func_0020A32C(uint8_t* rdram, kalvo_context* ctx);  // intro timer, retrace
KALVO_FUNC void func_0020A3B4(uint8_t* rdram, kalvo_context* ctx);  // title, enter
KALVO_FUNC void func_0020A3F8(uint8_t* rdram, kalvo_context* ctx);  // title, retrace
KALVO_FUNC void func_0020A4E4(uint8_t* rdram, kalvo_context* ctx);  // attract kind 85, enter
KALVO_FUNC void func_0020A55C(uint8_t* rdram, kalvo_context* ctx);  // attract kind 85, retrace
KALVO_FUNC void func_0020A714(uint8_t* rdram, kalvo_context* ctx);  // attract kind 100, enter
KALVO_FUNC void func_0020A78C(uint8_t* rdram, kalvo_context* ctx);  // attract kind 100, retrace
KALVO_FUNC void func_0020A924(uint8_t* rdram, kalvo_context* ctx);  // attract kind 90, enter
KALVO_FUNC void func_0020A99C(uint8_t* rdram, kalvo_context* ctx);  // attract kind 90, retrace
KALVO_FUNC void func_0020AA98(uint8_t* rdram, kalvo_context* ctx);  // attract kind 110, enter
KALVO_FUNC void func_0020AB10(uint8_t* rdram, kalvo_context* ctx);  // attract kind 110, retrace
KALVO_FUNC void func_0020AC0C(uint8_t* rdram, kalvo_context* ctx);  // attract kind 111, enter
KALVO_FUNC void func_0020AC84(uint8_t* rdram, kalvo_context* ctx);  // attract kind 111, retrace
KALVO_FUNC void func_0020ADB8(uint8_t* rdram, kalvo_context* ctx);  // menu, enter
KALVO_FUNC void func_0020AEA4(uint8_t* rdram, kalvo_context* ctx);  // menu over fading views, enter
KALVO_FUNC void func_0020AFF4(uint8_t* rdram, kalvo_context* ctx);  // menu after play, enter
KALVO_FUNC void func_0020B110(uint8_t* rdram, kalvo_context* ctx);  // front-end screen set, enter
KALVO_FUNC void func_0020B1C8(uint8_t* rdram, kalvo_context* ctx);  // front-end screen set, retrace
KALVO_FUNC void func_0020B21C(uint8_t* rdram, kalvo_context* ctx);  // video re-apply, retrace
KALVO_FUNC void func_0020B28C(uint8_t* rdram, kalvo_context* ctx);  // timed match, retrace
KALVO_FUNC void func_0020B388(uint8_t* rdram, kalvo_context* ctx);  // attract of the front end's kind, enter
KALVO_FUNC void func_0020B410(uint8_t* rdram, kalvo_context* ctx);  // attract of the front end's kind, retrace
KALVO_FUNC void func_0020B520(uint8_t* rdram, kalvo_context* ctx);  // match result, retrace

// ---- mode_screens.cpp: the modes' draw handlers, screens and their routines ----------
KALVO_FUNC void func_00207E80(uint8_t* rdram, kalvo_context* ctx);  // controller-pak screen, draw
KALVO_FUNC void func_00208188(uint8_t* rdram, kalvo_context* ctx);  // text screen of a table, draw
KALVO_FUNC void func_00208708(uint8_t* rdram, kalvo_context* ctx);  // text screen of a turning object, draw
KALVO_FUNC void func_00208A3C(uint8_t* rdram, kalvo_context* ctx);  // text screen of ten lines, draw
// game_screen_record  a0=game state -> v0=the screen record (the camera manager's default view)
KALVO_FUNC void game_screen_record(uint8_t* rdram, kalvo_context* ctx);    // 0x00209710
KALVO_FUNC void cont_pak_status_page(uint8_t* rdram, kalvo_context* ctx);  // 0x0020979C
KALVO_FUNC void func_00209DC8(uint8_t* rdram, kalvo_context* ctx);  // fade machine over its own constants
KALVO_FUNC void func_00209F48(uint8_t* rdram, kalvo_context* ctx);  // fade rectangle over its own constants, draw
KALVO_FUNC void func_0020A1F0(uint8_t* rdram, kalvo_context* ctx);  // empty
KALVO_FUNC void func_0020A1F8(uint8_t* rdram, kalvo_context* ctx);  // scene, draw
KALVO_FUNC void func_0020A220(uint8_t* rdram, kalvo_context* ctx);  // controller-pak screen, enter
KALVO_FUNC void func_0020A258(uint8_t* rdram, kalvo_context* ctx);  // empty
KALVO_FUNC void func_0020A324(uint8_t* rdram, kalvo_context* ctx);  // empty
KALVO_FUNC void func_0020A63C(uint8_t* rdram, kalvo_context* ctx);  // attract kind 85, draw
KALVO_FUNC void func_0020A86C(uint8_t* rdram, kalvo_context* ctx);  // attract kind 100, draw
KALVO_FUNC void func_0020AA7C(uint8_t* rdram, kalvo_context* ctx);  // attract kind 90, draw
KALVO_FUNC void func_0020ABF0(uint8_t* rdram, kalvo_context* ctx);  // attract kind 110, draw
KALVO_FUNC void func_0020AD78(uint8_t* rdram, kalvo_context* ctx);  // attract kind 111, draw
KALVO_FUNC void func_0020AD94(uint8_t* rdram, kalvo_context* ctx);  // empty
KALVO_FUNC void func_0020AD9C(uint8_t* rdram, kalvo_context* ctx);  // world, draw
KALVO_FUNC void func_0020AE80(uint8_t* rdram, kalvo_context* ctx);  // empty
KALVO_FUNC void func_0020AE88(uint8_t* rdram, kalvo_context* ctx);  // world, draw
KALVO_FUNC void func_0020AF98(uint8_t* rdram, kalvo_context* ctx);  // empty
KALVO_FUNC void func_0020AFA0(uint8_t* rdram, kalvo_context* ctx);  // world, draw
KALVO_FUNC void func_0020AFBC(uint8_t* rdram, kalvo_context* ctx);  // empty
KALVO_FUNC void mode_draw_world(uint8_t* rdram, kalvo_context* ctx);  // 0x0020AFC4
KALVO_FUNC void func_0020B0D8(uint8_t* rdram, kalvo_context* ctx);  // empty
KALVO_FUNC void func_0020B0E0(uint8_t* rdram, kalvo_context* ctx);  // world, draw
KALVO_FUNC void func_0020B1E4(uint8_t* rdram, kalvo_context* ctx);  // front-end screen set, draw
KALVO_FUNC void func_0020B284(uint8_t* rdram, kalvo_context* ctx);  // empty
KALVO_FUNC void func_0020B328(uint8_t* rdram, kalvo_context* ctx);  // timed match, draw
KALVO_FUNC void func_0020B504(uint8_t* rdram, kalvo_context* ctx);  // world, draw
KALVO_FUNC void func_0020B6B4(uint8_t* rdram, kalvo_context* ctx);  // world, draw
KALVO_FUNC void text_draw_centred(uint8_t* rdram, kalvo_context* ctx);  // 0x0020B6D0

// ---- heap.cpp: the main heap and the memory start-up --------------------------------
KALVO_FUNC void heap_memory_init(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_init(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_block_alloc_low(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_block_alloc_high(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_block_alloc_at(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_block_free(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_reset(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void heap_stats(uint8_t* rdram, kalvo_context* ctx);

// ---- lists.cpp: intrusive lists and counting locks -----------------------------------
KALVO_FUNC void list_init(uint8_t* rdram, kalvo_context* ctx);           // 0x0021E590
KALVO_FUNC void list_prepend(uint8_t* rdram, kalvo_context* ctx);        // 0x0021E5A8
KALVO_FUNC void list_append(uint8_t* rdram, kalvo_context* ctx);         // 0x0021E604
KALVO_FUNC void list_insert_before(uint8_t* rdram, kalvo_context* ctx);  // 0x0021E660
KALVO_FUNC void list_insert_after(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_remove(uint8_t* rdram, kalvo_context* ctx);  // 0x0021E7C8
KALVO_FUNC void list_pop_head(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_pop_tail(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_move_to_head(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_move_to_tail(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_random_node(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_contains(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void list_walk(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void counting_lock_init(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void counting_lock_take(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void counting_lock_release(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void lock_wait_free(uint8_t* rdram, kalvo_context* ctx);

// ---- dma.cpp: the DMA thread ----------------------------------------------------------
KALVO_FUNC void dma_create(uint8_t* rdram, kalvo_context* ctx);  // 0x0021EC40
KALVO_FUNC void dma_request_take(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void dma_request_return(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void dma_read_sync(uint8_t* rdram, kalvo_context* ctx);  // 0x0021ED2C
KALVO_FUNC void dma_read_async(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void dma_thread(uint8_t* rdram, kalvo_context* ctx);  // 0x0021EF2C

// ---- worker.cpp: the worker thread ----------------------------------------------------
KALVO_FUNC void worker_create(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void worker_call_sync(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void worker_post(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void worker_wait_idle(uint8_t* rdram, kalvo_context* ctx);  // 0x0021F1A4
KALVO_FUNC void worker_thread(uint8_t* rdram, kalvo_context* ctx);     // 0x0021F1FC

// ---- rnc.cpp: RNC decompression ---------------------------------------------------------
// Both return v0 = 1 when the stream decoded inside its bounds, 0 when it would
// have read past the packed data or written past the unpacked size.
KALVO_FUNC void rnc_unpack_m1(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void rnc_unpack_m2(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void rnc_read_be32(uint8_t* rdram, kalvo_context* ctx);

// ---- res_store.cpp: the resource cache's entries, records, hash table and references ----
// "held": the caller holds the heap lock; "no": no lock needed; others take it.
KALVO_FUNC void res_is_referenced(uint8_t* rdram, kalvo_context* ctx);  // 0x002212A8  no
KALVO_FUNC void heap_alloc_tagged(uint8_t* rdram, kalvo_context* ctx);  // 0x002213F4
KALVO_FUNC void res_release(uint8_t* rdram, kalvo_context* ctx);        // 0x0022170C
KALVO_FUNC void heap_free(uint8_t* rdram, kalvo_context* ctx);          // 0x002217F0
KALVO_FUNC void res_replace(uint8_t* rdram, kalvo_context* ctx);        // 0x00221CC8
KALVO_FUNC void res_slot_pair_set(uint8_t* rdram, kalvo_context* ctx);  // 0x00221E1C
KALVO_FUNC void res_alloc_block(uint8_t* rdram, kalvo_context* ctx);    // 0x00222294
KALVO_FUNC void res_alloc_block_top(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_alloc_entry(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_alloc_sized(uint8_t* rdram, kalvo_context* ctx);  // held
KALVO_FUNC void res_addref(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_addref_nolock(uint8_t* rdram, kalvo_context* ctx);   // held
KALVO_FUNC void res_release_nolock(uint8_t* rdram, kalvo_context* ctx);  // held
KALVO_FUNC void res_touch(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_free_record_count(uint8_t* rdram, kalvo_context* ctx);  // no
KALVO_FUNC void res_free_entry_count(uint8_t* rdram, kalvo_context* ctx);   // no
KALVO_FUNC void res_lru_count(uint8_t* rdram, kalvo_context* ctx);          // no
KALVO_FUNC void res_hash_stats(uint8_t* rdram, kalvo_context* ctx);         // no
KALVO_FUNC void res_next_pow2(uint8_t* rdram, kalvo_context* ctx);          // no
// Internal steps, all called with the heap lock held.
KALVO_FUNC void res_hash_lookup(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_hash_insert(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_hash_remove(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_hash_init(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_entry_new(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_entry_pop(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_entry_free(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_entry_unhash(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_entry_drop(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_touch_entry(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_record_new(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_record_take(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_record_free(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_evict_one(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_evict_step(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_find_evictable(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_heap_alloc(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_block_list_insert(uint8_t* rdram, kalvo_context* ctx);

// ---- res_load.cpp: loads by ROM address, derived resources, load completion ---------------
KALVO_FUNC void res_get(uint8_t* rdram, kalvo_context* ctx);              // 0x0021FB70
KALVO_FUNC void res_request(uint8_t* rdram, kalvo_context* ctx);          // 0x00220194
KALVO_FUNC void res_get_sized(uint8_t* rdram, kalvo_context* ctx);        // 0x002220AC
KALVO_FUNC void res_get_table_entry(uint8_t* rdram, kalvo_context* ctx);  // 0x00222224
KALVO_FUNC void res_set_load_tag(uint8_t* rdram, kalvo_context* ctx);     // 0x00222580  no
KALVO_FUNC void res_get_load_tag(uint8_t* rdram, kalvo_context* ctx);     // no
KALVO_FUNC void res_load_complete(uint8_t* rdram, kalvo_context* ctx);    // held

// ---- res_frames.cpp: frame slots, compaction, the per-frame upkeep, the heap map ---------
KALVO_FUNC void res_purge(uint8_t* rdram, kalvo_context* ctx);           // 0x002218C0
KALVO_FUNC void res_mark_frame_use(uint8_t* rdram, kalvo_context* ctx);  // 0x00221B74
KALVO_FUNC void res_frame_begin(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_frame_end(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_frame_tick(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_heap_map_draw(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_slot_done(uint8_t* rdram, kalvo_context* ctx);           // held
KALVO_FUNC void res_slot_clear(uint8_t* rdram, kalvo_context* ctx);          // held
KALVO_FUNC void res_flush_current_slot(uint8_t* rdram, kalvo_context* ctx);  // held
KALVO_FUNC void res_wait_frames(uint8_t* rdram, kalvo_context* ctx);         // held
KALVO_FUNC void res_compact(uint8_t* rdram, kalvo_context* ctx);             // held

// ---- res_loader.cpp: cache set-up, the loader thread, unpacking -----------------------------
KALVO_FUNC void res_loader_thread(uint8_t* rdram, kalvo_context* ctx);  // 0x002206D8
KALVO_FUNC void res_unpack_job(uint8_t* rdram, kalvo_context* ctx);     // 0x00222E28
KALVO_FUNC void res_unpack(uint8_t* rdram, kalvo_context* ctx);         // 0x00222E48
KALVO_FUNC void res_loader_create(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void res_loader_notify(uint8_t* rdram, kalvo_context* ctx);

// ---- scheduler.cpp: the RSP/RDP task scheduler (thread 7) --------------------------------
KALVO_FUNC void osCreateScheduler(uint8_t* rdram, kalvo_context* ctx);  // 0x00258AFC
KALVO_FUNC void osScAddClient(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void osScRemoveClient(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void sched_submit_task(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void sched_thread(uint8_t* rdram, kalvo_context* ctx);  // 0x00258D38
KALVO_FUNC void sched_take_commands(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void sched_append_task(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void sched_handle_new_task(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void sched_handle_retrace(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void sched_handle_rsp_done(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void sched_handle_rdp_done(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void sched_notify_clients(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void sched_task_done(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void sched_dispatch(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void sched_yield(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void sched_schedule(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void sched_exec_task(uint8_t* rdram, kalvo_context* ctx);  // 0x00258F40
KALVO_FUNC void sched_frame_of(uint8_t* rdram, kalvo_context* ctx);

// ---- pager.cpp: section-1 loading and ROM-backed regions (threads 98 and 99) ----------
KALVO_FUNC void vm_init(uint8_t* rdram, kalvo_context* ctx);            // 0x0028FBA0
KALVO_FUNC void vm_map_main_code(uint8_t* rdram, kalvo_context* ctx);   // 0x0029093C
KALVO_FUNC void vm_region_create(uint8_t* rdram, kalvo_context* ctx);   // 0x00290978
KALVO_FUNC void vm_region_free(uint8_t* rdram, kalvo_context* ctx);     // 0x00290A48
KALVO_FUNC void vm_get_stats(uint8_t* rdram, kalvo_context* ctx);       // 0x00290AC0
KALVO_FUNC void vm_manager_thread(uint8_t* rdram, kalvo_context* ctx);  // 0x00290B10
KALVO_FUNC void vm_loader_thread(uint8_t* rdram, kalvo_context* ctx);   // 0x00290BFC
KALVO_FUNC void vm_alloc_region(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void vm_release_region(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void vm_handle_fault(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void vm_page_loaded(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void vm_find_region(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void vm_map_page(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void vm_unmap_frame(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void vm_next_tlb_slot(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void vm_load_slot(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void vm_update_stats(uint8_t* rdram, kalvo_context* ctx);

// ---- controller.cpp: the game's controller layer ----------------------------------------
KALVO_FUNC void cont_record_init(uint8_t* rdram, kalvo_context* ctx);      // 0x0022C1C4
KALVO_FUNC void cont_read(uint8_t* rdram, kalvo_context* ctx);             // 0x0022C1F8
KALVO_FUNC void cont_init(uint8_t* rdram, kalvo_context* ctx);             // 0x0022C554
KALVO_FUNC void cont_service(uint8_t* rdram, kalvo_context* ctx);          // 0x0022C6A4
KALVO_FUNC void cont_track_paks(uint8_t* rdram, kalvo_context* ctx);       // 0x0022C818
KALVO_FUNC void cont_rumble_reset_all(uint8_t* rdram, kalvo_context* ctx); // 0x0022CD28
KALVO_FUNC void cont_start_pressed(uint8_t* rdram, kalvo_context* ctx);    // 0x0022CE34
KALVO_FUNC void cont_confirm_pressed(uint8_t* rdram, kalvo_context* ctx);  // 0x0022CE54
KALVO_FUNC void cont_back_pressed(uint8_t* rdram, kalvo_context* ctx);     // 0x0022CE64
KALVO_FUNC void cont_left_pressed(uint8_t* rdram, kalvo_context* ctx);     // 0x0022CE74
KALVO_FUNC void cont_right_pressed(uint8_t* rdram, kalvo_context* ctx);    // 0x0022CE8C
KALVO_FUNC void cont_up_pressed(uint8_t* rdram, kalvo_context* ctx);       // 0x0022CEA4
KALVO_FUNC void cont_down_pressed(uint8_t* rdram, kalvo_context* ctx);     // 0x0022CEBC
KALVO_FUNC void cont_latch_all(uint8_t* rdram, kalvo_context* ctx);        // 0x0022CEF0
KALVO_FUNC void cont_take_status(uint8_t* rdram, kalvo_context* ctx);      // 0x0022CF48
KALVO_FUNC void cont_peek_status(uint8_t* rdram, kalvo_context* ctx);      // 0x0022CF80
KALVO_FUNC void cont_lock(uint8_t* rdram, kalvo_context* ctx);             // 0x0022CFAC
KALVO_FUNC void cont_unlock(uint8_t* rdram, kalvo_context* ctx);           // 0x0022CFD8
KALVO_FUNC void cont_read_now(uint8_t* rdram, kalvo_context* ctx);         // 0x0022D000
KALVO_FUNC void cont_pak_present(uint8_t* rdram, kalvo_context* ctx);      // 0x0022D028
KALVO_FUNC void cont_record_reset(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void cont_update_connection(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void cont_update_pad(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void cont_latch(uint8_t* rdram, kalvo_context* ctx);

// ---- rumble.cpp: rumble requests and the motors --------------------------------------------
KALVO_FUNC void cont_count_rumble(uint8_t* rdram, kalvo_context* ctx);       // 0x0022D040
KALVO_FUNC void cont_rumble_update(uint8_t* rdram, kalvo_context* ctx);      // 0x0022D1B0
KALVO_FUNC void cont_rumble_reset(uint8_t* rdram, kalvo_context* ctx);       // 0x0022D2E4
KALVO_FUNC void cont_set_rumble(uint8_t* rdram, kalvo_context* ctx);         // 0x0022D3D4
KALVO_FUNC void cont_set_rumble_all(uint8_t* rdram, kalvo_context* ctx);     // 0x0022D3DC
KALVO_FUNC void rumble_intensity(uint8_t* rdram, kalvo_context* ctx);        // 0x00281538
KALVO_FUNC void rumble_req_set_handle(uint8_t* rdram, kalvo_context* ctx);   // 0x00281798
KALVO_FUNC void reqpool_init(uint8_t* rdram, kalvo_context* ctx);            // 0x002818E8
KALVO_FUNC void reqpool_add(uint8_t* rdram, kalvo_context* ctx);             // 0x00281988
KALVO_FUNC void reqpool_release_matching(uint8_t* rdram, kalvo_context* ctx);// 0x00281A9C
KALVO_FUNC void reqpool_release_all(uint8_t* rdram, kalvo_context* ctx);     // 0x00281B54
KALVO_FUNC void rumble_env_init(uint8_t* rdram, kalvo_context* ctx);         // 0x00281BD0
KALVO_FUNC void rumble_env_step(uint8_t* rdram, kalvo_context* ctx);         // 0x00281BE0
KALVO_FUNC void rumble_env_value(uint8_t* rdram, kalvo_context* ctx);        // 0x00281CD0

// ---- fixed places in console memory ------------------------------------------------------
namespace kernel {

inline constexpr uint32_t main_heap = 0x800DCA08;
inline constexpr uint32_t dma_object = 0x800DCA18;
inline constexpr uint32_t mem_size = 0x800E1AA8;
inline constexpr uint32_t mem_top = 0x800E1AAC;
inline constexpr uint32_t worker_object = 0x800E1AB0;
inline constexpr uint32_t thread_priority_table = 0x800B1FA8;
inline constexpr uint32_t frame_counter = 0x800AB68C;
// The heap runs from here to mem_top.
inline constexpr uint32_t heap_start = 0x8011E000;

// heap_record and the block header in front of every block.
namespace heap_record {
inline constexpr uint32_t free_head = 0x00;
inline constexpr uint32_t free_tail = 0x04;
inline constexpr uint32_t first_block = 0x08;
}  // namespace heap_record
namespace heap_block {
inline constexpr uint32_t free_prev = 0x00;
inline constexpr uint32_t free_next = 0x04;
inline constexpr uint32_t block_prev = 0x08;
inline constexpr uint32_t block_next = 0x0C;
inline constexpr uint32_t used = 0x10;
inline constexpr uint32_t free = 0x14;
inline constexpr uint32_t header_size = 0x20;
}  // namespace heap_block

// list_header and counting_lock.
namespace list_header {
inline constexpr uint32_t head = 0x00;
inline constexpr uint32_t tail = 0x04;
inline constexpr uint32_t prev_offset = 0x08;
inline constexpr uint32_t next_offset = 0x0C;
inline constexpr uint32_t count = 0x10;
inline constexpr uint32_t size = 0x14;
}  // namespace list_header
namespace counting_lock {
inline constexpr uint32_t queue = 0x00;
inline constexpr uint32_t message_slot = 0x18;
inline constexpr uint32_t count = 0x1C;
inline constexpr uint32_t size = 0x20;
}  // namespace counting_lock

// dma_object and dma_request.
namespace dma {
inline constexpr uint32_t request_queue = 0x230;
inline constexpr uint32_t request_ring = 0x248;
inline constexpr uint32_t request_capacity = 512;
inline constexpr uint32_t completion_queue = 0xA48;
inline constexpr uint32_t completion_ring = 0xA60;
// The lowest words of the DMA thread's stack area, which this program's frames
// never reach: the queue on which readers wait while every request is taken.
inline constexpr uint32_t pool_wait_queue = 0xA68;
inline constexpr uint32_t pool_wait_ring = 0xA80;
inline constexpr uint32_t stack_top = 0xE68;
inline constexpr uint32_t requests = 0xE68;
inline constexpr uint32_t request_count = 528;
inline constexpr uint32_t free_list = 0x5068;
inline constexpr uint32_t busy_list = 0x507C;
inline constexpr uint32_t piece_size = 8192;
inline constexpr uint32_t pi_event = 8;
inline constexpr uint32_t pi_message = 2001;
}  // namespace dma
namespace dma_request {
inline constexpr uint32_t rom = 0x00;
inline constexpr uint32_t ram = 0x04;
inline constexpr uint32_t length = 0x08;
inline constexpr uint32_t reply_queue = 0x0C;
inline constexpr uint32_t reply_message = 0x10;
inline constexpr uint32_t in_use = 0x14;
inline constexpr uint32_t prev = 0x18;
inline constexpr uint32_t next = 0x1C;
inline constexpr uint32_t size = 0x20;
}  // namespace dma_request

// worker_object and the three words of a worker request.
namespace worker {
inline constexpr uint32_t request_queue = 0x230;
inline constexpr uint32_t valid_count = 0x238;
inline constexpr uint32_t request_ring = 0x248;
inline constexpr uint32_t request_capacity = 64;
inline constexpr uint32_t stack_top = 0x1348;
}  // namespace worker
namespace worker_request {
inline constexpr uint32_t function = 0x14;
inline constexpr uint32_t argument = 0x18;
inline constexpr uint32_t reply_queue = 0x20;
}  // namespace worker_request

// The OSMesgQueue word that heads its list of threads waiting to receive.
inline constexpr uint32_t mesg_queue_waiting_receivers = 0x00;
inline constexpr uint32_t mesg_queue_valid_count = 0x08;
inline constexpr int32_t os_mesg_noblock = 0;
inline constexpr int32_t os_mesg_block = 1;

// Console addresses of the thread entries and of the unpacking load handler.
inline constexpr uint32_t dma_thread_entry = 0x0021EF2C;
inline constexpr uint32_t worker_thread_entry = 0x0021F1FC;
inline constexpr uint32_t res_loader_thread_entry = 0x002206D8;
inline constexpr uint32_t res_unpack_job_entry = 0x00222E28;

// Priority words of thread_priority_table that the kernel's threads use.
namespace priority {
inline constexpr uint32_t idle_parked = 0x00;
inline constexpr uint32_t idle = 0x04;
inline constexpr uint32_t main = 0x14;
inline constexpr uint32_t worker = 0x0C;
inline constexpr uint32_t worker_raised = 0x18;
inline constexpr uint32_t res_loader = 0x1C;
inline constexpr uint32_t scheduler = 0x28;
inline constexpr uint32_t dma = 0x24;
}  // namespace priority

// game_state and its three frame records.
inline constexpr uint32_t game_state = 0x800C2760;
namespace frame_record {
inline constexpr uint32_t done_message = 0xD0;  // s16 kind 2
inline constexpr uint32_t framebuffer = 0xF0;
inline constexpr uint32_t dl_start = 0xF4;
inline constexpr uint32_t selected = 0xF8;
inline constexpr uint32_t dl_length = 0xFC;
inline constexpr uint32_t retrace_count = 0x104;
inline constexpr uint32_t size = 264;
inline constexpr uint32_t count = 3;
}  // namespace frame_record

// Fields of game_state the kernel owns, and where the records of other areas sit in it.
namespace state {
inline constexpr uint32_t size = 0xAC20;
inline constexpr uint32_t current_frame = 0x318;
inline constexpr uint32_t world_parameter = 0x31C;
inline constexpr uint32_t overlay = 0x1C10;
inline constexpr uint32_t char_pool = 0x96E8;
inline constexpr uint32_t char_used_head = 0x9708;
inline constexpr uint32_t char_used_count = 0x9718;
inline constexpr uint32_t camera_manager = 0x97E8;
inline constexpr uint32_t camera_used_head = 0x9808;
inline constexpr uint32_t mode_entered = 0x9D38;  // byte
inline constexpr uint32_t menu_stack = 0x9D50;
inline constexpr uint32_t options = 0xAAC0;
inline constexpr uint32_t option_controllers = 0xAADE;  // byte
inline constexpr uint32_t play_time = 0xABDC;         // float
inline constexpr uint32_t current_mode = 0xABE0;
inline constexpr uint32_t requested_mode = 0xABE4;
inline constexpr uint32_t fade_state = 0xABE8;  // s16
inline constexpr uint32_t fade_level = 0xABEC;  // float
inline constexpr uint32_t first_start = 0xABF4;
inline constexpr uint32_t reset_flag = 0xABF8;
inline constexpr uint32_t pause_word = 0xABFC;
inline constexpr uint32_t freeze_word = 0xAC00;
inline constexpr uint32_t frame_cleared = 0xAC04;
}  // namespace state
// Fade states.
inline constexpr int16_t fade_none = 0;
inline constexpr int16_t fade_in = 1;
inline constexpr int16_t fade_out = 2;
// Mode numbers the kernel itself names.
inline constexpr int32_t mode_switch = 16;
inline constexpr int32_t mode_play = 13;
// game_mode_table: rows of enter, retrace and draw handler addresses.
namespace mode_row {
inline constexpr uint32_t table = 0x800AB6D0;
inline constexpr uint32_t enter = 0x0;
inline constexpr uint32_t retrace = 0x4;
inline constexpr uint32_t draw = 0x8;
inline constexpr uint32_t size = 12;
}  // namespace mode_row
// The words the mode handlers keep, and the fields of game_state they use.
namespace modes {
inline constexpr uint32_t buttons = 0x800E3D24;  // the merged pad's button word
inline constexpr uint32_t confirm_mask = 0x9000;  // A or START
inline constexpr uint32_t front_end_flag = 0x800AB6C8;
inline constexpr uint32_t title_timer = 0x800CD738;  // float
inline constexpr uint32_t title_latch = 0x800AB6CC;
inline constexpr uint32_t title_flag = 0x800AB678;
inline constexpr uint32_t intro_latch = 0x800AB7B4;
inline constexpr uint32_t match_countdown = 0x800AB7B8;
inline constexpr uint32_t pak_blink = 0x800CD710;
inline constexpr uint32_t pak_stop = 0x800CD9A0;
inline constexpr uint32_t pak_screen_state = 0x800CD9A4;
inline constexpr uint32_t pak_last_answer = 0x800CD990;
inline constexpr uint32_t pak_status = 0x80103DE4;
inline constexpr uint32_t pak_status_entry = 0x80103DC8;
inline constexpr uint32_t view_floats = 0x800AB69C;  // three floats
inline constexpr uint32_t pending_level = 0x800C42FC;  // world record +0x187C
inline constexpr uint32_t overlay_fade_level = 0x800E6F04;
inline constexpr uint32_t text_font = 0x800E6F0C;
inline constexpr uint32_t text_align = 0x800E6F08;
// game_state fields.
inline constexpr uint32_t effect_system = 0x21B8;
inline constexpr uint32_t multiplayer = 0xAAD8;   // byte
inline constexpr uint32_t player_count = 0xAAD9;  // byte
inline constexpr uint32_t variant = 0xAADD;       // signed byte
inline constexpr uint32_t screen_record = 0x9828;
inline constexpr uint32_t world = 0x320;  // the world record
// The world record's variant index.
inline constexpr uint32_t world_variant_index = 0x1778;
}  // namespace modes

// Kinds of the messages on main_queue (the first s16 of the record posted).
inline constexpr int16_t msg_kind_retrace = 1;
inline constexpr int16_t msg_kind_frame_done = 2;
inline constexpr int16_t msg_kind_prenmi = 4;

// The main loop's words and the frame timing.
namespace loop {
inline constexpr uint32_t main_queue = 0x800CD398;
inline constexpr uint32_t main_ring = 0x800CD788;
inline constexpr uint32_t main_capacity = 128;
inline constexpr uint32_t main_client = 0x800CD988;
inline constexpr uint32_t frame_credits = 0x800CD784;
inline constexpr uint32_t frame_last_time = 0x800AB680;  // 64-bit, high word first
inline constexpr uint32_t retraces_per_frame = 0x800CD380;
inline constexpr uint32_t frame_time_factor = 0x800AB698;
inline constexpr uint32_t mode_frame_counter = 0x800AB690;
inline constexpr uint32_t dl_parity = 0x800AB694;
inline constexpr uint32_t tv_rate = 0x800CD70C;
inline constexpr uint32_t identity_matrix = 0x800CD740;
inline constexpr uint32_t exit_reason = 0x800AB6C0;
inline constexpr uint32_t active_controller = 0x80103DD0;
inline constexpr uint32_t world_record = 0x800C2A80;
inline constexpr uint32_t world_start_parameter = 0x9C8EFC;
inline constexpr uint32_t multiplayer_byte = 0x800CD238;
inline constexpr uint32_t overlay_fade_state = 0x800E6F00;
inline constexpr uint32_t caption_records = 0x800E6BC0;
inline constexpr uint32_t os_tv_type = 0x80000300;
// Game data: TV rates (PAL, other), the measured-time scales.
inline constexpr uint32_t tv_rate_pal = 0x800A75F4;
inline constexpr uint32_t tv_rate_other = 0x800A75F8;
inline constexpr uint32_t time_scale_1 = 0x800A75FC;
inline constexpr uint32_t time_scale_2 = 0x800A7600;
// Thread records, entries and stacks of the idle and main threads.
inline constexpr uint32_t idle_thread = 0x800C22F0;
inline constexpr uint32_t idle_entry = 0x00209510;
inline constexpr uint32_t idle_stack_top = 0x800F73B0;
inline constexpr uint32_t main_thread = 0x800C2520;
inline constexpr uint32_t main_entry = 0x00207044;
inline constexpr uint32_t main_stack_top = 0x801013B0;
inline constexpr uint32_t sched_stack_top = 0x801033B0;
inline constexpr uint32_t vi_manager_priority = 254;
inline constexpr uint32_t fpu_divide_by_zero_trap = 0x400;
inline constexpr uint32_t start_button = 0x1000;
inline constexpr uint32_t cont_buttons = 0xC4;
}  // namespace loop

// Frame building: the video words, the microcode and the fade constants.
namespace frame {
inline constexpr uint32_t gfx_dl_ptr = 0x800CD9B8;
inline constexpr uint32_t fb_record = 0x80103E18;
inline constexpr uint32_t rdp_output_length = 0x80103E04;
inline constexpr uint32_t rdp_output = 0x80103E08;
inline constexpr uint32_t framebuffers = 0x80103E0C;  // three words
inline constexpr uint32_t depth_image = 0x80103E30;
inline constexpr uint32_t dl_buffer_0 = 0x80103E38;
inline constexpr uint32_t dl_buffer_1 = 0x80103E3C;
inline constexpr uint32_t screen_width = 0x800BD6A0;
inline constexpr uint32_t screen_height = 0x800BD6A4;
inline constexpr uint32_t video_clear_frames = 0x800BD6B0;
inline constexpr uint32_t scissor_scale = 0x800A75D0;
inline constexpr uint32_t viewports = 0x800CD718;  // two of 16 bytes, by parity
inline constexpr uint32_t quad_vertices = 0x800CD3B0;
inline constexpr uint32_t setup_list_a = 0x800B1000;
inline constexpr uint32_t setup_list_b = 0x800B1030;
inline constexpr uint32_t ucode_boot = 0x800B7C88;
inline constexpr uint32_t ucode_boot_size = 0xD0;
inline constexpr uint32_t ucode = 0x800B7D58;
inline constexpr uint32_t ucode_size = 4096;
inline constexpr uint32_t ucode_data = 0x800BB098;
inline constexpr uint32_t ucode_data_size = 2048;
inline constexpr uint32_t yield_buffer = 0x800F3730;
inline constexpr uint32_t yield_buffer_size = 3072;
// Game-data floats of the fade.
inline constexpr uint32_t fade_clear_level = 0x800A7604;
inline constexpr uint32_t fade_alpha_scale = 0x800A7608;
inline constexpr uint32_t fade_speed = 0x800A7610;
inline constexpr uint32_t fade_out_floor_step = 0x800A7614;
inline constexpr uint32_t fade_out_end = 0x800A7618;
inline constexpr uint32_t fade_in_slow_frame = 0x800A761C;
inline constexpr uint32_t fade_in_slow_step = 0x800A7620;
inline constexpr uint32_t fade_in_end = 0x800A7624;
// Render and combine mode numbers of the fade rectangle.
inline constexpr uint32_t fill_render_mode = 19;
inline constexpr uint32_t fill_combine_mode = 25;
inline constexpr uint32_t depth_fill_render_mode = 20;
}  // namespace frame
// The rest of the OSTask inside an OSScTask.
namespace os_task {
inline constexpr uint32_t flags = 0x14;
inline constexpr uint32_t ucode_boot = 0x18;
inline constexpr uint32_t ucode_boot_size = 0x1C;
inline constexpr uint32_t ucode = 0x20;
inline constexpr uint32_t ucode_size = 0x24;
inline constexpr uint32_t ucode_data = 0x28;
inline constexpr uint32_t ucode_data_size = 0x2C;
inline constexpr uint32_t dram_stack = 0x30;
inline constexpr uint32_t dram_stack_size = 0x34;
inline constexpr uint32_t data = 0x40;
inline constexpr uint32_t data_size = 0x44;
inline constexpr uint32_t yield_data = 0x48;
inline constexpr uint32_t yield_data_size = 0x4C;
}  // namespace os_task

// OSSched, the scheduler record.
namespace sched {
inline constexpr uint32_t record = 0x800CD3F8;
inline constexpr uint32_t retrace_message = 0x000;
inline constexpr uint32_t prenmi_message = 0x020;
inline constexpr uint32_t interrupt_queue = 0x040;
inline constexpr uint32_t interrupt_ring = 0x058;
inline constexpr uint32_t command_queue = 0x078;
inline constexpr uint32_t command_ring = 0x090;
inline constexpr uint32_t queue_capacity = 8;
inline constexpr uint32_t thread = 0x0B0;
inline constexpr uint32_t clients = 0x2E0;
inline constexpr uint32_t audio_head = 0x2E4;
inline constexpr uint32_t gfx_head = 0x2E8;
inline constexpr uint32_t audio_tail = 0x2EC;
inline constexpr uint32_t gfx_tail = 0x2F0;
inline constexpr uint32_t rsp_task = 0x2F4;
inline constexpr uint32_t rdp_task = 0x2F8;
inline constexpr uint32_t retrace_count = 0x2FC;
inline constexpr uint32_t audio_pending = 0x300;
inline constexpr uint32_t thread_id = 7;
inline constexpr uint32_t thread_entry = 0x00258D38;
// Messages on the interrupt queue.
inline constexpr uint32_t msg_new_task = 6;
inline constexpr uint32_t msg_retrace = 666;
inline constexpr uint32_t msg_rsp_done = 667;
inline constexpr uint32_t msg_rdp_done = 668;
inline constexpr uint32_t msg_prenmi = 669;
// Console events the scheduler registers.
inline constexpr uint32_t event_sp = 4;
inline constexpr uint32_t event_dp = 9;
inline constexpr uint32_t event_prenmi = 14;
// The coprocessors as bits of a set of free units.
inline constexpr uint32_t unit_rdp = 1;
inline constexpr uint32_t unit_rsp = 2;
}  // namespace sched
namespace sched_client {
inline constexpr uint32_t next = 0x0;
inline constexpr uint32_t queue = 0x4;
}  // namespace sched_client
// OSScTask: the scheduler's words, then the console's OSTask from +0x10.
namespace sched_task {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t state = 0x04;
inline constexpr uint32_t flags = 0x08;
inline constexpr uint32_t framebuffer = 0x0C;
inline constexpr uint32_t os_task = 0x10;
inline constexpr uint32_t type = 0x10;
inline constexpr uint32_t output_buffer = 0x38;
inline constexpr uint32_t output_buffer_end = 0x3C;
inline constexpr uint32_t reply_queue = 0x50;
inline constexpr uint32_t reply_message = 0x54;
// State and flag bits.
inline constexpr uint32_t needs_rdp = 0x01;
inline constexpr uint32_t needs_rsp = 0x02;
inline constexpr uint32_t yield_requested = 0x10;
inline constexpr uint32_t yielded = 0x20;
inline constexpr uint32_t parallel = 0x10;
inline constexpr uint32_t last_task = 0x20;
inline constexpr uint32_t swap_when_done = 0x40;
inline constexpr uint32_t kind_mask = 0x7;
inline constexpr uint32_t kind_xbus = 3;
// OSTask types.
inline constexpr uint32_t type_graphics = 1;
inline constexpr uint32_t type_audio = 2;
}  // namespace sched_task
// The buffer-swap pacing words the scheduler keeps.
namespace pacing {
inline constexpr uint32_t swap_retrace_count = 0x800CD3F0;
inline constexpr uint32_t swap_pending = 0x800CD994;
inline constexpr uint32_t swap_pending_fb = 0x800CD700;
inline constexpr uint32_t shown_fb = 0x800CD708;
inline constexpr uint32_t ring = 0x800CD388;
inline constexpr uint32_t ring_count = 0x800CD99C;
inline constexpr uint32_t ring_read = 0x800C2750;
inline constexpr uint32_t ring_write = 0x800CD998;
inline constexpr uint32_t frame_record_count = 0x800C0D50;
// frame_retrace_history, newest first.
inline constexpr uint32_t history0 = 0x800CD780;
inline constexpr uint32_t history1 = 0x800C2754;
inline constexpr uint32_t history2 = 0x800CD384;
inline constexpr uint32_t history3 = 0x800CD704;
inline constexpr uint32_t worker_boost_count = 0x800B0D24;
// The word holding display-list buffer 1.
inline constexpr uint32_t dl_buffer_1 = 0x80103E3C;
}  // namespace pacing

// The pager: its state block, queues, threads, frames and section 1's region.
namespace vm {
inline constexpr uint32_t os_mem_size = 0x80000318;
inline constexpr uint32_t state = 0x800EAD18;
inline constexpr uint32_t state_size = 0xCF8;
inline constexpr uint32_t fault_count = 0x800EAD18;
inline constexpr uint32_t pagein_count = 0x800EAD1C;
inline constexpr uint32_t last_fault = 0x800EAD20;
inline constexpr uint32_t stats = 0x800EAD28;
inline constexpr uint32_t fault_message = 0x800EAD38;
inline constexpr uint32_t manager_queue = 0x800EAD3C;
inline constexpr uint32_t manager_ring = 0x800EAD54;
inline constexpr uint32_t manager_capacity = 33;
inline constexpr uint32_t manager_thread = 0x800EADD8;
inline constexpr uint32_t manager_stack_top = 0x800EB208;
inline constexpr uint32_t loader_thread = 0x800EB208;
inline constexpr uint32_t loader_stack_top = 0x800EB638;
inline constexpr uint32_t frames = 0x800EB638;
inline constexpr uint32_t frame_count = 24;
inline constexpr uint32_t free_queue = 0x800EB7B8;
inline constexpr uint32_t free_ring = 0x800EB7D0;
inline constexpr uint32_t loader_queue = 0x800EB7F0;
inline constexpr uint32_t loader_ring = 0x800EB808;
inline constexpr uint32_t request_queue_capacity = 8;
inline constexpr uint32_t requests = 0x800EB828;
inline constexpr uint32_t request_count = 8;
inline constexpr uint32_t frame_list = 0x800EB908;  // {first, last}
inline constexpr uint32_t section1_states = 0x800EB910;
inline constexpr uint32_t tlb_slots = 0x800EB990;
inline constexpr uint32_t section1_region = 0x800EB9F0;
inline constexpr uint32_t next_slot = 0x800EBA08;   // u16
inline constexpr uint32_t first_slot = 0x800EBA0A;  // u16
inline constexpr uint32_t slot_count = 24;
inline constexpr uint32_t frame_memory = 0x80106000;
inline constexpr uint32_t page_size = 0x1000;
inline constexpr uint32_t manager_entry = 0x00290B10;
inline constexpr uint32_t loader_entry = 0x00290BFC;
inline constexpr uint32_t manager_id = 99;
inline constexpr uint32_t loader_id = 98;
inline constexpr uint32_t manager_priority = 147;
inline constexpr uint32_t loader_priority = 148;
inline constexpr uint32_t fault_event = 12;
inline constexpr uint32_t section1_rom = 0xB00C4000;
inline constexpr uint32_t section1_size = 0x16F10;
inline constexpr uint32_t section1_first_page = 1024;
inline constexpr uint32_t section1_pages = 128;
inline constexpr uint32_t address_space = 7;
// Message kinds of the manager queue (the first half-word of each message).
inline constexpr uint16_t kind_fault = 0;
inline constexpr uint16_t kind_page_loaded = 1;
inline constexpr uint16_t kind_free = 2;
inline constexpr uint16_t kind_create = 3;
}  // namespace vm
namespace vm_region {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t first_page = 0x04;  // u16
inline constexpr uint32_t page_count = 0x06;  // u16
inline constexpr uint32_t rom = 0x08;
inline constexpr uint32_t handle = 0x0C;
inline constexpr uint32_t states = 0x10;
inline constexpr uint32_t page_words = 0x14;
inline constexpr uint32_t header_size = 0x18;
}  // namespace vm_region
namespace vm_frame {
inline constexpr uint32_t next = 0x0;
inline constexpr uint32_t prev = 0x4;
inline constexpr uint32_t owner = 0x8;     // u16, 0xFFFF = free
inline constexpr uint32_t number = 0xA;    // u8
inline constexpr uint32_t tlb_slot = 0xB;  // u8, 0xFF = none
inline constexpr uint32_t age = 0xC;
inline constexpr uint32_t size = 16;
}  // namespace vm_frame
namespace vm_request {
inline constexpr uint32_t kind = 0x00;  // u16
// kind 3
inline constexpr uint32_t create_size = 0x04;
inline constexpr uint32_t create_region = 0x08;
inline constexpr uint32_t create_reply = 0x0C;
// kind 2
inline constexpr uint32_t free_address = 0x04;
inline constexpr uint32_t free_reply = 0x08;
// kind 1, the pool records
inline constexpr uint32_t rom = 0x04;
inline constexpr uint32_t length = 0x08;
inline constexpr uint32_t frame = 0x0C;
inline constexpr uint32_t thread = 0x10;
inline constexpr uint32_t state_byte = 0x14;
inline constexpr uint32_t page = 0x18;
inline constexpr uint32_t size = 28;
}  // namespace vm_request
namespace vm_slot {
inline constexpr uint32_t even_page = 0x0;   // u16, 0xFFFF = empty
inline constexpr uint32_t even_frame = 0x2;  // u8
inline constexpr uint32_t odd_frame = 0x3;   // u8
inline constexpr uint32_t size = 4;
}  // namespace vm_slot

// The controller layer's words and records.
namespace cont {
inline constexpr uint32_t ready = 0x800ADA50;         // u8
inline constexpr uint32_t mask = 0x800ADA51;          // u8
inline constexpr uint32_t count = 0x800ADA52;         // u8
inline constexpr uint32_t pak_tracking = 0x800ADA53;  // u8
inline constexpr uint32_t query_countdown = 0x800ADA54;
inline constexpr uint32_t global_pool = 0x800E3A38;
inline constexpr uint32_t global_requests = 0x800E3A68;
inline constexpr uint32_t global_request_count = 8;
inline constexpr uint32_t pads = 0x800E3C48;
inline constexpr uint32_t pad_size = 6;
inline constexpr uint32_t merged = 0x800E3C60;
inline constexpr uint32_t pak_seen = 0x800E3E98;
inline constexpr uint32_t first_found = 0x800E3EA8;  // s16
inline constexpr uint32_t records = 0x800E3EB0;
inline constexpr uint32_t si_state = 0x800E4770;  // u8
inline constexpr uint32_t si_lock = 0x800E4778;
inline constexpr uint32_t si_lock_ring = 0x800E3E90;
inline constexpr uint32_t status = 0x800E4798;
inline constexpr uint32_t status_size = 4;
inline constexpr uint32_t pak_reinserted = 0x800E47A8;
inline constexpr uint32_t si_queue = 0x800E47B8;
inline constexpr uint32_t si_ring = 0x800E4790;
inline constexpr uint32_t pak_removed = 0x800E47D0;
inline constexpr uint32_t controllers = 4;
inline constexpr uint32_t si_event = 5;
inline constexpr uint32_t si_message = 1;
// SI states.
inline constexpr uint8_t si_read = 0;
inline constexpr uint8_t si_query = 1;
inline constexpr uint8_t si_idle = 2;
inline constexpr uint8_t si_reset = 3;
// Game data: stick clamp bounds, smoothing factors, the merged record's factor and scale.
inline constexpr uint32_t stick_low = 0x800A8194;
inline constexpr uint32_t stick_high = 0x800A8198;
inline constexpr uint32_t smoothing_reconnect = 0x800A8190;
inline constexpr uint32_t smoothing_start = 0x800A819C;
inline constexpr uint32_t merged_factor = 0x800A8188;
inline constexpr uint32_t merged_scale = 0x800A818C;
// game_state +0xABE0: the game mode.
inline constexpr uint32_t game_mode = 0xABE0;
inline constexpr uint32_t query_period = 60;
}  // namespace cont
namespace cont_record {
inline constexpr uint32_t connected = 0x00;
inline constexpr uint32_t channel = 0x04;  // u8
inline constexpr uint32_t listener = 0x08;  // three floats
inline constexpr uint32_t stick_x = 0x14;   // s8
inline constexpr uint32_t stick_y = 0x15;   // s8
inline constexpr uint32_t smoothing = 0x18;
inline constexpr uint32_t smooth_x = 0x1C;
inline constexpr uint32_t smooth_y = 0x20;
inline constexpr uint32_t previous = 0x24;
inline constexpr uint32_t current = 0x28;
inline constexpr uint32_t pressed = 0x2C;
inline constexpr uint32_t tapped = 0x30;
inline constexpr uint32_t double_pressed = 0x34;
inline constexpr uint32_t press_or_repeat = 0x38;
inline constexpr uint32_t counters = 0x3C;  // 4 bytes per input bit
inline constexpr uint32_t snapshot = 0xBC;  // copies of +0x24 .. +0x38
inline constexpr uint32_t rumble_pak = 0xD4;
inline constexpr uint32_t rumble_setting = 0xD8;
inline constexpr uint32_t intensity = 0xDC;
inline constexpr uint32_t accumulator = 0xE0;
inline constexpr uint32_t motor = 0xE4;
inline constexpr uint32_t pool = 0x14C;
inline constexpr uint32_t requests = 0x178;
inline constexpr uint32_t request_count = 3;
inline constexpr uint32_t reset_word = 0x22C;
inline constexpr uint32_t size = 0x230;
}  // namespace cont_record

// Rumble: game data, request pools, requests and envelopes.
namespace rumble {
inline constexpr uint32_t threshold = 0x800A81A0;
inline constexpr uint32_t falloff_one = 0x800A9F90;
inline constexpr uint32_t weight_near = 0x800A9F94;
inline constexpr uint32_t cap = 0x800A9F98;
inline constexpr uint32_t table_step = 0x800A9FA8;
inline constexpr uint32_t random_step = 0x800A9FAC;
inline constexpr uint32_t level_scale = 0x800A9FB0;
inline constexpr uint32_t index_scale = 0x800A9FB4;
inline constexpr uint32_t sample_scale = 0x800A9FB8;
inline constexpr uint32_t tv_rate = 0x800CD70C;
inline constexpr uint32_t world_record = 0x800C2A80;
// game_state words that gate the motors: rumble runs while +0xAC00 is 0 and +0xABE4 is 13.
inline constexpr uint32_t paused_word = 0xAC00;
inline constexpr uint32_t play_word = 0xABE4;
inline constexpr uint32_t play_value = 13;
}  // namespace rumble
namespace reqpool {
inline constexpr uint32_t free_list = 0x00;
inline constexpr uint32_t active_list = 0x14;
inline constexpr uint32_t base = 0x28;
inline constexpr uint32_t size = 44;
}  // namespace reqpool
namespace rumble_request {
inline constexpr uint32_t prev = 0x00;
inline constexpr uint32_t next = 0x04;
inline constexpr uint32_t definition = 0x08;
inline constexpr uint32_t position = 0x0C;
inline constexpr uint32_t radius = 0x18;
inline constexpr uint32_t strength = 0x1C;
inline constexpr uint32_t envelope1 = 0x20;
inline constexpr uint32_t envelope2 = 0x2C;
inline constexpr uint32_t handle = 0x38;
inline constexpr uint32_t size = 60;
}  // namespace rumble_request
namespace rumble_envelope {
inline constexpr uint32_t shape = 0x0;
inline constexpr uint32_t time = 0x4;
inline constexpr uint32_t value = 0x8;
}  // namespace rumble_envelope
namespace rumble_shape {
inline constexpr uint32_t mode = 0x00;
inline constexpr uint32_t samples = 0x04;  // mode 0: 16 bytes
inline constexpr uint32_t sample_count = 16;
inline constexpr uint32_t duration = 0x14;  // mode 0
inline constexpr uint32_t period = 0x04;    // mode 1
inline constexpr uint32_t lower = 0x08;     // mode 1, byte
inline constexpr uint32_t upper = 0x09;     // mode 1, byte
inline constexpr uint32_t mode_table = 0;
inline constexpr uint32_t mode_random = 1;
}  // namespace rumble_shape

// The memory size the boot code leaves for the game (it sizes the cache).
inline constexpr uint32_t boot_memory_size = 0x80000318;

// The resource cache's words and tables.
namespace res {
inline constexpr uint32_t hash_buckets = 0x800ACBE8;  // P
inline constexpr uint32_t hash_node_count = 0x800ACBEC;
inline constexpr uint32_t hash_stats = 0x800ACBF0;
inline constexpr uint32_t capacity = 0x800ACBF8;
inline constexpr uint32_t bucket_mask = 0x800E2E00;
inline constexpr uint32_t hash_nodes = 0x800E2E04;
inline constexpr uint32_t probe_mask = 0x800E2E08;
inline constexpr uint32_t entries = 0x800E2E10;
inline constexpr uint32_t free_stack = 0x800E2E14;
inline constexpr uint32_t compact_cursor = 0x800E2E18;
inline constexpr uint32_t records = 0x800E2E1C;
inline constexpr uint32_t lru_list = 0x800E2E20;
inline constexpr uint32_t block_list = 0x800E2E34;
inline constexpr uint32_t slot_active = 0x800E2E48;  // one word per slot
inline constexpr uint32_t slot_wait = 0x800E2E50;
inline constexpr uint32_t current_slot = 0x800E2E58;
inline constexpr uint32_t loader_thread = 0x800E2E60;
inline constexpr uint32_t loader_queue = 0x800E3090;
inline constexpr uint32_t loader_ring = 0x800E30A8;
inline constexpr uint32_t loader_queue_capacity = 64;
inline constexpr uint32_t loader_stack_top = 0x800E39A8;
inline constexpr uint32_t free_records = 0x800E39A8;
inline constexpr uint32_t idle_records = 0x800E39BC;
inline constexpr uint32_t pending_records = 0x800E39D0;
inline constexpr uint32_t slot_uses = 0x800E39E4;
inline constexpr uint32_t free_entry_count = 0x800E39EC;
inline constexpr uint32_t heap_lock = 0x800E39F0;
inline constexpr uint32_t slot_wait_queue = 0x800E3A10;
inline constexpr uint32_t slot_wait_message = 0x800E3A28;
inline constexpr uint32_t load_tag = 0x800E3A2C;
inline constexpr uint32_t clock = 0x800E3A30;
// The tag res_get_sized gives its length read.
inline constexpr uint32_t sized_length_tag = 0x800A7D88;
// Entries that have not been used for this many ticks are evicted first.
inline constexpr uint32_t young_age = 5;
}  // namespace res

// res_entry, 40 bytes.
namespace res_entry {
inline constexpr uint32_t block = 0x00;
inline constexpr uint32_t size = 0x04;
inline constexpr uint32_t refs = 0x08;
inline constexpr uint32_t flags = 0x0C;
inline constexpr uint32_t stamp = 0x10;
inline constexpr uint32_t record = 0x14;
inline constexpr uint32_t lru_prev = 0x18;
inline constexpr uint32_t lru_next = 0x1C;
inline constexpr uint32_t block_prev = 0x20;
inline constexpr uint32_t block_next = 0x24;
inline constexpr uint32_t bytes = 40;
}  // namespace res_entry

// Entry flags; the low byte also carries the allocation flags.
namespace res_flag {
inline constexpr uint32_t pinned = 0x001;
inline constexpr uint32_t kept = 0x002;
inline constexpr uint32_t carried = 0x00C;
inline constexpr uint32_t evict_young = 0x010;
inline constexpr uint32_t top = 0x020;
inline constexpr uint32_t referenced = 0x100;
inline constexpr uint32_t slot0 = 0x200;
inline constexpr uint32_t slot1 = 0x400;
inline constexpr uint32_t live = 0x800;
inline constexpr uint32_t on_block_list = 0x1000;
// Never evicted nor freed by a drop: referenced, frame-held or kept.
inline constexpr uint32_t held = 0x702;
// Never moved: referenced, frame-held or pinned.
inline constexpr uint32_t unmovable = 0x701;
}  // namespace res_flag

// res_record, 44 bytes; also the worker request of its own load.
namespace res_record {
inline constexpr uint32_t entry = 0x00;
inline constexpr uint32_t second_entry = 0x04;
inline constexpr uint32_t id = 0x08;
inline constexpr uint32_t size = 0x0C;
inline constexpr uint32_t state = 0x10;
inline constexpr uint32_t function = 0x14;
inline constexpr uint32_t argument = 0x18;
inline constexpr uint32_t alloc_flags = 0x1C;
inline constexpr uint32_t reply_queue = 0x20;
inline constexpr uint32_t next = 0x24;
inline constexpr uint32_t prev = 0x28;
inline constexpr uint32_t bytes = 44;
}  // namespace res_record

// Record states: live, plus the steps a load still has to go through.
namespace res_state {
inline constexpr uint32_t live = 0x1;
inline constexpr uint32_t transfer = 0x2;
inline constexpr uint32_t handler = 0x4;
inline constexpr uint32_t handler_to_queue = 0x8;
}  // namespace res_state

// res_hash_node, 16 bytes.
namespace res_hash_node {
inline constexpr uint32_t id = 0x00;
inline constexpr uint32_t record = 0x04;
inline constexpr uint32_t index = 0x08;
inline constexpr uint32_t next = 0x0C;
inline constexpr uint32_t bytes = 16;
}  // namespace res_hash_node

}  // namespace kernel

}  // namespace game
