// A level's start-up content and the small routines between levels: the target
// total and its gauge, the selected item kind and the carried items spawned at
// random points of the level when it loads; single spawns for the scoring and
// effect code; rumble effects posted by id; level requests by index and by
// variant; carried items handed to the characters, per-player actors removed and
// actors' extra resources released between levels; a resource's light
// definitions turned into light records after its load.
#include "actors/lighting.h"
#include "actors/pooled_actors.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "kernel/world_blocks.h"
#include "level_flow/level_flow.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace world;

// Words outside the world record.
constexpr uint32_t item_selection = 0x800C437C;
constexpr uint32_t selected_entry = 0x800C2264;
constexpr uint32_t selected_kind_index = 0x800AB53C;
constexpr uint32_t picks = 0x800C2220;
constexpr uint32_t pick_count = 6;
constexpr uint32_t variant_byte = 0x800CD23D;
constexpr uint32_t char_count = 0x800CBE50;
constexpr uint32_t char_size = 5568;
constexpr uint32_t char_carried = 0x1585;
constexpr uint32_t world_carried = 0x18B3;
constexpr uint32_t first_pooled = 0x1738;
constexpr uint32_t pooled_next = 0x36C;
constexpr uint32_t per_player_byte = 0x2DC;
constexpr uint8_t per_player = 10;
constexpr uint32_t flag_extra_resources = 0x2000000;
// Game data: the target count's scale, the gauge's place, the items' scales.
constexpr uint32_t setup_target_scale = 0x800A7444;
constexpr uint32_t setup_gauge_x = 0x800A7448;
constexpr uint32_t setup_gauge_y = 0x800A744C;
constexpr uint32_t carried_scale = 0x800A7464;
constexpr uint32_t entry_effect_scale = 0x800A75A4;

constexpr uint32_t item_point_id = 501;
constexpr uint32_t item_entry_kind = 12;
constexpr uint32_t point_size = 20;
constexpr uint32_t carried_at_once = 3;
constexpr uint32_t level_point_size = 20;
constexpr uint32_t variant_attempts = 17;
constexpr int8_t last_variant = 16;
constexpr uint32_t stay_level = 500;

// Item selection 1 to 5: the kind id and the level entry id.
struct Item {
    uint32_t kind_id, entry_id;
};
constexpr Item items[] = {{1003, 602}, {1021, 604}, {1018, 601}, {1012, 605}, {1017, 606}};

// The type code a spawned item gets from its entry id.
uint16_t type_of_entry(uint32_t entry_id) {
    switch (entry_id) {
        case 602: return 1003;
        case 604: return 1021;
        case 605: return 1012;
        case 606: return 1017;
        default: return 1018;
    }
}

// One item of kind `kind_index` at (x, y, z), standing on the floor under it, with
// the type code of `entry_id`; nothing when the level has no such entry or the
// pool no free actor.
void spawn_item(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t x, uint32_t y, uint32_t z,
                uint32_t kind_index, uint32_t entry_id, uint32_t scale) {
    const uint32_t entry = call(world_find_block44_entry, rdram, ctx, {w, item_entry_kind, entry_id});
    if (entry == 0) return;
    const uint32_t floor = call(world_find_floor_tri, rdram, ctx, {w, x, y, z});
    const uint32_t k = read_u32(rdram, scale);
    const uint32_t actor = call_stacked(actor_spawn_from_pool, rdram, ctx,
                                        {w + wr::actor_pool, kind_index, 0, entry, floor, x, y, z, 0, 0, 0, 0, k, k, k, 0});
    if (actor != 0) write_u16(rdram, actor + actor::kind_id, type_of_entry(entry_id));
}

bool picked(uint8_t* rdram, uint32_t value, uint32_t except) {
    for (uint32_t s = 0; s < pick_count; ++s)
        if (s != except && read_u32(rdram, picks + 4 * s) == value) return true;
    return false;
}

// The carried items at distinct random points of id 501. Six picks need six
// points: with fewer, only as many slots as points are drawn and the rest stay
// unset, so that the draw ends.
void spawn_carried_items(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t entry_id) {
    const uint32_t sp = kalvo::open_frame(ctx, 0x20), first_slot = sp + 0x18, last_slot = sp + 0x1C;
    const uint32_t points = call(level_find_points, rdram, ctx, {w, item_point_id, first_slot, last_slot});
    const int32_t first = read_s32(rdram, first_slot), last = read_s32(rdram, last_slot);
    kalvo::close_frame(ctx, 0x20);
    if (points == 0) return;

    for (uint32_t s = 0; s < pick_count; ++s) write_u32(rdram, picks + 4 * s, 0xFFFFFFFF);
    const int64_t span = int64_t{last} - first + 1;
    const uint32_t drawn = span <= 0 ? 0 : (span < pick_count ? static_cast<uint32_t>(span) : pick_count);
    for (uint32_t s = 0; s < drawn; ++s) {
        uint32_t pick;
        do {
            pick = call(rand_next, rdram, ctx, {}) % static_cast<uint32_t>(span);
        } while (picked(rdram, pick, s));
        write_u32(rdram, picks + 4 * s, pick);
    }

    // Without a first character there is no count to take (its record would be
    // read at address 0): nothing is carried.
    const uint32_t character = read_u32(rdram, first_character);
    if (character == 0) return;
    const uint8_t carried = read_u8(rdram, character + char_carried);
    const uint32_t count = carried < 4 ? carried : carried_at_once;
    write_u8(rdram, character + char_carried, carried < 4 ? 0 : (carried < 6 ? carried - 3 : 3));
    for (uint32_t s = 0; s < count; ++s) {
        const int32_t pick = read_s32(rdram, picks + 4 * s);
        if (pick < 0) continue;
        const uint32_t p = points + point_size * static_cast<uint32_t>(first + pick);
        spawn_item(rdram, ctx, w, read_u32(rdram, p), read_u32(rdram, p + 4), read_u32(rdram, p + 8),
                   read_u32(rdram, selected_kind_index), entry_id, carried_scale);
    }
}

// One attempt of a variant request: the variant byte takes `variant`; true when
// the variant's level has a start point, its id in `id`.
bool try_variant(uint8_t* rdram, kalvo_context* ctx, uint32_t w, int8_t variant, uint32_t& id) {
    write_u8(rdram, variant_byte, static_cast<uint8_t>(variant));
    id = static_cast<uint32_t>(static_cast<int16_t>(
        call(level_set_variant, rdram, ctx, {w, static_cast<uint32_t>(static_cast<int32_t>(variant))})));
    const uint32_t sp = kalvo::open_frame(ctx, 0x30);
    const uint32_t found = call(level_pick_point, rdram, ctx, {w, id, sp + 0x18});
    kalvo::close_frame(ctx, 0x30);
    return found == 1;
}

void request_variant_level(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t id) {
    write_u32(rdram, w + wr::requested_level, id);
    call(level_request_transition, rdram, ctx, {w, id, 0});
}
}  // namespace

// world_setup_actors 0x00200E54  a0=world: the level's target total and gauge,
// the selected item kind and the carried items (see the file's head). An item
// selection outside 1 to 5 (the word is shared with the overlay) chooses and
// spawns nothing.
void world_setup_actors(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    const uint32_t total = count_targets(rdram, w, setup_target_scale);
    write_u32(rdram, w + wr::target_initial, total);
    write_u32(rdram, w + wr::target_remaining, total);
    place_gauge(rdram, w, w + wr::gauge, setup_gauge_x, setup_gauge_y);

    const uint32_t s = read_u32(rdram, item_selection);
    if (s < 1 || s > 5) return;
    const Item item = items[s - 1];
    write_u32(rdram, selected_entry, item.entry_id);
    write_u32(rdram, selected_kind_index, call(world_find_id, rdram, ctx, {w, item.kind_id}));
    spawn_carried_items(rdram, ctx, w, item.entry_id);
}

// func_00203D14: nothing.
void func_00203D14(uint8_t*, kalvo_context*) {}

// world_spawn_entry_effect  a0=world a1-a3=x, y, z (float bits) sp+16=kind index
// sp+20=entry id: one item on the floor at the point.
void world_spawn_entry_effect(uint8_t* rdram, kalvo_context* ctx) {
    spawn_item(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), kalvo::arg_u32(rdram, ctx, 4),
               kalvo::arg_u32(rdram, ctx, 5), entry_effect_scale);
}

// world_spawn_effect_at  a0=world a1=value a2, a3, sp+16=x, y, z (float bits)
// sp+20=kind sp+24=f: one effect record of the world's effect pool.
void world_spawn_effect_at(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), value = arg(ctx, 1), x = arg(ctx, 2), y = arg(ctx, 3);
    const uint32_t z = kalvo::arg_u32(rdram, ctx, 4), kind = kalvo::arg_u32(rdram, ctx, 5),
                   f = kalvo::arg_u32(rdram, ctx, 6);
    call_stacked(fx_spawn_at_point, rdram, ctx, {w + wr::fx_pool, 0, kind, 0, 0, 0, x, y, z, value, f});
}

// world_post_events_by_id 0x00205354  a0=world a1=rumble request pool a2=effect id
// a3=x sp+16=y sp+20=z sp+24=radius sp+28=strength (floats as bits): one request
// per rumble effect definition of that id, in list order.
void world_post_events_by_id(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), pool = arg(ctx, 1), id = arg(ctx, 2), x = arg(ctx, 3);
    const uint32_t y = kalvo::arg_u32(rdram, ctx, 4), z = kalvo::arg_u32(rdram, ctx, 5);
    const uint32_t radius = kalvo::arg_u32(rdram, ctx, 6), strength = kalvo::arg_u32(rdram, ctx, 7);
    const uint32_t ids = read_u32(rdram, w + wr::effect_ids);
    const uint32_t sp = kalvo::open_frame(ctx, 0x28), first_slot = sp + 0x20, last_slot = sp + 0x24;
    const uint32_t found =
        call_stacked(util_bsearch_u32_run, rdram, ctx, {ids + 8, read_u32(rdram, ids + 4), id, first_slot, last_slot});
    const int32_t first = read_s32(rdram, first_slot), last = read_s32(rdram, last_slot);
    kalvo::close_frame(ctx, 0x28);
    if (found == 0) return;
    for (int32_t i = first; i <= last; ++i) {
        const uint32_t definition = call(world_block90_entry, rdram, ctx, {w, static_cast<uint32_t>(i)});
        call_stacked(reqpool_add, rdram, ctx, {pool, definition, x, y, z, radius, strength, 0});
    }
}

// world_clear_transition 0x0020557C  a0=world: no level change pending, style 2.
void world_clear_transition(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    write_u32(rdram, w + wr::transition_style, 2);
    for (uint32_t field : {wr::transition_kind, wr::transition_timer, wr::start_found, wr::requested_level,
                           wr::target_level, wr::target_level + 4, wr::target_level + 8})
        write_u32(rdram, w + field, 0);
}

// world_request_level_index 0x0020569C  a0=level index: a fade-out change to that
// level of the level table (wrapped into it). A table of no levels requests
// nothing: there is no level to wrap to.
void world_request_level_index(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t i = arg(ctx, 0);
    const uint32_t n = read_u32(rdram, read_u32(rdram, record + wr::level_table));
    if (n == 0) return;
    if (i > n - 1) i = i % n;
    write_u32(rdram, record + wr::transition_kind, 1);
    write_u32(rdram, record + wr::transition_style, 0);
    write_u32(rdram, record + wr::target_level, i);
}

// level_pick_random_variant  a0=world: up to 17 random variants until one has a
// start point; its id (0 when none had) becomes the pending level.
void level_pick_random_variant(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    uint32_t id = 0;
    bool found = false;
    for (uint32_t n = 0; n < variant_attempts && !found; ++n) {
        const int8_t r = static_cast<int8_t>(call(rand_next, rdram, ctx, {}) % variant_attempts);
        found = try_variant(rdram, ctx, w, r, id);
    }
    request_variant_level(rdram, ctx, w, found ? id : 0);
}

// level_cycle_variant  a0=world: as level_pick_random_variant, with each attempt
// taking the variant after the stored one (16 and above wrap to 0).
void level_cycle_variant(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    uint32_t id = 0;
    bool found = false;
    for (uint32_t n = 0; n < variant_attempts && !found; ++n) {
        const int8_t v = read_s8(rdram, variant_byte);
        found = try_variant(rdram, ctx, w, v < last_variant ? static_cast<int8_t>(v + 1) : 0, id);
    }
    request_variant_level(rdram, ctx, w, found ? id : 0);
}

// level_goto_variant  a0=world a1=variant a2=pending level id: that variant, with
// the given pending id.
void level_goto_variant(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), v = arg(ctx, 1), value = arg(ctx, 2);
    write_u8(rdram, variant_byte, static_cast<uint8_t>(v));
    const uint32_t id = static_cast<uint32_t>(static_cast<int16_t>(call(level_set_variant, rdram, ctx, {w, v})));
    write_u32(rdram, w + wr::requested_level, value);
    call(level_request_transition, rdram, ctx, {w, id, 0});
}

// world_copy_carried_items  a0=world: every character carries the world's count,
// unless the pending level is 500.
void world_copy_carried_items(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    if (read_u32(rdram, w + wr::requested_level) == stay_level) return;
    const uint8_t carried = read_u8(rdram, w + world_carried);
    const uint32_t base = read_u32(rdram, first_character);
    const int32_t n = read_s32(rdram, char_count);
    for (int32_t c = 0; c < n; ++c) write_u8(rdram, base + char_size * static_cast<uint32_t>(c) + char_carried, carried);
}

// world_despawn_slot_actors  a0=world: the per-player actors (class 1, byte
// +0x2DC = 10) of occupied player slots leave play; each type code belongs to one slot.
void world_despawn_slot_actors(uint8_t* rdram, kalvo_context* ctx) {
    constexpr struct {
        uint16_t type;
        uint32_t slot;
    } slots[] = {{103, 0x800B2FA8}, {101, 0x800B2FAC}, {102, 0x800B2FB0}, {104, 0x800B2FB4}};
    const uint32_t w = arg(ctx, 0);
    const ActorRange range = actor_range(rdram, w, false);
    for (uint32_t i = range.first; i < range.end; ++i) {
        const uint32_t a = range.array + actor_size * i;
        if (actor_class(rdram, a) != 1 || read_u8(rdram, a + per_player_byte) != per_player) continue;
        const uint16_t type = read_u16(rdram, a + actor::kind_id);
        for (const auto& s : slots)
            if (type == s.type && read_u32(rdram, s.slot) != 0) call(actor_despawn, rdram, ctx, {a, a + actor::behaviour, 0});
    }
}

// world_release_actor_resources  a0=world: the extra resources of the actors, then
// of the pooled actors, that hold some (flag 0x2000000).
void world_release_actor_resources(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    const ActorRange range = actor_range(rdram, w, true);
    for (uint32_t i = range.first; i < range.end; ++i) {
        const uint32_t a = range.array + actor_size * i;
        if ((read_u32(rdram, a + actor::flags) & flag_extra_resources) != 0)
            call(actor_release_resources, rdram, ctx, {a});
    }
    for (uint32_t a = read_u32(rdram, w + first_pooled); a != 0; a = read_u32(rdram, a + pooled_next))
        if ((read_u32(rdram, a + actor::flags) & flag_extra_resources) != 0)
            call(actor_release_resources, rdram, ctx, {a});
}

// world_build_light_records  a0=load request a1=resource handle: after a load,
// the resource's light definitions (sub-block 1, an array block {stride, n}
// stored by byte planes, 72 bytes each) become a block {196, n, light records}. A failed unpack or allocation leaves
// the resource as it is, as do definitions too wide for the records' block
// (their transposed copy would run past it).
void world_build_light_records(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t handle = arg(ctx, 1);
    if (call(res_unpack, rdram, ctx, {handle, 1}) == 0) return;
    const uint32_t defs = block_entry(rdram, read_u32(rdram, read_u32(rdram, handle)), 1);
    const uint32_t stride = read_u32(rdram, defs), n = read_u32(rdram, defs + 4);
    const uint64_t size = uint64_t{n} * light_size + 8;
    if (size > 0xFFFFFFFFu || uint64_t{stride} * n + 8 > size) return;
    const uint32_t entry = call(res_alloc_block, rdram, ctx, {0, handle, static_cast<uint32_t>(size)});
    if (entry == 0) return;
    const uint32_t block = read_u32(rdram, entry);
    call(blk_transpose, rdram, ctx, {defs, block, 1});
    write_u32(rdram, block, light_size);
    write_u32(rdram, block + 4, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = block + 8 + light_size * i;
        call(actor_setup_from_level_def, rdram, ctx, {r, defs + 8 + stride * i});
        write_u8(rdram, r + 0xE, static_cast<uint8_t>(i));
    }
    call(res_replace, rdram, ctx, {0, handle, entry});
}

}  // namespace game
