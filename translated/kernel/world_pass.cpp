// The world's pass of one frame of play: a pending level change moves on, the
// world record's per-frame lists are rebuilt from the actors in play, the grid
// cells the cameras look at are fetched through the resource cache, the scene is
// drawn, everything that moves is updated, the clock and the sky turn, deferred
// triggers run, and the cells are let go again (they stay cached while a camera
// keeps looking at them). A fade-out or fade-in of a level change is laid over
// the picture last.
#include <bit>
#include <cmath>

#include "actors/drawing.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "actors/pooled_actors.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "kernel/world_blocks.h"
#include "level_flow/level_flow.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using namespace world;
namespace lp = kernel::loop;
namespace fm = kernel::frame;

constexpr uint32_t kind_none = 0, kind_fade_out = 1, kind_fade_in = 2, kind_reload = 3;
constexpr uint32_t class_2 = 2, class_5 = 5, class_6 = 6, class_player = 1, class_12 = 12;
constexpr uint32_t flag_sensor = 0x2, flag_in_play = 0x8000, flag_posed = 0x10000, flag_updated = 0x100000;
constexpr uint32_t class_flag_window = 0x1000, class_flag_normal = 0x800;

// The words world_lists_reset clears: every list count and the fetched cells.
constexpr uint32_t reset_words[] = {wr::solid_count,  wr::active_count,       wr::flagged_count,
                                    wr::update_count, wr::player_count,       wr::player_turns,
                                    wr::sensor_count, wr::class5_count,       wr::class5_second_count,
                                    wr::deferred_draw_count, wr::cell_count};

float factor(uint8_t* rdram) { return read_f32(rdram, lp::frame_time_factor); }

// Appends to a per-frame list; a full list drops the entry.
void append(uint8_t* rdram, uint32_t w, uint32_t list, uint32_t count_word, uint32_t capacity, uint32_t entry) {
    uint32_t n = read_u32(rdram, w + count_word);
    if (n >= capacity) return;
    write_u32(rdram, w + list + 4 * n, entry);
    write_u32(rdram, w + count_word, n + 1);
}

// The fade-table row of the transition's style, and its duration. A duration
// that is not a number counts as 0: no fade, the level loads at once, instead of
// a fade that never reaches its end and leaves the screen black for good.
uint32_t fade_row(uint8_t* rdram, uint32_t w) { return fade_table + 8 * read_u32(rdram, w + wr::transition_style); }
float fade_duration(uint8_t* rdram, uint32_t row) {
    float d = read_f32(rdram, row);
    return std::isnan(d) ? 0.0f : d;
}

float call_f12(uint8_t* rdram, kalvo_context* ctx, kalvo_func routine, float x) {
    ctx->f12.fl = x;
    routine(rdram, ctx);
    return ctx->f0.fl;
}

// One actor of the update list: AI, then its movement when it is updated, with
// the frame length put back whatever the actor did to it.
void update_actor(uint8_t* rdram, kalvo_context* ctx, uint32_t actor) {
    const uint32_t saved = read_u32(rdram, lp::frame_time_factor);
    call(actor_run_ai, rdram, ctx, {actor});
    if ((read_u32(rdram, actor + actor::flags) & flag_updated) != 0) call(actor_update, rdram, ctx, {actor});
    write_u32(rdram, lp::frame_time_factor, saved);
}

// The grid's column (or row) bounds: sub-blocks `low` and `low + 1` of the grid
// block, the count from the first. Only as many columns as both sub-blocks hold
// floats for are walked.
struct Axis {
    uint32_t mins, maxs, count;
};
Axis grid_axis(uint8_t* rdram, uint32_t grid, uint32_t low) {
    uint32_t a = block_entry(rdram, grid, low), b = block_entry(rdram, grid, low + 1);
    uint32_t a_end = block_entry_end(rdram, grid, low), b_end = block_entry_end(rdram, grid, low + 1);
    uint32_t n = read_u32(rdram, a + 4);
    for (auto [at, end] : {std::pair{a, a_end}, std::pair{b, b_end}}) {
        uint32_t room = end > at && end - at > 8 ? (end - at - 8) / 4 : 0;
        if (room < n) n = room;
    }
    return {a + 8, b + 8, n};
}

// First index whose maximum is not below `low`, last whose minimum is not above
// `high`; false when there is none.
bool axis_range(uint8_t* rdram, const Axis& axis, float low, float high, uint32_t& first, uint32_t& last) {
    uint32_t i = 0;
    while (i < axis.count && read_f32(rdram, axis.maxs + 4 * i) < low) ++i;
    if (i == axis.count) return false;
    first = i;
    uint32_t j = axis.count;
    while (j > 0 && read_f32(rdram, axis.mins + 4 * (j - 1)) > high) --j;
    if (j == 0) return false;
    last = j - 1;
    return true;
}
}  // namespace

// world_tick 0x002008BC  a0=world: the frame's pass (see the file's head). While
// a level change is pending, nothing moves after the first frame of a mode.
void world_tick(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    write_u32(rdram, shared_level_section, 0);
    call(world_transition_step, rdram, ctx, {w});
    call(world_lists_reset, rdram, ctx, {w});
    call(gfx_mtx_pool_reset, rdram, ctx, {w + wr::mtx_pool});
    call(gfx_vtx_pool_reset, rdram, ctx, {effect_system});
    call(char_pool_detach_all, rdram, ctx, {char_pool});
    call(world_collect_actors, rdram, ctx, {w});
    call(world_stream_cells, rdram, ctx, {w});
    call(gfx_draw_frame, rdram, ctx, {camera_manager, w});
    call(world_collect_cell_objects, rdram, ctx, {w});
    call(obj_update_all, rdram, ctx, {w + wr::object_manager});

    bool requested = read_u32(rdram, w + wr::transition_kind) != kind_none;
    if (!requested) {
        call(char_pool_update_attached, rdram, ctx, {char_pool});
        requested = read_u32(rdram, w + wr::transition_kind) != kind_none;
    }
    if (!requested || read_u32(rdram, lp::mode_frame_counter) == 0) {
        call(fx_system_update, rdram, ctx, {effect_system});
        call(world_update_actors, rdram, ctx, {w});
        call(world_scenery_tick, rdram, ctx, {w});
        call(fx_update_timers, rdram, ctx, {w + wr::fx_pool});
        float clock = read_f32(rdram, w + wr::clock);
        if (read_u32(rdram, kernel::game_state + kernel::state::freeze_word) == 0) {
            clock = clock + factor(rdram) * read_f32(rdram, clock_rate);
            write_f32(rdram, w + wr::clock, clock);
        }
        const float theta = clock * read_f32(rdram, sky_rate);
        const float s = call_f12(rdram, ctx, sinf, theta), c = call_f12(rdram, ctx, cosf, theta);
        write_f32(rdram, sky_sine, s);
        const float q[4] = {0.0f, s, 0.0f, c};
        for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, w + wr::rotation + 4 * i, q[i]);
        call(trig_run_deferred, rdram, ctx, {w});
    }
    call(world_release_resources, rdram, ctx, {w});
    call(world_draw_transition_fade, rdram, ctx, {w});
}

// world_transition_step 0x002036D8  a0=world: kind 1 fades out over the style's
// duration, then picks the start point and loads the level (going on to fade in
// for a style other than 0); kind 2 fades in to 0, then ends; kind 3 reloads the
// current level.
void world_transition_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    const uint32_t row = fade_row(rdram, w);
    const float duration = fade_duration(rdram, row);
    float timer = read_f32(rdram, w + wr::transition_timer);
    switch (read_u32(rdram, w + wr::transition_kind)) {
        case kind_fade_out: {
            if (timer != duration) {
                timer = timer + factor(rdram);
                if (timer > duration) timer = duration;
                write_f32(rdram, w + wr::transition_timer, timer);
                break;
            }
            write_u32(rdram, w + wr::transition_kind,
                      read_u32(rdram, w + wr::transition_style) != 0 ? kind_fade_in : kind_none);
            const uint32_t target = read_u32(rdram, w + wr::target_level);
            const uint32_t found = call(level_pick_point, rdram, ctx, {w, target, w + wr::start_point});
            write_u32(rdram, w + wr::start_found, found);
            write_u32(rdram, w + wr::requested_level, target);
            const uint32_t level =
                found != 0 ? static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, w + wr::start_level))) : target;
            call(level_load, rdram, ctx, {w, level, found});
            write_u32(rdram, gauge_shown, read_u32(rdram, w + wr::requested_level) == gauge_level ? 1 : 0);
            break;
        }
        case kind_fade_in:
            if (timer != 0.0f) {
                timer = timer - factor(rdram);
                if (timer < 0.0f) timer = 0.0f;
                write_f32(rdram, w + wr::transition_timer, timer);
            } else {
                write_u32(rdram, w + wr::transition_kind, kind_none);
            }
            break;
        case kind_reload:
            call(level_load, rdram, ctx,
                 {w, read_u32(rdram, w + wr::current_level), read_u32(rdram, w + wr::start_found)});
            write_u32(rdram, w + wr::transition_kind, kind_none);
            break;
        default:
            break;
    }
}

// world_collect_actors  a0=world: the characters, the actors in play that are
// active this frame, then the pooled actors, into the per-frame lists; the
// player-class turn moves on by one.
void world_collect_actors(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    for (uint32_t word : {wr::update_count, wr::player_count, wr::player_turns, wr::sensor_count})
        write_u32(rdram, w + word, 0);
    call(char_pool_register_actors, rdram, ctx, {char_pool, w});

    const Plan area = plan_at(rdram, cam_range_bounds);
    const ActorRange range = actor_range(rdram, w, false);
    for (uint32_t i = range.first; i < range.end; ++i) {
        const uint32_t a = range.array + actor_size * i;
        const uint32_t flags = read_u32(rdram, a + actor::flags);
        if ((flags & flag_in_play) == 0) continue;
        const bool in_area = overlaps(plan_of_box(rdram, a + actor::box), area);
        const uint32_t class_record = read_u32(rdram, a + actor::class_record);
        const uint32_t id = read_u32(rdram, class_record);
        bool active = in_area;
        if (id == class_12) {
            // Outside the area 0; on the first frame back inside 2, from the next on 1.
            uint32_t state = read_u32(rdram, a + actor::area_state);
            if (!in_area)
                state = 0;
            else if (state == 0)
                state = 2;
            else if (state == 2)
                state = 1;
            write_u32(rdram, a + actor::area_state, state);
            active = true;
        } else if (id == class_6) {
            active = true;
        }
        const uint32_t needed = call(levelflow_in_window, rdram, ctx, {}) != 0 ? class_flag_window : class_flag_normal;
        if ((read_u32(rdram, class_record + 4) & needed) == 0) active = false;
        if (!active) {
            write_u32(rdram, a + actor::flags, read_u32(rdram, a + actor::flags) & ~flag_posed);
            continue;
        }
        call(world_register_actor, rdram, ctx, {w, a});
    }
    call(actor_pool_update, rdram, ctx, {w + wr::actor_pool, w});

    const int32_t turn = read_s32(rdram, w + wr::player_turn) + 1;
    write_u32(rdram, w + wr::player_turn, turn < read_s32(rdram, w + wr::player_turns) ? turn : 0);
}

// world_register_actor 0x00204E80  a0=world a1=actor: into the lists it belongs to.
void world_register_actor(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), a = arg(ctx, 1);
    call(actor_pose_new_frame, rdram, ctx, {a});
    if (call(actor_is_solid, rdram, ctx, {a}) != 0)
        append(rdram, w, wr::solid_list, wr::solid_count, wr::solid_capacity, a);
    if (call(actor_is_active, rdram, ctx, {a}) != 0)
        append(rdram, w, wr::active_list, wr::active_count, wr::active_capacity, a);
    append(rdram, w, wr::update_list, wr::update_count, wr::update_capacity, a);
    const uint32_t id = actor_class(rdram, a);
    if ((id == class_player || id == class_12) && read_u32(rdram, w + wr::player_count) < wr::player_capacity) {
        append(rdram, w, wr::player_list, wr::player_count, wr::player_capacity, a);
        const uint32_t turns = read_u32(rdram, w + wr::player_turns);
        write_u8(rdram, a + actor::turn, static_cast<uint8_t>(turns));
        if (read_u16(rdram, a + actor::kind_id) != target_type) write_u32(rdram, w + wr::player_turns, turns + 1);
    }
    if ((read_u32(rdram, a + actor::flags) & flag_sensor) != 0)
        append(rdram, w, wr::sensor_list, wr::sensor_count, wr::sensor_capacity, a);
    if (id == class_5) append(rdram, w, wr::class5_list, wr::class5_count, wr::class5_capacity, a);
}

// world_stream_cells  a0=world: fetches the grid cells in the band the active
// area covers that some camera view's fetch rectangle overlaps, rows outer,
// columns inner, at most 128. Cells the grid's blocks or the ROM table do not
// hold are never fetched, whatever the counts say.
void world_stream_cells(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    uint32_t fetched = 0;
    write_u32(rdram, w + wr::cell_count, 0);
    if (read_u32(rdram, first_view) == 0) return;
    const uint32_t grid = read_u32(rdram, w + wr::grid);
    const Axis columns = grid_axis(rdram, grid, 0), rows = grid_axis(rdram, grid, 2);
    const Plan area = plan_at(rdram, cam_range_bounds);
    uint32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    if (axis_range(rdram, columns, area.min_x, area.max_x, c0, c1) &&
        axis_range(rdram, rows, area.min_z, area.max_z, r0, r1)) {
        const uint32_t nx = read_u32(rdram, block_entry(rdram, grid, 0) + 4);
        const uint32_t cells = block_entry(rdram, grid, 4) + 8, cells_end = block_entry_end(rdram, grid, 4);
        const uint32_t rom_table = read_u32(rdram, w + wr::cell_rom_table);
        const uint32_t rom_base = read_u32(rdram, w + wr::cell_rom_base);
        uint64_t existing = cells_end > cells ? (cells_end - cells) / 20 : 0;
        existing = std::min<uint64_t>(existing, read_u32(rdram, rom_table));
        for (uint32_t r = r0; r <= r1 && fetched < wr::cell_capacity; ++r) {
            for (uint32_t c = c0; c <= c1 && fetched < wr::cell_capacity; ++c) {
                const uint64_t index = uint64_t{r} * nx + c;
                if (index >= existing) continue;
                const uint32_t i = static_cast<uint32_t>(index);
                const uint32_t cell = cells + 20 * i;
                if (read_u32(rdram, cell + 0x10) != 0) continue;
                const Plan box = plan_at(rdram, cell);
                if (!any_view(rdram, [&](uint32_t v) { return overlaps(box, plan_at(rdram, v + view::fetch_rect)); }))
                    continue;
                const uint32_t rom = table_entry(rdram, rom_table, rom_base, i);
                const uint32_t size = table_entry(rdram, rom_table, rom_base, i + 1) - rom;
                const uint32_t entry = kernel::call_stacked(res_get, rdram, ctx,
                                                            {0, rom, size, 4, w, cell_handler, cell_tag, 0});
                if (entry == 0) continue;
                if (read_u32(rdram, read_u32(rdram, entry)) == 0) {
                    call(res_release, rdram, ctx, {0, entry});
                    continue;
                }
                write_u32(rdram, w + wr::cells + 8 * fetched, entry);
                write_u32(rdram, w + wr::cells + 8 * fetched + 4, cell);
                ++fetched;
            }
        }
    }
    write_u32(rdram, w + wr::cell_count, fetched);
}

// world_collect_cell_objects  a0=world: the scenery and props of the fetched
// cells inside the active area join the solid and flagged lists (their models'
// resources stay young); props spin and grow. Then the effects.
void world_collect_cell_objects(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    const Plan area = plan_at(rdram, cam_range_bounds);
    const uint32_t n = list_count(rdram, w, wr::cell_count, wr::cell_capacity);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t data = cell_data(rdram, w, i);
        const Records scenery = cell_records(rdram, data, 0, scenery::size);
        for (uint32_t k = 0; k < scenery.count; ++k) {
            const uint32_t s = scenery.first + scenery::size * k;
            if (!overlaps(plan_of_box(rdram, s + scenery::box), area)) continue;
            if (read_u32(rdram, s + scenery::handle) != 0) {
                call(res_touch, rdram, ctx, {0, read_u32(rdram, s + scenery::handle)});
                call(res_touch, rdram, ctx, {0, read_u32(rdram, s + scenery::companion)});
            }
            if (call(actor_is_solid, rdram, ctx, {s}) != 0)
                append(rdram, w, wr::solid_list, wr::solid_count, wr::solid_capacity, s);
            if ((read_u16(rdram, s + scenery::flags) & scenery::flagged) != 0)
                append(rdram, w, wr::flagged_list, wr::flagged_count, wr::flagged_capacity, s);
        }
        const Records props = cell_records(rdram, data, 1, prop::size);
        for (uint32_t k = 0; k < props.count; ++k) {
            const uint32_t p = props.first + prop::size * k;
            if ((read_u16(rdram, p + prop::flags) & prop::excluded) != 0) continue;
            if (!overlaps(plan_of_box(rdram, p + prop::box), area)) continue;
            call(actor_update_prop_spin_scale, rdram, ctx, {p});
            append(rdram, w, wr::solid_list, wr::solid_count, wr::solid_capacity, p);
        }
    }
    call(fx_collect_solid, rdram, ctx, {w + wr::fx_pool, w});
}

// world_update_actors 0x00205D00  a0=world: the update list in order, the
// characters after the leading run of class-2 actors (in the play mode), then the
// attached sounds.
void world_update_actors(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    uint32_t i = 0;
    for (; i < list_count(rdram, w, wr::update_count, wr::update_capacity); ++i) {
        const uint32_t a = read_u32(rdram, w + wr::update_list + 4 * i);
        if (actor_class(rdram, a) != class_2) break;
        update_actor(rdram, ctx, a);
    }
    if (read_s32(rdram, kernel::game_state + kernel::state::current_mode) == kernel::mode_play)
        call(char_pool_update, rdram, ctx, {char_pool});
    for (; i < list_count(rdram, w, wr::update_count, wr::update_capacity); ++i)
        update_actor(rdram, ctx, read_u32(rdram, w + wr::update_list + 4 * i));
    call(snd_attached_refresh, rdram, ctx, {call(snd_attached_list, rdram, ctx, {})});
}

// world_scenery_tick  a0=world: the flagged scenery broadcasts its points, all of
// them about once per frame length of 1 and its kind-8 points in between.
void world_scenery_tick(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    float sum = read_f32(rdram, w + wr::scenery_accumulator) + factor(rdram);
    const bool full = sum > 0.0f;
    if (full) sum = sum - static_cast<float>(kalvo::checked_convert<int32_t, float>(sum) + 1);
    write_f32(rdram, w + wr::scenery_accumulator, sum);
    const uint32_t n = list_count(rdram, w, wr::flagged_count, wr::flagged_capacity);
    for (uint32_t i = 0; i < n; ++i)
        call(scenery_broadcast_points, rdram, ctx, {read_u32(rdram, w + wr::flagged_list + 4 * i), full ? 1u : 0u});
}

// world_release_resources 0x00205F78  a0=world: lets go of the frame's cells.
void world_release_resources(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    const uint32_t n = list_count(rdram, w, wr::cell_count, wr::cell_capacity);
    for (uint32_t i = 0; i < n; ++i) call(res_release, rdram, ctx, {0, cell_entry(rdram, w, i)});
    call(world_lists_reset, rdram, ctx, {w});
}

// world_lists_reset 0x00205C14  a0=world: empties every per-frame list.
void world_lists_reset(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    for (uint32_t word : reset_words) write_u32(rdram, w + word, 0);
}

// world_draw_transition_fade 0x002055A4  a0=world: the level change's fade, in
// the style's colour, opaque at the end of the fade-out.
void world_draw_transition_fade(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    const uint32_t kind = read_u32(rdram, w + wr::transition_kind);
    if (kind != kind_fade_out && kind != kind_fade_in) return;
    const uint32_t row = fade_row(rdram, w);
    const float duration = fade_duration(rdram, row);
    if (duration == 0.0f) return;
    const float level = read_f32(rdram, w + wr::transition_timer) * read_f32(rdram, fade_alpha_scale) / duration;
    const uint32_t alpha = to_unsigned(level) & 0xFF;
    // The colour's four bytes live in this routine's own stack frame, as on the console.
    const uint32_t colour = kalvo::open_frame(ctx, 8);
    write_u32(rdram, colour, (read_u32(rdram, row + 4) & 0xFFFFFF00u) | alpha);
    kernel::call_stacked(gfx_draw_filled_rect, rdram, ctx,
                         {kernel::game_state, colour, 0, 0, read_u32(rdram, fm::screen_width),
                          read_u32(rdram, fm::screen_height)});
    kalvo::close_frame(ctx, 8);
}

}  // namespace game
