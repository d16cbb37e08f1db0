// The view cover: a character struck by a clinger sees an image over its whole
// view that moves by a table of the game's data, then speaks when that table
// ends, waits on its health, shakes at random once the health has fallen below a
// first share and plays a second table below a second one. Starting the cover
// also sets the clinger flag that mutes the character's hurt lines.
#include "characters/characters.h"
#include "characters/voice.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "math/math.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace voice;

// view_cover_block (character +0xA58, 28 bytes).
namespace vc {
inline constexpr uint32_t size = 28;
inline constexpr uint32_t state = 0x00;  // s32
inline constexpr uint32_t table = 0x04;
inline constexpr uint32_t clock = 0x08;  // f32
inline constexpr uint32_t index = 0x0C;  // s32
inline constexpr uint32_t x_offset = 0x10, y_offset = 0x14;
inline constexpr uint32_t character = 0x18;
}  // namespace vc

constexpr int32_t st_off = 0, st_first = 1, st_waiting = 2, st_shaking = 3;
constexpr uint32_t k_first_table = 0x800ADE78, k_second_table = 0x800ADEBC;  // {s32 count; s32 value[count]}

constexpr uint32_t k_reset_x = 0x800A8770, k_reset_y = 0x800A8774, k_start_x = 0x800A8778, k_start_y = 0x800A877C;
constexpr uint32_t k_frame_x = 0x800A8750, k_waiting_enter_y = 0x800A8754, k_shake_below = 0x800A8758;
constexpr uint32_t k_waiting_y = 0x800A875C, k_second_below = 0x800A8760, k_second_y = 0x800A8764;
constexpr uint32_t k_shake_range = 0x800A8768, k_shake_lift = 0x800A876C, k_scale_extra = 0x800A8780;

constexpr uint32_t k_health = 0x16C, k_health_full = 0x16E;  // u16 of the body's behaviour
constexpr uint32_t k_control_kind = 0xA48;                    // s16; 2 never draws the cover
constexpr int32_t cover_image = 2000, cue_first_table_done = 11;

// The view's viewport (floats) and 2D scales.
constexpr uint32_t k_view_width = 0x2A8, k_view_height = 0x2AC, k_view_x = 0x2B0, k_view_y = 0x2B4;

void restart(uint8_t* rdram, uint32_t b, uint32_t table) {
    write_u32(rdram, b + vc::table, table);
    write_f32(rdram, b + vc::clock, 0.0f);
    write_u32(rdram, b + vc::index, 0);
}

// Advances the table's clock; returns the index and whether the table holds it.
bool advance(uint8_t* rdram, uint32_t b, int32_t* index) {
    const float clock = read_f32(rdram, b + vc::clock) + read_f32(rdram, frame_time_factor);
    write_f32(rdram, b + vc::clock, clock);
    *index = trunc(clock);
    write_u32(rdram, b + vc::index, static_cast<uint32_t>(*index));
    return *index >= 0 && *index < read_s32(rdram, read_u32(rdram, b + vc::table));
}

float table_value(uint8_t* rdram, uint32_t b, int32_t index) {
    return CVT_S_W(read_s32(rdram, read_u32(rdram, b + vc::table) + 4 + 4 * static_cast<uint32_t>(index)));
}

float random_in_range(uint8_t* rdram, kalvo_context* ctx) {
    ctx->f12.fl = k(rdram, k_shake_range);
    ctx->f14.fl = 0.0f;
    call(rand_float_range, rdram, ctx, {});
    return ctx->f0.fl;
}
}  // namespace

// view_cover_update 0x002393F8  a0=view cover block
// One frame of the cover. A full health of 0 makes the share no number, which
// passes neither threshold: the cover then keeps its state.
void view_cover_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 0);
    const uint32_t c = read_u32(rdram, b + vc::character);
    const int32_t state = read_s32(rdram, b + vc::state);
    if (c == 0 || state == st_off) return;
    const float ratio = CVT_S_W(read_u16(rdram, c + k_health)) / CVT_S_W(read_u16(rdram, c + k_health_full));
    write_f32(rdram, b + vc::x_offset, k(rdram, k_frame_x));
    int32_t index = 0;
    if (state == st_first) {
        if (advance(rdram, b, &index)) {
            write_f32(rdram, b + vc::y_offset, table_value(rdram, b, index));
        } else {
            write_u32(rdram, b + vc::state, st_waiting);
            restart(rdram, b, k_second_table);
            write_f32(rdram, b + vc::y_offset, k(rdram, k_waiting_enter_y));
            call(cue_voice_event, rdram, ctx, {c, cue_first_table_done, 0, 1});
        }
    } else if (state == st_waiting) {
        write_f32(rdram, b + vc::y_offset, k(rdram, k_waiting_y));
        if (k(rdram, k_shake_below) > ratio) write_u32(rdram, b + vc::state, st_shaking);
    } else if (state == st_shaking) {
        if (k(rdram, k_second_below) > ratio) {
            write_u32(rdram, b + vc::state, st_shaking + 1);
            restart(rdram, b, k_second_table);
            write_f32(rdram, b + vc::y_offset, k(rdram, k_second_y));
        } else {
            write_f32(rdram, b + vc::x_offset, random_in_range(rdram, ctx));
            write_f32(rdram, b + vc::y_offset, random_in_range(rdram, ctx) + k(rdram, k_shake_lift));
        }
    } else {
        // The second table, held at 0 once it has run out, until a reset.
        write_f32(rdram, b + vc::y_offset, advance(rdram, b, &index) ? table_value(rdram, b, index) : 0.0f);
    }
}

// view_cover_reset 0x00239604  a0=view cover block
// Off and unowned; the clinger flag a start set stays.
void view_cover_reset(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 0);
    for (uint32_t i = 0; i < vc::size; i += 4) write_u32(rdram, b + i, 0);
    write_f32(rdram, b + vc::x_offset, k(rdram, k_reset_x));
    write_f32(rdram, b + vc::y_offset, k(rdram, k_reset_y));
}

// view_cover_start 0x0023964C  a0=view cover block a1=character
// Starts (or restarts) the first table and marks the character as held.
void view_cover_start(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 0), c = arg(ctx, 1);
    if (b == 0 || c == 0) return;
    write_u32(rdram, b + vc::state, st_first);
    restart(rdram, b, k_first_table);
    write_f32(rdram, b + vc::x_offset, k(rdram, k_start_x));
    write_f32(rdram, b + vc::y_offset, k(rdram, k_start_y));
    write_u32(rdram, b + vc::character, c);
    write_u32(rdram, c + actor_effects, read_u32(rdram, c + actor_effects) | effect_clinger);
}

// view_cover_draw 0x002396A4  a0=view cover block a1=camera view
// The cover image stretched over the viewport, shifted by the offsets.
void view_cover_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 0), v = arg(ctx, 1);
    const uint32_t c = read_u32(rdram, b + vc::character);
    if (read_s32(rdram, b + vc::state) == st_off || c == 0 || read_s16(rdram, c + k_control_kind) == 2) return;
    const int32_t left = trunc(read_f32(rdram, v + k_view_x));
    const int32_t right = trunc(read_f32(rdram, v + k_view_width) + CVT_S_W(left));
    const int32_t top = trunc(read_f32(rdram, v + k_view_y));
    const int32_t bottom = trunc(read_f32(rdram, v + k_view_height) + CVT_S_W(top));
    call(sprite_begin, rdram, ctx, {255});
    const uint32_t out = kalvo::open_frame(ctx, 0x20) + 0x18;
    write_u32(rdram, out, 0);
    write_u32(rdram, out + 4, 0);
    call(sprite_get_size, rdram, ctx, {cover_image, 0, out, out + 4});
    const int32_t w = read_s32(rdram, out), h = read_s32(rdram, out + 4);
    kalvo::close_frame(ctx, 0x20);
    if (w == 0 || h == 0) return;
    const float sx = CVT_S_W(wrap_sub(right, left)) / CVT_S_W(w) + k(rdram, k_scale_extra);
    const float sy = CVT_S_W(wrap_sub(bottom, top)) / CVT_S_W(h) + k(rdram, k_scale_extra);
    const int16_t x = static_cast<int16_t>(
        trunc(CVT_S_W(left) + read_f32(rdram, b + vc::x_offset) * read_f32(rdram, v + view_scale_x)));
    const int16_t y = static_cast<int16_t>(
        trunc(CVT_S_W(top) + read_f32(rdram, b + vc::y_offset) * read_f32(rdram, v + view_scale_y)));
    call_stacked(sprite_draw, rdram, ctx,
                 {cover_image, 0, static_cast<uint32_t>(static_cast<int32_t>(x)),
                  static_cast<uint32_t>(static_cast<int32_t>(y)), fbits(sx), fbits(sy), 0});
}

}  // namespace game
