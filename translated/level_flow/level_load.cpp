// Level loading and unloading. A level load replaces the level part of the
// world record: it lets go of the previous level, resets the per-level pools,
// loads the level directory's eight entries through the resource cache (their
// handlers build the run-time blocks while the load waits), rebuilds the lists
// other code reads, restarts every actor in its state and hands the level to the
// characters, the cameras and the sound code. Also here: the persistent state's
// reload, the scene light from the level settings, the trigger lists' binding
// and, in multiplayer, the preload of every cell.
#include "actors/actors.h"
#include "actors/pooled_actors.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "characters/props.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "rendering/rendering.h"
#include "world/objects/objects.h"
#include "world/world.h"

#include <cmath>

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace world;

constexpr uint32_t worker = 0x800E1AB0;
constexpr uint32_t dma_manager = 0x800DCA18;
constexpr uint32_t multiplayer = 0x800CD238;
constexpr uint32_t kernel_level_word = 0x800AB690;
constexpr uint32_t level_load_tag = 8;
constexpr uint32_t char_count = 0x800CBE50, char_size = 5568;
constexpr uint32_t char_list_head = 0x800CBE68, char_next = 0x159C;
constexpr uint32_t char_statistic = 0x1585;
constexpr uint32_t voice_slot_pool = 0x800E6BC0;
constexpr uint32_t attached_list = 0x800C2238, attached_entries = 0x800C2000, attached_count = 15;
constexpr uint32_t state_byte = 0x198;
constexpr uint32_t weapon_actor = 0x368, weapon_behaviour = 0x4D0, weapon_state = 0x500;
constexpr uint32_t class_enemy = 12, class_listed = 13;
constexpr uint32_t class_listed_key = 0xC;  // s16 of the class record
constexpr uint32_t class13_capacity = 32;
constexpr uint32_t matrix_size = 64, matrices = 800, matrices_multiplayer = 1200;
constexpr uint32_t alloc_flags = 3;
constexpr uint32_t cell_flags = 4;
constexpr uint32_t scenery_texture_class = 8, prop_texture_class = 4;

// Handlers named by the loads and the labels the game passes with them.
constexpr uint32_t build_collision = 0x0041331C, build_actors = 0x004135F8, build_paths = 0x00414820;
constexpr uint32_t matrix_tag = 0x800A7480;
constexpr uint32_t directory_tag = 0x800A748C;
constexpr uint32_t entry_tags[8] = {0x800A74D0, 0x800A7498, 0x800A74C4, 0x800A74E8,
                                    0x800A74A4, 0x800A74B0, 0x800A74DC, 0x800A74FC};
constexpr uint32_t light_length = 0x800A7440;
constexpr uint32_t settings_light = 0x0A, settings_ambient = 0x0D, settings_direction = 0x11;

// One data entry of the level directory: its resource entry, and its data
// address (0 when the entry did not load) in `data`.
uint32_t load_entry(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t dir, uint32_t rom, uint32_t i,
                    uint32_t handler, uint32_t& data) {
    const uint32_t entry = call_stacked(res_get_table_entry, rdram, ctx, {0, dir, i, rom, w, handler, entry_tags[i]});
    data = entry != 0 ? read_u32(rdram, entry) : 0;
    return entry;
}

void free_word(uint8_t* rdram, kalvo_context* ctx, uint32_t word) {
    const uint32_t entry = read_u32(rdram, word);
    if (entry != 0) call(heap_free, rdram, ctx, {0, entry});
}

struct Range {
    uint32_t array, first, end;
};
Range level_actors(uint8_t* rdram, uint32_t w) {
    return {read_u32(rdram, w + wr::actors), read_u32(rdram, w + wr::actor_first), read_u32(rdram, w + wr::actor_count)};
}
uint32_t class_id_of(uint8_t* rdram, uint32_t a) {
    const uint32_t c = read_u32(rdram, a + world::actor::class_record);
    return c != 0 ? read_u32(rdram, c) : 0;
}

void restart_state(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t behaviour, uint32_t state) {
    call(actor_set_state, rdram, ctx, {a, a + behaviour, read_u8(rdram, a + state)});
}

// The actors of class 13 in array order, at most 32, and the first of them
// whose class record has 0 at +0xC.
void list_class13(uint8_t* rdram, uint32_t w) {
    write_u32(rdram, w + wr::class13_slot, 0);
    for (uint32_t s = 0; s < class13_capacity; ++s) write_u32(rdram, w + wr::class13_list + 4 * s, 0);
    const uint32_t array = read_u32(rdram, w + wr::actors), n = read_u32(rdram, w + wr::actor_count);
    uint32_t listed = 0;
    for (uint32_t i = 0; i < n && listed < class13_capacity; ++i) {
        const uint32_t a = array + actor_size * i;
        if (class_id_of(rdram, a) == class_listed) write_u32(rdram, w + wr::class13_list + 4 * listed++, a);
    }
    for (uint32_t s = 0; s < listed; ++s) {
        const uint32_t a = read_u32(rdram, w + wr::class13_list + 4 * s);
        if (read_s16(rdram, read_u32(rdram, a + world::actor::class_record) + class_listed_key) == 0) {
            write_u32(rdram, w + wr::class13_slot, a);
            break;
        }
    }
}
}  // namespace

// level_apply_lights 0x004127AC  a0=world: the scene light from the level
// settings; the direction, normalised to the game's length, also to +0x1750. A
// zero direction leaves those three words as they were.
void level_apply_lights(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    const uint32_t s = read_u32(rdram, w + wr::settings), g = default_light_set;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint8_t ambient = read_u8(rdram, s + settings_ambient + i), light = read_u8(rdram, s + settings_light + i);
        write_u8(rdram, g + i, ambient);
        write_u8(rdram, g + 4 + i, ambient);
        write_u8(rdram, g + 8 + i, light);
        write_u8(rdram, g + 0xC + i, light);
        write_u8(rdram, g + 0x10 + i, read_u8(rdram, s + settings_direction + i));
    }
    float v[3];
    for (uint32_t i = 0; i < 3; ++i) v[i] = static_cast<float>(read_s8(rdram, s + settings_direction + i));
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0f) return;
    const float k = read_f32(rdram, light_length) / length;
    for (uint32_t i = 0; i < 3; ++i)
        write_u16(rdram, w + wr::light_direction + 2 * i, static_cast<uint16_t>(TRUNC_W_S(v[i] * k)));
}

// level_refresh_lights 0x00414564  a0=world: the same, reached from game data.
void level_refresh_lights(uint8_t* rdram, kalvo_context* ctx) { level_apply_lights(rdram, ctx); }

// level_bind_trigger_lists 0x00414580  a0=world a1=the level's trigger data
// {keys 1, records 1, keys 2, records 2}: the two trigger lists, and the 32
// deferred-trigger nodes free again, in address order.
void level_bind_trigger_lists(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), t = arg(ctx, 1);
    uint32_t e[4];
    for (uint32_t i = 0; i < 4; ++i) e[i] = call(blk_entry, rdram, ctx, {t, i});
    write_u32(rdram, w + wr::trig_keys_1, e[0] + 8);
    write_u32(rdram, w + wr::trig_count_1, read_u32(rdram, e[0] + 4));
    write_u32(rdram, w + wr::trig_records_1, e[1] + 8);
    write_u32(rdram, w + wr::trig_keys_2, e[2] + 8);
    write_u32(rdram, w + wr::trig_count_2, read_u32(rdram, e[2] + 4));
    write_u32(rdram, w + wr::trig_records_2, e[3] + 8);
    call(list_init, rdram, ctx, {w + wr::deferred_pending, 0, 4});
    call(list_init, rdram, ctx, {w + wr::deferred_free, 0, 4});
    for (uint32_t i = 0; i < wr::deferred_node_count; ++i)
        call(list_append, rdram, ctx, {w + wr::deferred_free, w + wr::deferred_nodes + 16 * i});
}

// level_load_blob 0x00414250  a0=world: the persistent state back to its ROM
// bytes. Before the world has its state block there is nothing to read into.
void level_load_blob(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    const uint32_t entry = read_u32(rdram, w + wr::bits_entry);
    if (entry == 0) return;
    call(dma_read_sync, rdram, ctx,
         {dma_manager, read_u32(rdram, w + wr::blob_rom), read_u32(rdram, w + wr::blob_size), read_u32(rdram, entry)});
    write_u32(rdram, w + wr::blob_loaded, 1);
}

// level_blob_load_reset 0x00414228  a0=world: the state reloaded and the level
// selection back at its start.
void level_blob_load_reset(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    call(level_load_blob, rdram, ctx, {w});
    write_u32(rdram, w + wr::selection, 0);
}

// level_preload_cells 0x00413FC4  a0=world: every cell the grid marks for
// loading is loaded with its models and textures; the first cell that cannot be
// loaded ends the preload (the streaming loads what play needs).
void level_preload_cells(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    const uint32_t grid = read_u32(rdram, w + wr::grid);
    const uint32_t cols = read_u32(rdram, call(blk_entry, rdram, ctx, {grid, 0}) + 4);
    const uint32_t rows = read_u32(rdram, call(blk_entry, rdram, ctx, {grid, 2}) + 4);
    const uint32_t cells = call(blk_entry, rdram, ctx, {grid, 4});
    // The cell records bound the walk: a grid larger than its records is broken.
    const uint64_t records = read_u32(rdram, cells + 4);
    for (uint64_t r = 0; r < rows; ++r)
        for (uint64_t c = 0; c < cols; ++c) {
            const uint64_t i = r * cols + c;
            if (i >= records) return;
            if (read_u32(rdram, cells + 8 + floor_cell_size * static_cast<uint32_t>(i) + 0x10) != 0) continue;
            const uint32_t sp = kalvo::open_frame(ctx, 0x20);
            const uint32_t rom = call(blk_table_entry_sized, rdram, ctx,
                                      {read_u32(rdram, w + wr::cell_rom_table), read_u32(rdram, w + wr::cell_rom_base),
                                       static_cast<uint32_t>(i), sp + 0x18});
            const uint32_t size = read_u32(rdram, sp + 0x18);
            kalvo::close_frame(ctx, 0x20);
            const uint32_t e = call_stacked(res_get, rdram, ctx, {0, rom, size, cell_flags, w, cell_handler, cell_tag, 1});
            if (e == 0) {
                call(res_purge, rdram, ctx, {0});
                return;
            }
            const uint32_t block = read_u32(rdram, e);
            if (read_u32(rdram, block) != 0) {
                const uint32_t scenery_array = call(blk_entry, rdram, ctx, {block, 0});
                const uint32_t n_scenery = read_u32(rdram, scenery_array + 4);
                for (uint32_t k = 0; k < n_scenery; ++k) {
                    const uint32_t s = scenery_array + 8 + scenery::size * k;
                    write_u32(rdram, s + scenery::entry, e);
                    call(scenery_model_preload, rdram, ctx, {s, 0});
                    const uint32_t m = call(scenery_model_load, rdram, ctx, {s});
                    if (m == 0) continue;
                    call(model_preload_textures, rdram, ctx, {m, scenery_texture_class});
                    call(res_release, rdram, ctx, {0, m});
                }
                const uint32_t props = call(blk_entry, rdram, ctx, {block, 1});
                const uint32_t n_props = read_u32(rdram, props + 4);
                for (uint32_t k = 0; k < n_props; ++k) {
                    const uint32_t m = call(actor_prop_model_load, rdram, ctx, {props + 8 + prop::size * k});
                    if (m == 0) continue;
                    call(model_preload_textures, rdram, ctx, {m, prop_texture_class});
                    call(res_release, rdram, ctx, {0, m});
                }
            }
            call(res_release, rdram, ctx, {0, e});
        }
}

// level_unload 0x004128F0  a0=world: the level's sounds stopped, its actors'
// extra resources, backdrop and data blocks freed, its voice slots given back.
void level_unload(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    const uint32_t first = read_u32(rdram, char_list_head);
    if (first != 0) call(player_stop_attached_sounds, rdram, ctx, {first});
    call(snd_attached_stop_all, rdram, ctx, {call(snd_attached_list, rdram, ctx, {})});
    call(snd_channel_reset_marks, rdram, ctx, {});
    call(world_release_actor_resources, rdram, ctx, {w});
    call(backdrop_release, rdram, ctx, {});
    for (uint32_t word : {wr::directory_entry, wr::collision_entry, wr::grid_entry, wr::cell_table_entry,
                          wr::settings_entry, wr::actors_entry, wr::triggers_entry, wr::paths_entry, wr::views_entry,
                          wr::matrix_buffer})
        free_word(rdram, ctx, w + word);
    call(cue_voice_slot_pool_free, rdram, ctx, {voice_slot_pool});
    // The boss and its device die with the level's actor block: their event
    // callbacks must find no actor until a new level's init names one again.
    write_u32(rdram, boss_actor, 0);
    write_u32(rdram, device_actor, 0);
}

// level_load 0x00412C40  a0=world a1=level number a2=start-point word (non-zero
// when a transition found its start point). A number past the level table loads
// the last level without the start point. A level entry that does not load leaves
// its world fields 0, and the steps over it are skipped.
void level_load(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    uint32_t n = arg(ctx, 1), k = arg(ctx, 2);
    write_u32(rdram, w + wr::loading, 1);
    write_u32(rdram, w + wr::defer_enabled, 0);  // the level-ready word
    call(world_release_resources, rdram, ctx, {w});
    call(worker_wait_idle, rdram, ctx, {worker});
    call(res_purge, rdram, ctx, {0});
    if (read_s32(rdram, w + wr::current_level) != -1) {
        call(level_unload, rdram, ctx, {w});
        call(res_purge, rdram, ctx, {0});
    }
    write_u32(rdram, kernel_level_word, 0);
    call(res_set_load_tag, rdram, ctx, {level_load_tag});
    call(world_lists_reset, rdram, ctx, {w});

    const uint32_t kinds = read_u32(rdram, w + wr::object_kinds);
    call(obj_init_records, rdram, ctx, {w + wr::object_manager, kinds != 0 ? read_u32(rdram, kinds) : 0});
    call(fx_init_records, rdram, ctx, {w + wr::fx_pool});
    call(actor_pool_init_records, rdram, ctx, {w + wr::actor_pool});
    call(coll_init_tables, rdram, ctx, {});
    call(actor_init_small_pool8, rdram, ctx, {w + wr::small_pool});

    const uint32_t level_table = read_u32(rdram, w + wr::level_table);
    const uint32_t count = read_u32(rdram, level_table);
    if (n >= count) {  // unsigned: a negative number is past the table too
        n = count - 1;
        k = 0;
    }
    write_u32(rdram, w + wr::current_level, n);
    call(level_set_stage_from_id, rdram, ctx, {w, read_u32(rdram, w + wr::requested_level)});
    if (k == 0) write_u32(rdram, w + wr::start_found, 0);

    const bool mp = read_u8(rdram, multiplayer) != 0;
    const uint32_t m = mp ? matrices_multiplayer : matrices;
    const uint32_t buffer = call(heap_alloc_tagged, rdram, ctx, {0, m * matrix_size, alloc_flags, matrix_tag});
    write_u32(rdram, w + wr::matrix_buffer, buffer);
    // Without the buffer the pool hands out nothing rather than matrices at 0.
    call(gfx_mtx_pool_init, rdram, ctx, {w + wr::mtx_pool, buffer != 0 ? read_u32(rdram, buffer) : 0, buffer != 0 ? m : 0});

    const uint32_t rom = call(blk_table_entry, rdram, ctx, {level_table, read_u32(rdram, w + wr::level_table_base), n});
    write_u32(rdram, w + wr::level_directory, 0);
    write_u32(rdram, w + wr::directory_entry,
              call_stacked(res_get_sized, rdram, ctx, {0, w + wr::level_directory, rom, directory_tag}));
    const uint32_t dir = read_u32(rdram, w + wr::level_directory);
    uint32_t data = 0;
    // Without its directory the level has no entries to load.
    auto entry = [&](uint32_t i, uint32_t handler) {
        if (dir == 0) {
            data = 0;
            return 0u;
        }
        return load_entry(rdram, ctx, w, dir, rom, i, handler, data);
    };

    write_u32(rdram, w + wr::collision_entry, entry(1, build_collision));
    write_u32(rdram, w + wr::collision, data);
    write_u32(rdram, w + wr::grid_entry, entry(4, unpack_handler));
    write_u32(rdram, w + wr::grid, data);
    write_u32(rdram, w + wr::cell_rom_table, 0);
    write_u32(rdram, w + wr::cell_rom_base, dir != 0 ? call(blk_table_entry, rdram, ctx, {dir, rom, 5}) : 0);
    write_u32(rdram, w + wr::cell_table_entry,
              dir != 0 ? call_stacked(res_get_sized, rdram, ctx,
                                      {0, w + wr::cell_rom_table, read_u32(rdram, w + wr::cell_rom_base), entry_tags[5]})
                       : 0);
    write_u32(rdram, w + wr::paths_entry, entry(2, build_paths));
    write_u32(rdram, w + wr::settings_entry, entry(0, 0));
    write_u32(rdram, w + wr::settings, data);
    if (data != 0) call(level_apply_lights, rdram, ctx, {w});
    write_u32(rdram, w + wr::views_entry, entry(6, unpack_handler));
    write_u32(rdram, w + wr::view_records, data != 0 ? data + 8 : 0);
    write_u32(rdram, w + wr::view_record_count, data != 0 ? read_u32(rdram, data + 4) : 0);
    call(backdrop_load, rdram, ctx, {});
    write_u32(rdram, w + wr::actors, 0);
    write_u32(rdram, w + wr::actor_count, 0);
    write_u32(rdram, w + wr::actor_first, 0);
    write_u32(rdram, w + wr::actors_entry, entry(3, build_actors));
    write_u32(rdram, w + wr::triggers_entry, entry(7, unpack_handler));
    const uint32_t triggers = data;

    list_class13(rdram, w);
    write_u32(rdram, w + wr::loading, 0);
    if (triggers != 0) call(level_bind_trigger_lists, rdram, ctx, {w, triggers});

    const Range own = level_actors(rdram, w);
    uint32_t enemies = 0;
    for (uint32_t i = own.first; i < own.end; ++i)
        if (class_id_of(rdram, own.array + actor_size * i) == class_enemy) ++enemies;
    write_u32(rdram, w + wr::enemy_count, enemies);
    write_u32(rdram, gauge_done, 0);
    const bool gauge_level_loaded = read_u32(rdram, w + wr::requested_level) == gauge_level;
    if (gauge_level_loaded) call(world_setup_actors, rdram, ctx, {w});
    if (!mp && !gauge_level_loaded) {
        const uint32_t chars = read_u32(rdram, first_character);
        const int32_t n_chars = read_s32(rdram, char_count);
        for (int32_t c = 0; c < n_chars; ++c)
            write_u8(rdram, chars + char_size * static_cast<uint32_t>(c) + char_statistic, static_cast<uint8_t>(enemies));
    }

    for (uint32_t i = own.first; i < own.end; ++i)
        restart_state(rdram, ctx, own.array + actor_size * i, world::actor::behaviour, state_byte);
    for (uint32_t c = read_u32(rdram, char_list_head); c != 0; c = read_u32(rdram, c + char_next)) {
        restart_state(rdram, ctx, c, world::actor::behaviour, state_byte);
        const uint32_t weapon = c + weapon_actor;
        call(actor_set_state, rdram, ctx, {weapon, c + weapon_behaviour, read_u8(rdram, c + weapon_state)});
    }
    call(world_despawn_slot_actors, rdram, ctx, {w});
    call(world_setup_triggers, rdram, ctx, {w});

    write_u32(rdram, w + wr::defer_enabled, 1);
    call(snd_attached_list_init, rdram, ctx, {attached_list, attached_entries, attached_count});
    call(char_pool_level_start, rdram, ctx, {char_pool});
    call(cam_views_level_reset, rdram, ctx, {camera_manager});
    call(cam_update_all, rdram, ctx, {camera_manager});
    if (mp) call(level_preload_cells, rdram, ctx, {w});
}

}  // namespace game
