// The world's part of each camera view's scene: the level's scenery and props
// of the fetched cells (culled by plan rectangle, then by the view's frustum),
// the actors, the records held back for a second pass drawn far to near, and the
// world objects. In split screen the level is built once per frame into a
// section of the list that every view calls. Also the target gauge of the
// player HUD and the sort callbacks of the far-to-near pass.
#include <bit>

#include "actors/drawing.h"
#include "characters/characters.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "kernel/world_blocks.h"
#include "math/math.h"
#include "rendering/display_list.h"
#include "rendering/rendering.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using dl::append;
using namespace world;
namespace lp = kernel::loop;
namespace fm = kernel::frame;

constexpr uint32_t draw_class_scenery = 0, draw_class_actor = 1, draw_class_prop = 3;
constexpr uint32_t actor_flag_deferred = 0x4;
constexpr uint32_t character_clip_flag = 0x100;
constexpr uint32_t character_flags = 0xAC0;
constexpr uint32_t gauge_frame_image = 953, gauge_bar_image = 952;
constexpr uint32_t player_state_targets_done = 15;
constexpr float brightness_fraction = 0.2f;

void two_cycle(uint8_t* rdram) {
    append(rdram, 0xE7000000, 0);
    append(rdram, 0xE3000A01, 0x00100000);
}

// The four clip-ratio words: r, r, -r, -r (16-bit two's complement).
void clip_ratio(uint8_t* rdram, uint32_t r) {
    const uint32_t negative = (0u - r) & 0xFFFF;
    append(rdram, 0xDB040004, r);
    append(rdram, 0xDB04000C, r);
    append(rdram, 0xDB040014, negative);
    append(rdram, 0xDB04001C, negative);
}

void defer(uint8_t* rdram, uint32_t w, uint32_t record) {
    const uint32_t n = read_u32(rdram, w + wr::deferred_draw_count);
    if (n >= wr::deferred_draw_capacity) return;
    write_u32(rdram, w + wr::deferred_draw_list + 4 * n, record);
    write_u32(rdram, w + wr::deferred_draw_count, n + 1);
}

bool in_frustum(uint8_t* rdram, kalvo_context* ctx, uint32_t v, uint32_t box) {
    return call(cam_box_in_frustum, rdram, ctx, {v + view::planes, box}) != 0;
}

// How the level's records are chosen: for one view, or for every view of the
// frame at once (the shared split-screen section).
struct LevelPass {
    uint32_t view;  // the view drawn with
    uint32_t mask;  // the draw mask the records' masks are tested against
    bool shared;
};

// Whether a record with this box is seen: by the view, or by at least one view.
bool box_seen(uint8_t* rdram, kalvo_context* ctx, const LevelPass& pass, uint32_t box) {
    const Plan plan = plan_of_box(rdram, box);
    auto seen = [&](uint32_t v) {
        return overlaps(plan, plan_at(rdram, v + view::draw_rect)) && in_frustum(rdram, ctx, v, box);
    };
    return pass.shared ? any_view(rdram, seen) : seen(pass.view);
}

// The scenery and props of the fetched cells a view (or some view) sees: drawn
// now, or held back for the far-to-near pass when flagged so.
void draw_cells(uint8_t* rdram, kalvo_context* ctx, uint32_t w, const LevelPass& pass) {
    const Plan area = plan_at(rdram, cam_range_bounds);
    const bool preload = !pass.shared && read_u32(rdram, lp::mode_frame_counter) == 0;
    const uint32_t n = list_count(rdram, w, wr::cell_count, wr::cell_capacity);
    for (uint32_t i = 0; i < n; ++i) {
        const Plan cell = plan_at(rdram, cell_box(rdram, w, i));
        auto cell_seen = [&](uint32_t v) { return overlaps(cell, plan_at(rdram, v + view::draw_rect)); };
        if (!(pass.shared ? any_view(rdram, cell_seen) : cell_seen(pass.view))) continue;
        const uint32_t entry = cell_entry(rdram, w, i), data = read_u32(rdram, entry);
        call(res_mark_frame_use, rdram, ctx, {0, entry});

        const Records scenery = cell_records(rdram, data, 0, scenery::size);
        for (uint32_t k = 0; k < scenery.count; ++k) {
            const uint32_t s = scenery.first + scenery::size * k;
            if (preload) {
                write_u32(rdram, s + scenery::entry, entry);
                call(scenery_model_preload, rdram, ctx, {s, pass.view});
            }
            if ((read_u32(rdram, s + scenery::mask) & pass.mask) == 0) continue;
            if (!box_seen(rdram, ctx, pass, s + scenery::box)) continue;
            write_u32(rdram, s + scenery::entry, entry);
            if ((read_u16(rdram, s + scenery::flags) & scenery::deferred) != 0)
                defer(rdram, w, s);
            else
                call(scenery_draw, rdram, ctx, {s, pass.view});
        }

        const Records props = cell_records(rdram, data, 1, prop::size);
        for (uint32_t k = 0; k < props.count; ++k) {
            const uint32_t p = props.first + prop::size * k;
            const uint32_t flags = read_u16(rdram, p + prop::flags);
            if ((flags & prop::hidden) != 0 || (read_u32(rdram, p + prop::mask) & pass.mask) == 0) continue;
            if (!pass.shared && !overlaps(plan_of_box(rdram, p + prop::box), area)) continue;
            if ((flags & prop::drawable) == 0 || !box_seen(rdram, ctx, pass, p + prop::box)) continue;
            if ((flags & prop::deferred) != 0)
                defer(rdram, w, p);
            else
                call(actor_draw_prop, rdram, ctx, {p});
        }
    }
    call(gfx_end_model_pass, rdram, ctx, {0, 1});
}


// A coordinate of the gauge on the screen, by the runtime's checked conversion.
uint32_t screen_coordinate(float v) { return static_cast<uint32_t>(kalvo::checked_convert<int32_t, float>(v)); }
}  // namespace

// world_draw_level 0x0020234C  a0=world a1=view: the level's part of the view, in
// two-cycle mode; the clip ratio is 1 while the first character asks for it.
void world_draw_level(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), v = arg(ctx, 1);
    if (read_u8(rdram, lp::multiplayer_byte) != 0) {
        call(world_draw_level_shared, rdram, ctx, {w, v});
        return;
    }
    two_cycle(rdram);
    call(gfx_reset_state_cache, rdram, ctx, {});
    write_u32(rdram, w + wr::deferred_draw_count, 0);
    const uint32_t character = read_u32(rdram, first_character);
    clip_ratio(rdram, character != 0 && (read_u32(rdram, character + character_flags) & character_clip_flag) != 0 ? 1 : 2);
    draw_cells(rdram, ctx, w, {v, read_u32(rdram, v + view::mask), false});
}

// world_draw_level_shared  a0=world a1=view: the first view of the frame builds
// the level once for all views, in a section the list branches over; every view
// then calls it.
void world_draw_level_shared(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0);
    if (read_u32(rdram, shared_level_section) == 0) {
        const uint32_t first = read_u32(rdram, first_view);
        if (first == 0) return;
        const uint32_t placeholder = read_u32(rdram, fm::gfx_dl_ptr);
        write_u32(rdram, shared_level_section, placeholder);
        append(rdram, 0, 0);
        two_cycle(rdram);
        call(gfx_reset_state_cache, rdram, ctx, {});
        clip_ratio(rdram, 3);
        write_u32(rdram, w + wr::deferred_draw_count, 0);
        draw_cells(rdram, ctx, w, {first, read_u32(rdram, view_masks), true});
        append(rdram, 0xDF000000, 0);
        write_u32(rdram, shared_level_section, placeholder + 8);
        dl::put(rdram, placeholder, 0xDE010000, read_u32(rdram, fm::gfx_dl_ptr));
    }
    append(rdram, 0xDE000000, read_u32(rdram, shared_level_section));
}

// world_draw_actors 0x00203890  a0=world a1=view: the actors of the update list,
// the flagged ones held back for the far-to-near pass.
void world_draw_actors(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), v = arg(ctx, 1);
    call(gfx_reset_state_cache, rdram, ctx, {});
    clip_ratio(rdram, 3);
    const uint32_t n = list_count(rdram, w, wr::update_count, wr::update_capacity);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = read_u32(rdram, w + wr::update_list + 4 * i);
        if ((read_u32(rdram, a + actor::flags) & actor_flag_deferred) != 0)
            defer(rdram, w, a);
        else
            call(actor_draw_model, rdram, ctx, {a, v});
    }
    call(gfx_end_model_pass, rdram, ctx, {0, 1});
}

// world_draw_actor_layers 0x00200A34  a0=world a1=view: the held-back records,
// farthest first by their squared distance from a point behind the camera.
void world_draw_actor_layers(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), v = arg(ctx, 1);
    const uint32_t n = list_count(rdram, w, wr::deferred_draw_count, wr::deferred_draw_capacity);
    if (n == 0) return;
    // The camera position and the {record, key} elements live in this routine's frame.
    constexpr uint32_t frame = 16 + 16 + 8 * wr::deferred_draw_capacity;
    const uint32_t sp = kalvo::open_frame(ctx, frame), eye = sp + 16, elements = sp + 32;
    call(cam_get_position, rdram, ctx, {eye, v});
    const float k = read_f32(rdram, layer_camera_weight);
    float c[3];
    for (uint32_t j = 0; j < 3; ++j) c[j] = k * read_f32(rdram, eye + 4 * j);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = read_u32(rdram, w + wr::deferred_draw_list + 4 * i);
        const uint32_t draw_class = read_u8(rdram, r);
        // A record of another class is never drawn; key 0 keeps the compares consistent.
        float key = 0.0f;
        if (draw_class == draw_class_actor || draw_class == draw_class_prop || draw_class == draw_class_scenery) {
            float sq = 0.0f;
            for (uint32_t j = 0; j < 3; ++j) {
                const float p = draw_class == draw_class_scenery
                                    ? read_f32(rdram, r + scenery::box + 4 * j) + read_f32(rdram, r + scenery::box + 12 + 4 * j)
                                    : 2.0f * read_f32(rdram, r + actor::position + 4 * j);
                const float d = p + c[j];
                sq = sq + d * d;
            }
            key = sq;
        }
        write_u32(rdram, elements + 8 * i, r);
        write_f32(rdram, elements + 8 * i + 4, key);
    }
    constexpr uint32_t compare = 0x002C1F10, swap = 0x002C1F00;
    kernel::call_stacked(util_qsort, rdram, ctx, {elements, n, 8, compare, swap});
    call(gfx_reset_state_cache, rdram, ctx, {});
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = read_u32(rdram, elements + 8 * i);
        switch (read_u8(rdram, r)) {
            case draw_class_actor:
                call(actor_draw_model, rdram, ctx, {r, v});
                break;
            case draw_class_prop:
                call(actor_draw_prop, rdram, ctx, {r});
                break;
            case draw_class_scenery:
                call(scenery_draw, rdram, ctx, {r, v});
                break;
            default:
                break;
        }
    }
    kalvo::close_frame(ctx, frame);
    call(gfx_end_model_pass, rdram, ctx, {1, 0});
}

// world_draw_scene 0x002039CC  a0=world a1=view: the world objects.
void world_draw_scene(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), v = arg(ctx, 1);
    clip_ratio(rdram, 2);
    call(gfx_reset_state_cache, rdram, ctx, {});
    call(obj_draw_all, rdram, ctx, {w + wr::object_manager, v});
    call(gfx_end_model_pass, rdram, ctx, {0, 0});
}

// world_count_targets  a0=world -> v0=the targets still to be done: the totals
// of the target actors whose scaled done count is below their total.
void world_count_targets(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, count_targets(rdram, arg(ctx, 0), target_scale));
}

// world_gauge_reset  a0=world a1=gauge: the gauge's place and fill.
void world_gauge_reset(uint8_t* rdram, kalvo_context* ctx) { place_gauge(rdram, arg(ctx, 0), arg(ctx, 1), gauge_x, gauge_y); }

// hud_draw_gauge 0x00200630  a0=world a1=view: the target gauge, a blinking
// frame over a bar filled by the share of targets left, pulsing in brightness.
// When the last target is done, the view's player is told so once.
void hud_draw_gauge(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = arg(ctx, 0), v = arg(ctx, 1);
    const uint32_t gauge = w + wr::gauge;
    write_u32(rdram, w + wr::target_remaining, call(world_count_targets, rdram, ctx, {w}));
    const float ratio = gauge_ratio(rdram, w);
    write_f32(rdram, gauge + 8, ratio);
    if (read_s32(rdram, w + wr::target_remaining) <= 0 && read_u32(rdram, gauge_done) == 0) {
        write_u32(rdram, gauge_done, 1);
        const uint32_t character = call(char_find_by_camera, rdram, ctx, {v});
        if (character != 0) call(player_set_state, rdram, ctx, {character, character, player_state_targets_done});
    }
    call(sprite_begin, rdram, ctx, {255});
    if (read_u32(rdram, gauge_cue) != 0) {
        write_f32(rdram, gauge_brightness_target, 0.0f);
        write_u32(rdram, gauge_cue, 0);
        ctx->f12.fl = ratio;
        call(cue_voice_event_141_142, rdram, ctx, {});
    }
    call(math_approach_ratio, rdram, ctx,
         {gauge_brightness, read_u32(rdram, gauge_brightness_target), std::bit_cast<uint32_t>(brightness_fraction)});
    const uint32_t b = to_unsigned(read_f32(rdram, gauge_brightness)) & 0xFF;
    append(rdram, 0xFB000000, 0xFF0000FFu | b << 16 | b << 8);
    if (b < 64) write_f32(rdram, gauge_brightness_target, read_f32(rdram, gauge_brightness_reload));

    const float timer = read_f32(rdram, gauge_blink_timer) - read_f32(rdram, lp::frame_time_factor);
    write_f32(rdram, gauge_blink_timer, timer);
    if (timer < 0.0f) {
        write_f32(rdram, gauge_blink_timer, read_f32(rdram, gauge_blink_period));
        write_u32(rdram, gauge_blink, read_u32(rdram, gauge_blink) == 0 ? 1 : 0);
    }

    const uint32_t x = screen_coordinate(read_f32(rdram, gauge + 0xC) * read_f32(rdram, v + view::scale_x));
    const uint32_t y = screen_coordinate(read_f32(rdram, gauge + 0x10) * read_f32(rdram, v + view::scale_y));
    kernel::call_stacked(sprite_draw, rdram, ctx,
                         {gauge_frame_image, read_u32(rdram, gauge_blink), x, y, read_u32(rdram, v + view::scale_x),
                          read_u32(rdram, v + view::scale_y), 0});
    append(rdram, 0xFB000000, 0xFFFFFFFF);
    kernel::call_stacked(sprite_draw_scaled, rdram, ctx,
                         {gauge_bar_image, 0, x, y, std::bit_cast<uint32_t>(ratio), 1});
}

// util_swap8 0x002C1F00  a0, a1=two 8-byte elements: exchanges them.
void util_swap8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    for (uint32_t o : {0u, 4u}) {
        const uint32_t t = read_u32(rdram, a + o);
        write_u32(rdram, a + o, read_u32(rdram, b + o));
        write_u32(rdram, b + o, t);
    }
}

// util_cmp_key_descending 0x002C1F10  a0, a1=two {record, float key} elements
// -> v0=-1 when the second key is smaller, else 1 (never 0): larger keys first.
void util_cmp_key_descending(uint8_t* rdram, kalvo_context* ctx) {
    const float a = read_f32(rdram, arg(ctx, 0) + 4), b = read_f32(rdram, arg(ctx, 1) + 4);
    kalvo::set_result_s32(ctx, b < a ? -1 : 1);
}

// util_cmp_key_ascending 0x002C1F20  a0, a1=two {record, float key} elements
// -> v0=-1 when the second key is larger, else 1: smaller keys first.
void util_cmp_key_ascending(uint8_t* rdram, kalvo_context* ctx) {
    const float a = read_f32(rdram, arg(ctx, 0) + 4), b = read_f32(rdram, arg(ctx, 1) + 4);
    kalvo::set_result_s32(ctx, b > a ? -1 : 1);
}

}  // namespace game
