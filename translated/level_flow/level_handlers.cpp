// The resource handlers of the world and level data. The ROM packs the level's
// record arrays with their bytes transposed, stores indices where the game wants
// addresses, integers where it wants float vertices and 40-byte spawn records
// where it wants actors; each handler runs on the worker thread once a load's
// bytes are in and turns one kind of data into its run-time form. Three build a
// new block, sized exactly from the stored counts, and swap it into the handle;
// the others work on the loaded block. A handler that cannot have its block
// leaves the handle empty: the load then yields no entry.
#include <bit>

#include "actors/actors.h"
#include "actors/lighting.h"
#include "characters/characters.h"
#include "characters/props.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace world;

constexpr uint32_t spawn_size = 40;
constexpr uint32_t stored_tri_size = 20;
constexpr uint32_t vertex_size = 16;
constexpr uint32_t euler_size = 28, quat_size = 52, stored_prop_size = 32, stored_def_size = 72;
constexpr uint32_t def_size = 196;
constexpr uint32_t kind_size = 56;
constexpr uint32_t max_cell_defs = 128;
constexpr uint32_t header_bytes = 8;
constexpr uint32_t offsets_bytes = 24;  // {count, five offsets} of a four-entry block
constexpr uint32_t cell_offsets_bytes = 24;
// A run-time block larger than this cannot come from the 8 MiB heap: the counts
// that ask for it are not the level's.
constexpr uint64_t block_limit = 0x00800000;

constexpr uint16_t tri_flag_set = 0x400;
constexpr uint16_t prop_flag_set = 0x1;
constexpr uint32_t prop_bit_id = 0x16E;
constexpr uint32_t prop_light = 0x178;       // two 3-vectors
constexpr uint32_t prop_light_copy = 0x190;  // the same, kept
constexpr uint32_t actor_partner = 0x1CC;
constexpr uint32_t actor_state_flags = 0xF4;
constexpr uint32_t flag_updated = 0x100000;

// Spawn records and class records.
constexpr uint32_t spawn_tri = 0x20, spawn_kind = 0x22, spawn_heading = 0x24;
constexpr uint32_t class_id_player_start = 11;
constexpr uint32_t class_voice_byte = 6;
constexpr uint8_t class_voice_bit = 0x20;

// Characters, voice slots, camera, mode.
constexpr uint32_t char_array = 0x800CBE4C, char_count = 0x800CBE50, char_size = 5568;
constexpr uint32_t voice_slot_pool = 0x800E6BC0;
constexpr uint32_t voice_slots_extra = 33;
constexpr uint32_t camera_level_word = 0x800CBFCC;  // camera manager +0x84
constexpr uint32_t game_mode = 0x800CD340;
constexpr uint32_t mode_attract = 12;

// Game data: the heading limits and scale of a start point, the light probe's
// height factor.
constexpr uint32_t heading_upper = 0x800A7520, heading_lower = 0x800A7524, heading_scale = 0x800A7528;
constexpr uint32_t probe_height = 0x800A752C;

uint32_t data_of(uint8_t* rdram, uint32_t handle) { return read_u32(rdram, read_u32(rdram, handle)); }
uint32_t count_of(uint8_t* rdram, uint32_t array) { return read_u32(rdram, array + 4); }
uint32_t stride_of(uint8_t* rdram, uint32_t array) { return read_u32(rdram, array); }
uint64_t array_bytes(uint8_t* rdram, uint32_t array) {
    return uint64_t{stride_of(rdram, array)} * count_of(rdram, array) + header_bytes;
}

uint32_t entry_sized(uint8_t* rdram, kalvo_context* ctx, uint32_t block, uint32_t i, uint32_t& size) {
    const uint32_t sp = kalvo::open_frame(ctx, 0x20);
    const uint32_t at = call(blk_entry_sized, rdram, ctx, {block, i, sp + 0x18});
    size = read_u32(rdram, sp + 0x18);
    kalvo::close_frame(ctx, 0x20);
    return at;
}

// A new block for the handle, or none: the handle is left empty (its loaded
// block dropped) when the block cannot be had.
uint32_t new_block(uint8_t* rdram, kalvo_context* ctx, uint32_t handle, uint64_t size) {
    const uint32_t entry = size <= block_limit ? call(res_alloc_block, rdram, ctx, {0, handle, static_cast<uint32_t>(size)}) : 0;
    if (entry == 0) call(res_replace, rdram, ctx, {0, handle, 0});
    return entry;
}

void set_header(uint8_t* rdram, uint32_t at, uint32_t stride, uint32_t count) {
    write_u32(rdram, at, stride);
    write_u32(rdram, at + 4, count);
}

bool level_bit(uint8_t* rdram, kalvo_context* ctx, kalvo_func test, uint32_t w, uint32_t bit) {
    return call(test, rdram, ctx, {w, read_u32(rdram, w + wr::current_level), bit}) != 0;
}

// The model's ROM offset for a model-bank index.
uint32_t model_rom(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t index) {
    return call(blk_table_entry, rdram, ctx, {read_u32(rdram, w + wr::table_40), read_u32(rdram, w + wr::table_base_40), index});
}

uint32_t class_of_kind(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t spawn) {
    return call(world_block44_entry, rdram, ctx, {w, read_u16(rdram, spawn + spawn_kind)});
}
// The first run-time triangle, or 0 while the level has no collision block (its
// load failed): the records built then have no floor.
uint32_t first_tri(uint8_t* rdram, kalvo_context* ctx, uint32_t w) {
    const uint32_t collision = read_u32(rdram, w + wr::collision);
    return collision != 0 ? call(blk_entry, rdram, ctx, {collision, 2}) + header_bytes : 0;
}

uint32_t class_id(uint8_t* rdram, uint32_t class_record) { return class_record != 0 ? read_u32(rdram, class_record) : 0; }

// Spawn record 0 moved to the start point a transition picked.
void move_to_start_point(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t spawn) {
    write_u16(rdram, spawn + spawn_tri, read_u16(rdram, w + wr::start_tri));
    call(math_wrap_angle, rdram, ctx, {w + wr::start_heading});
    const float heading = read_f32(rdram, w + wr::start_heading);
    int32_t angle;
    if (heading > read_f32(rdram, heading_upper)) angle = 0x7FFF;
    else if (heading < read_f32(rdram, heading_lower)) angle = -0x7FFF;
    else angle = TRUNC_W_S(heading * read_f32(rdram, heading_scale));
    write_u16(rdram, spawn + spawn_heading, static_cast<uint16_t>(angle));
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, spawn + 4 + 4 * i, read_u32(rdram, w + wr::start_point + 4 * i));
}

// Each actor that seeks a partner takes the nearest actor of its own class that
// offers itself; of equally near ones the first in array order.
void pair_partners(uint8_t* rdram, kalvo_context* ctx, uint32_t actors, uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i) {
        const uint32_t a = actors + actor_size * i;
        write_u32(rdram, a + actor_partner, 0);
        if (call(class_flags_0002, rdram, ctx, {a}) == 0) continue;
        const uint32_t id = class_id(rdram, read_u32(rdram, a + world::actor::class_record));
        uint32_t best = 0;
        float best_d = 0.0f;
        for (uint32_t j = first; j < end; ++j) {
            const uint32_t o = actors + actor_size * j;
            if (o == a || class_id(rdram, read_u32(rdram, o + world::actor::class_record)) != id) continue;
            if (call(class_flags_0001, rdram, ctx, {o}) == 0) continue;
            call(actor_dist2_to_target, rdram, ctx,
                 {a, read_u32(rdram, o + 4), read_u32(rdram, o + 8), read_u32(rdram, o + 12)});
            const float d = ctx->f0.fl;
            if (best == 0 || d < best_d) {
                best = o;
                best_d = d;
            }
        }
        write_u32(rdram, a + actor_partner, best);
    }
}
}  // namespace

// level_build_collision 0x0041331C  a0=world a1=handle of level entry 1: the
// block {4; surfaces, vertices, triangles, cells} with the surfaces and cells in
// row form, float vertices and linked 32-byte triangles; a triangle whose bit is
// set in the level's kind-0 state gets flag 0x400.
void level_build_collision(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), handle = arg(ctx, 1);
    if (call(res_unpack, rdram, ctx, {handle, 1}) == 0) return;
    const uint32_t d = data_of(rdram, handle);
    uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    const uint32_t surfaces = entry_sized(rdram, ctx, d, 0, s0);
    const uint32_t vertices = entry_sized(rdram, ctx, d, 1, s1);
    const uint32_t tris = entry_sized(rdram, ctx, d, 2, s2);
    const uint32_t cells = entry_sized(rdram, ctx, d, 3, s3);
    const uint32_t n = count_of(rdram, tris), vertex_count = count_of(rdram, vertices);
    const uint64_t tri_bytes = uint64_t{tri_size} * n + header_bytes;
    // Each stored array must fit the area it is turned into rows in.
    const bool fits = array_bytes(rdram, surfaces) <= s0 && array_bytes(rdram, vertices) <= s1 &&
                      array_bytes(rdram, cells) <= s3 && stride_of(rdram, tris) <= tri_size &&
                      stride_of(rdram, vertices) == vertex_size;
    const uint32_t block = new_block(rdram, ctx, handle, fits ? offsets_bytes + uint64_t{s0} + s1 + tri_bytes + s3 : ~uint64_t{0});
    if (block == 0) return;
    const uint32_t nd = read_u32(rdram, block);

    write_u32(rdram, nd, 0);
    write_u32(rdram, nd + 4, offsets_bytes);
    call(blk_transpose, rdram, ctx, {surfaces, nd + offsets_bytes, 0});
    write_u32(rdram, nd, 1);
    const uint32_t o1 = offsets_bytes + s0;
    write_u32(rdram, nd + 8, o1);
    call(blk_transpose, rdram, ctx, {vertices, nd + o1, 0});
    write_u32(rdram, nd, 2);
    const uint32_t o2 = o1 + s1;
    write_u32(rdram, nd + 0xC, o2);
    call(blk_transpose, rdram, ctx, {tris, nd + o2, 1});
    set_header(rdram, nd + o2, tri_size, n);

    // The stored vertices are integers: as floats, then to the world's scale.
    const uint32_t vertex_records = nd + o1 + header_bytes;
    for (uint32_t i = 0; i < vertex_count; ++i) {
        const uint32_t v = vertex_records + vertex_size * i;
        for (uint32_t k = 0; k < 4; ++k) write_f32(rdram, v + 4 * k, static_cast<float>(read_s32(rdram, v + 4 * k)));
        call(vertex_scale, rdram, ctx, {v});
    }
    const uint32_t tri_records = nd + o2 + header_bytes;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t t = tri_records + tri_size * k;
        call_stacked(tri_build_from_level, rdram, ctx,
                     {t, tris + header_bytes + stored_tri_size * k, vertex_records, vertex_count, tri_records, n});
        if (level_bit(rdram, ctx, world_bit0_test_at_level, w, k))
            write_u16(rdram, t + 2, static_cast<uint16_t>(read_u16(rdram, t + 2) | tri_flag_set));
    }

    write_u32(rdram, nd, 3);
    const uint32_t o3 = o2 + static_cast<uint32_t>(tri_bytes);
    write_u32(rdram, nd + 0x10, o3);
    call(blk_transpose, rdram, ctx, {cells, nd + o3, 0});
    write_u32(rdram, nd, 4);
    write_u32(rdram, nd + 0x14, o3 + s3);
    call(res_replace, rdram, ctx, {0, handle, block});
}

// level_build_actors 0x004135F8  a0=world a1=handle of level entry 3: the actor
// array from the spawn records (player starts, class 11, first), the voice-slot
// pool, every character from spawn record 0 (moved to the transition's start
// point when one was found), and the actors' partners.
void level_build_actors(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), handle = arg(ctx, 1);
    if (call(res_unpack, rdram, ctx, {handle, 1}) == 0) return;
    const uint32_t tris = read_u32(rdram, w + wr::collision) != 0 ? call(world_tri_at, rdram, ctx, {w, 0}) : 0;
    const uint32_t d = data_of(rdram, handle);
    const uint32_t m = count_of(rdram, d);
    const bool fits = stride_of(rdram, d) <= actor_size;
    const uint32_t block = new_block(rdram, ctx, handle, fits ? uint64_t{actor_size} * m + header_bytes : ~uint64_t{0});
    if (block == 0) return;
    const uint32_t ed = read_u32(rdram, block);
    call(blk_transpose, rdram, ctx, {d, ed, 1});
    set_header(rdram, ed, actor_size, m);
    const uint32_t actors = ed + header_bytes, spawns = d + header_bytes;
    write_u32(rdram, w + wr::actors, actors);
    write_u32(rdram, w + wr::actor_count, m);

    uint32_t voiced = 0;
    for (uint32_t i = 0; i < m; ++i) {
        const uint32_t c = class_of_kind(rdram, ctx, w, spawns + spawn_size * i);
        if (c != 0 && (read_u8(rdram, c + class_voice_byte) & class_voice_bit) != 0) ++voiced;
    }
    call(caption_system_init, rdram, ctx, {voice_slot_pool, voiced + voice_slots_extra});

    for (uint32_t i = 0; i < m; ++i) {
        const uint32_t a = actors + actor_size * i;
        write_u32(rdram, a + world::actor::class_record, class_of_kind(rdram, ctx, w, spawns + spawn_size * i));
        write_u32(rdram, a + actor_state_flags, 0);
    }
    uint32_t starts = 0;
    write_u32(rdram, w + wr::actor_first, 0);
    for (uint32_t i = 0; i < m; ++i) {
        const uint32_t a = actors + actor_size * i;
        if (class_id(rdram, read_u32(rdram, a + world::actor::class_record)) == class_id_player_start) {
            write_u32(rdram, w + wr::actor_first, ++starts);
            continue;
        }
        call(actor_spawn_from_record, rdram, ctx, {a, spawns + spawn_size * i, tris, i});
    }

    // Without spawn records there is no record 0 to build the characters from.
    if (m != 0) {
        const uint32_t chars = read_u32(rdram, char_array);
        const int32_t n = read_s32(rdram, char_count);
        for (int32_t c = 0; c < n; ++c) {
            if (read_u32(rdram, w + wr::start_found) != 0) move_to_start_point(rdram, ctx, w, spawns);
            call(player_spawn_from_record, rdram, ctx, {chars + char_size * static_cast<uint32_t>(c), spawns, tris, m});
        }
    }
    write_u32(rdram, camera_level_word, 0);
    pair_partners(rdram, ctx, actors, starts, m);

    call(res_replace, rdram, ctx, {0, handle, block});
    write_u32(rdram, w + wr::player_turn, 0);
    if (read_u32(rdram, game_mode) == mode_attract)
        for (uint32_t i = starts; i < m; ++i) {
            const uint32_t a = actors + actor_size * i;
            write_u32(rdram, a + actor_state_flags, read_u32(rdram, a + actor_state_flags) & ~flag_updated);
        }
}

// level_build_cell 0x00413A84  a0=world a1=handle of one cell's data: the block
// {3; scenery, props, light definitions}. Scenery and props are built from their
// stored entries with their models, a prop whose kind-2 state bit is set is
// marked, and each prop gets the light of the cell's definitions at its middle.
// A cell without entries is left as loaded.
void level_build_cell(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), handle = arg(ctx, 1);
    if (call(res_unpack, rdram, ctx, {handle, 1}) == 0) return;
    const uint32_t d = data_of(rdram, handle);
    if (read_u32(rdram, d) == 0) return;
    uint32_t stored[4];
    for (uint32_t i = 0; i < 4; ++i) stored[i] = call(blk_entry, rdram, ctx, {d, i});
    const uint32_t e = count_of(rdram, stored[0]), q = count_of(rdram, stored[1]);
    const uint32_t p = count_of(rdram, stored[2]), n_defs = count_of(rdram, stored[3]);
    const uint64_t a = uint64_t{scenery::size} * (uint64_t{e} + q) + header_bytes;
    const uint64_t b = uint64_t{prop::size} * p + header_bytes;
    const uint64_t c = (uint64_t{def_size} * n_defs + 15) & ~uint64_t{7};
    // Each stored array is turned into rows with its run-time area as scratch.
    const bool fits = array_bytes(rdram, stored[0]) <= a && array_bytes(rdram, stored[1]) <= a &&
                      array_bytes(rdram, stored[2]) <= b && array_bytes(rdram, stored[3]) <= c;
    const uint32_t block = new_block(rdram, ctx, handle, fits ? cell_offsets_bytes + a + b + c : ~uint64_t{0});
    if (block == 0) return;
    const uint32_t nd = read_u32(rdram, block);
    write_u32(rdram, nd, 0);
    write_u32(rdram, nd + 4, cell_offsets_bytes);

    const uint32_t scenery_at = nd + cell_offsets_bytes;
    call(blk_transpose, rdram, ctx, {stored[0], scenery_at, 1});
    call(blk_transpose, rdram, ctx, {stored[1], scenery_at, 1});
    set_header(rdram, scenery_at, scenery::size, e + q);
    const uint32_t tris = first_tri(rdram, ctx, w);
    const uint32_t settings = read_u32(rdram, w + wr::settings);
    const uint32_t scale = settings != 0 ? read_u32(rdram, settings) : std::bit_cast<uint32_t>(1.0f);
    for (uint32_t i = 0; i < e; ++i) {
        const uint32_t s = stored[0] + header_bytes + euler_size * i;
        call_stacked(scenery_init_euler, rdram, ctx,
                     {scenery_at + header_bytes + scenery::size * i, s, model_rom(rdram, ctx, w, read_u16(rdram, s + 8)),
                      tris, scale});
    }
    for (uint32_t j = 0; j < q; ++j) {
        const uint32_t s = stored[1] + header_bytes + quat_size * j;
        call(scenery_init_quat, rdram, ctx,
             {scenery_at + header_bytes + scenery::size * (e + j), s, model_rom(rdram, ctx, w, read_u16(rdram, s + 0x28)),
              tris});
    }

    write_u32(rdram, nd, 1);
    const uint32_t o1 = cell_offsets_bytes + static_cast<uint32_t>(a);
    write_u32(rdram, nd + 8, o1);
    call(blk_transpose, rdram, ctx, {stored[2], nd + o1, 1});
    set_header(rdram, nd + o1, prop::size, p);
    const uint32_t props = nd + o1 + header_bytes;
    for (uint32_t k = 0; k < p; ++k) {
        const uint32_t s = stored[2] + header_bytes + stored_prop_size * k, pr = props + prop::size * k;
        call(actor_prop_init_from_entry, rdram, ctx, {pr, s, model_rom(rdram, ctx, w, read_u16(rdram, s + 0x14)), tris});
        if (level_bit(rdram, ctx, world_bit2_test_at_level, w, read_u16(rdram, pr + prop_bit_id)))
            write_u16(rdram, pr + prop::flags, static_cast<uint16_t>(read_u16(rdram, pr + prop::flags) | prop_flag_set));
    }

    write_u32(rdram, nd, 2);
    const uint32_t o2 = o1 + static_cast<uint32_t>(b);
    write_u32(rdram, nd + 0xC, o2);
    call(blk_transpose, rdram, ctx, {stored[3], nd + o2, 1});
    set_header(rdram, nd + o2, def_size, n_defs);
    const uint32_t defs = nd + o2 + header_bytes;
    for (uint32_t l = 0; l < n_defs; ++l)
        call(actor_setup_from_level_def, rdram, ctx, {defs + def_size * l, stored[3] + header_bytes + stored_def_size * l});
    write_u32(rdram, nd, 3);
    write_u32(rdram, nd + 0x10, o2 + static_cast<uint32_t>(c));

    // The light at each prop: from the cell's definitions, at most 128 (as many
    // as the list on the stack holds).
    const uint32_t listed = n_defs < max_cell_defs ? n_defs : max_cell_defs;
    const uint32_t frame = 4 * max_cell_defs + 0x20;
    const uint32_t list = kalvo::open_frame(ctx, frame) + 0x18;
    const uint32_t point = list + 4 * max_cell_defs;
    for (uint32_t l = 0; l < listed; ++l) write_u32(rdram, list + 4 * l, defs + def_size * l);
    for (uint32_t k = 0; k < p; ++k) {
        const uint32_t pr = props + prop::size * k;
        call(actor_height, rdram, ctx, {pr});
        const float height = ctx->f0.fl;
        write_u32(rdram, point, read_u32(rdram, pr + 4));
        write_f32(rdram, point + 4, read_f32(rdram, pr + 8) + height * read_f32(rdram, probe_height));
        write_u32(rdram, point + 8, read_u32(rdram, pr + 12));
        call(world_solve_light_set, rdram, ctx, {list, listed, point, pr + prop_light});
        for (uint32_t i = 0; i < 24; i += 4) write_u32(rdram, pr + prop_light_copy + i, read_u32(rdram, pr + prop_light + i));
    }
    kalvo::close_frame(ctx, frame);
    call(res_replace, rdram, ctx, {0, handle, block});
}

// level_build_paths 0x00414820  a0=world a1=handle of level entry 2: each path
// point's triangle index becomes the triangle's address (0 for none) and its
// angle is wrapped into one turn; the block becomes the world's path block.
void level_build_paths(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), handle = arg(ctx, 1);
    if (call(res_unpack, rdram, ctx, {handle, 0}) == 0) return;
    const uint32_t paths = data_of(rdram, handle);
    const uint32_t tris = first_tri(rdram, ctx, w);
    const uint32_t n = read_u32(rdram, paths);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t path = call(blk_entry, rdram, ctx, {paths, i});
        const uint32_t points = call(blk_entry, rdram, ctx, {path, 1});
        const uint32_t count = count_of(rdram, points);
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t pt = points + header_bytes + path_node_size * j;
            const int32_t tri = read_s32(rdram, pt + 0xC);
            write_u32(rdram, pt + 0xC, tri == -1 || tris == 0 ? 0 : tris + tri_size * static_cast<uint32_t>(tri));
            call(math_wrap_angle, rdram, ctx, {pt + 0x10});
        }
    }
    write_u32(rdram, w + wr::paths, paths);
}

// level_fix_object_kinds 0x0041467C  a0=world a1=handle of world entry 4: each
// 56-byte object kind gets its model's ROM offset (0 for none) and its nine
// offsets into the kinds' entry 0 as addresses.
void level_fix_object_kinds(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), handle = arg(ctx, 1);
    if (call(res_unpack, rdram, ctx, {handle, 0}) == 0) return;
    const uint32_t d = data_of(rdram, handle);
    const uint32_t base = call(blk_entry, rdram, ctx, {d, 0});
    const uint32_t kinds = call(blk_entry, rdram, ctx, {d, 2});
    const uint32_t n = count_of(rdram, kinds);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t k = kinds + header_bytes + kind_size * i;
        const int32_t model = read_s32(rdram, k + 0x10);
        write_u32(rdram, k + 0x10, model == -1 ? 0 : call(world_block40_entry, rdram, ctx, {w, static_cast<uint32_t>(model)}));
        for (uint32_t f = 0x14; f <= 0x34; f += 4) write_u32(rdram, k + f, read_u32(rdram, k + f) + base);
    }
}

// level_unpack_class_records 0x004147AC  a0=world a1=handle of world entry 1:
// the class records are only unpacked.
void level_unpack_class_records(uint8_t* rdram, kalvo_context* ctx) { call(res_unpack, rdram, ctx, {arg(ctx, 1), 0}); }

}  // namespace game
