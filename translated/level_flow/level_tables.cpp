// Level requests, start points, level ids and the two level tables. A request
// only writes words of the world record; the kernel's transition step carries it
// out on a later frame. Start points live in the world's start-point block: a
// sorted id array (entry 0) and the 20-byte points in the same order (entry 1),
// several points sharing an id as a run.
#include <bit>

#include "kernel/calls.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::set_result_s32;
using kalvo::set_result_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace world;
using namespace level_flow;

constexpr uint32_t point_size = 20;
constexpr uint32_t table_entries = 18;
constexpr int32_t last_selection = 16;  // the index after which the selection runs out
constexpr uint32_t random_variants = 17;  // a random variant is one of 0..16

// Episode and stage kind of each known level id.
struct Stage {
    int32_t id, episode, kind;
};
constexpr Stage stages[] = {
    {10000, 1, 1}, {10100, 1, 2}, {10200, 1, 3}, {10300, 1, 4}, {10400, 1, 1}, {11000, 2, 1}, {11100, 2, 2},
    {11200, 2, 3}, {11300, 2, 3}, {12000, 3, 1}, {12100, 3, 2}, {12200, 3, 3}, {12300, 3, 4}, {13000, 4, 1},
    {13100, 4, 2}, {13200, 4, 3}, {13300, 4, 3}, {14000, 5, 1}, {14100, 5, 2}, {14200, 5, 3},
};

struct Run {
    uint32_t points;  // the first point record (index 0), 0 when the id is absent
    int32_t first, last;
};

// The run of start points of `id`, by binary search over the sorted ids.
Run find_run(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t id) {
    const uint32_t block = read_u32(rdram, w + wr::start_points);
    const uint32_t ids = call(blk_entry, rdram, ctx, {block, 0});
    const uint32_t records = call(blk_entry, rdram, ctx, {block, 1});
    const uint32_t sp = kalvo::open_frame(ctx, 0x20);
    const uint32_t found =
        call_stacked(util_bsearch_u32_run, rdram, ctx, {ids + 8, read_u32(rdram, ids + 4), id, sp + 0x18, sp + 0x1C});
    const Run run{found != 0 ? records + 8 : 0, read_s32(rdram, sp + 0x18), read_s32(rdram, sp + 0x1C)};
    kalvo::close_frame(ctx, 0x20);
    return run;
}

// An s16 of one of the two 18-entry id tables, sign-extended; an index outside
// the table (the selection's -1) reads the half-word before or after it, as the
// game's own indexing would, never host memory outside the console's.
int32_t table_id(uint8_t* rdram, uint32_t table, int32_t index) {
    return read_s16(rdram, table + 2 * static_cast<uint32_t>(index));
}
}  // namespace

// level_request_transition 0x00414458  a0=world a1=requested id a2=transition row.
void level_request_transition(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    write_u32(rdram, w + wr::transition_style, arg(ctx, 2));
    write_u32(rdram, w + wr::transition_kind, request_transition);
    write_u32(rdram, w + wr::target_level, arg(ctx, 1));
}

// level_request_level 0x00414298  a0=world a1=level number: loaded at once on the
// next world pass, without a start point or a fade.
void level_request_level(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    write_u32(rdram, w + wr::start_found, 0);
    write_u32(rdram, w + wr::transition_style, 0);
    write_u32(rdram, w + wr::transition_kind, request_level_change);
    write_u32(rdram, w + wr::current_level, arg(ctx, 1));
}

// level_set_stage_from_id 0x00412A54  a0=world a1=level id: episode and stage
// kind of the id (0 and 0 for an unknown one); the previous episode keeps the
// last non-zero episode.
void level_set_stage_from_id(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    const int32_t id = static_cast<int32_t>(arg(ctx, 1));
    if (read_u32(rdram, w + wr::episode) != 0) write_u32(rdram, w + wr::previous_episode, read_u32(rdram, w + wr::episode));
    int32_t episode = 0, kind = 0;
    for (const Stage& s : stages)
        if (s.id == id) {
            episode = s.episode;
            kind = s.kind;
            break;
        }
    write_u32(rdram, w + wr::episode, static_cast<uint32_t>(episode));
    write_u32(rdram, w + wr::stage_kind, static_cast<uint32_t>(kind));
}

// level_pick_point 0x004142B0  a0=world a1=point id a2=20-byte destination -> v0=1
// when a point of that id was copied (a random one of its run), 0 otherwise.
void level_pick_point(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), id = arg(ctx, 1), out = arg(ctx, 2);
    const Run run = find_run(rdram, ctx, w, id);
    if (run.points == 0) {
        set_result_u32(ctx, 0);
        return;
    }
    // The sorted ids make last >= first; a block that breaks that still picks
    // inside the run's bounds rather than dividing by zero.
    const int64_t span = int64_t{run.last} - run.first + 1;
    const uint32_t r = call(rand_next, rdram, ctx, {});
    const int64_t k = run.first + (span > 0 ? static_cast<int64_t>(r % static_cast<uint64_t>(span)) : 0);
    const uint32_t from = run.points + point_size * static_cast<uint32_t>(k);
    for (uint32_t i = 0; i < point_size; i += 4) write_u32(rdram, out + i, read_u32(rdram, from + i));
    set_result_u32(ctx, 1);
}

// level_find_points 0x004143C0  a0=world a1=point id a2=first-index word
// a3=last-index word -> v0=the first point record (index 0) when the id has
// points, else 0.
void level_find_points(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), id = arg(ctx, 1), first_out = arg(ctx, 2), last_out = arg(ctx, 3);
    const Run run = find_run(rdram, ctx, w, id);
    if (run.points != 0) {
        write_u32(rdram, first_out, static_cast<uint32_t>(run.first));
        write_u32(rdram, last_out, static_cast<uint32_t>(run.last));
    }
    set_result_u32(ctx, run.points);
}

// level_select_next 0x0041446C  a0=world -> v0=the id of the next selection;
// past index 16 the selection index becomes -1.
void level_select_next(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    int32_t index = read_s32(rdram, w + wr::selection) + 1;
    if (index > last_selection) index = -1;
    write_u32(rdram, w + wr::selection, static_cast<uint32_t>(index));
    const int32_t id = table_id(rdram, level_id_table, index);
    write_u32(rdram, w + wr::requested_level, static_cast<uint32_t>(id));
    set_result_s32(ctx, id);
}

// level_id_of_selection 0x004144A4  a0=world -> v0=the id of the current
// selection. An index of 18 or more starts over at 0. A saved game can restore
// any index: one below -1 is taken as 0, while -1 (what level_select_next leaves
// after the last entry) is read as the game reads it, the half-word before the table.
void level_id_of_selection(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    int32_t index = read_s32(rdram, w + wr::selection);
    if (index >= static_cast<int32_t>(table_entries) || index < -1) {
        index = 0;
        write_u32(rdram, w + wr::selection, 0);
    }
    set_result_s32(ctx, table_id(rdram, level_id_table, index));
}

// level_set_variant 0x004144D0  a0=world a1=variant 0..17, or -1 for a random
// one of 0..16 -> v0=the variant's id. Other indices give variant 0.
void level_set_variant(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    int32_t v = static_cast<int32_t>(arg(ctx, 1));
    if (v == -1) v = static_cast<int32_t>(call(rand_next, rdram, ctx, {}) % random_variants);
    if (v < 0 || v >= static_cast<int32_t>(table_entries)) v = 0;
    write_u32(rdram, w + wr::variant, static_cast<uint32_t>(v));
    set_result_s32(ctx, table_id(rdram, level_variant_table, v));
}

// level_variant_id 0x00414548  a0=world -> v0=the id of the current variant.
void level_variant_id(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    int32_t v = read_s32(rdram, w + wr::variant);
    // The word is only ever written by level_set_variant (0..17) or a saved game.
    if (v < 0 || v >= static_cast<int32_t>(table_entries)) v = 0;
    set_result_s32(ctx, table_id(rdram, level_variant_table, v));
}

}  // namespace game
