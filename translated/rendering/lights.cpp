// Positional lights. Once a frame the first eight lights of the world's list
// that are on leave a bounding box each for the box tests; every view other
// than the default one converts the same eight into the microcode's positional
// lights in its own eye space. The light records exist twice (slots 0-31 and
// 32-63) so the frame being built never writes the half the microcode is still
// reading; each view takes eight slots of its frame's half.
#include "actors/actor_record.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using camera::call;
namespace cv = camera_view_field;

// Recorded boxes (24 bytes each: min x, y, z, max x, y, z) and their count.
constexpr uint32_t k_box_count = 0x800D33C8;
constexpr uint32_t k_boxes = 0x800D33D0;
constexpr uint32_t k_box_size = 24;
// 64 positional-light slots of 16 bytes, then the slot cursor; the toggle word
// names the half the next frame uses.
constexpr uint32_t k_slots = 0x800D3490;
constexpr uint32_t k_slot_size = 16;
constexpr uint32_t k_slot_cursor = 0x800D3890;
constexpr uint32_t k_half_toggle = 0x800AC8E8;
constexpr uint32_t k_half_slots = 32;
constexpr uint32_t k_view_slots = 8;
constexpr uint32_t k_lights_used = 8;
constexpr uint16_t k_empty_slot = 0x8000;

// scene_light (the world's repeller records, read as lights) and light_params.
namespace sl {
constexpr uint32_t next = pool::next;
constexpr uint32_t params = repeller::entry;
constexpr uint32_t intensity = repeller::strength;
constexpr uint32_t position = repeller::position;  // s16 x, y, z
constexpr uint32_t on = repeller::active;          // s16
}  // namespace sl
namespace lp {
constexpr uint32_t range = 0x00;   // s16
constexpr uint32_t second = 0x02;  // s16
constexpr uint32_t colour = 0x04;  // four bytes
}  // namespace lp

// pos_light, the microcode's positional light.
namespace pl {
constexpr uint32_t position = 0x00;  // s16 x (negated), y, z (negated)
constexpr uint32_t colour = 0x06;    // the parameters' bytes 6, 5, 4, 7
constexpr uint32_t range = 0x0A;
constexpr uint32_t second = 0x0C;
constexpr uint32_t last = 0x0E;
}  // namespace pl

// light_emit_view's frame: the light's position and its eye-space image.
constexpr uint32_t k_point = 0x10;
constexpr uint32_t k_eye = 0x20;
constexpr uint32_t k_emit_frame = 0x30;

uint32_t first_light(uint8_t* rdram) { return read_u32(rdram, light_list + sl::next); }
uint32_t next_light(uint8_t* rdram, uint32_t light) { return read_u32(rdram, light + sl::next); }
bool is_on(uint8_t* rdram, uint32_t light) { return read_s16(rdram, light + sl::on) != 0; }

uint32_t recorded_boxes(uint8_t* rdram) {
    uint32_t n = read_u32(rdram, k_box_count);
    return n < k_lights_used ? n : k_lights_used;
}

// Strict on both sides: boxes that only touch do not overlap.
bool overlaps(float min_a, float max_a, float min_b, float max_b) { return min_a < max_b && min_b < max_a; }

// Fills one slot from a light that is on, in the view's eye space.
void fill_slot(uint8_t* rdram, kalvo_context* ctx, uint32_t slot, uint32_t light, uint32_t view, uint32_t sp) {
    for (uint32_t i = 0; i < 3; ++i)
        write_f32(rdram, sp + k_point + 4 * i, CVT_S_W(read_s16(rdram, light + sl::position + 2 * i)));
    call(rdram, ctx, mtx_mul_point, {view + cv::view_matrix, sp + k_point, sp + k_eye});
    uint32_t qx = U32(TRUNC_W_S(read_f32(rdram, sp + k_eye)));
    uint32_t qy = U32(TRUNC_W_S(read_f32(rdram, sp + k_eye + 4)));
    uint32_t qz = U32(TRUNC_W_S(read_f32(rdram, sp + k_eye + 8)));
    write_u16(rdram, slot + pl::position, static_cast<uint16_t>(0u - qx));
    write_u16(rdram, slot + pl::position + 2, static_cast<uint16_t>(qy));
    write_u16(rdram, slot + pl::position + 4, static_cast<uint16_t>(0u - qz));

    uint32_t params = read_u32(rdram, light + sl::params);
    float intensity = read_f32(rdram, light + sl::intensity);
    constexpr uint32_t order[4] = {2, 1, 0, 3};
    for (uint32_t i = 0; i < 4; ++i) {
        float c = CVT_S_W(read_u8(rdram, params + lp::colour + order[i]));
        write_u8(rdram, slot + pl::colour + i, static_cast<uint8_t>(camera::to_unsigned(c * intensity)));
    }
    write_u16(rdram, slot + pl::range, kalvo::read_u16(rdram, params + lp::range));
    write_u16(rdram, slot + pl::second, kalvo::read_u16(rdram, params + lp::second));
    write_u16(rdram, slot + pl::last, 0x7F80);
}

}  // namespace

// light_list_first 0x002167E8  a0=light list -> v0=its first light or 0
void light_list_first(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, U32(ctx->r4) + sl::next));
}

// light_list_next 0x002167F4  a0=light list (not read) a1=light -> v0=the next light or 0
void light_list_next(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, next_light(rdram, U32(ctx->r5)));
}

// light_frame_begin 0x00215E00  (no arguments)
void light_frame_begin(uint8_t* rdram, kalvo_context*) {
    write_u32(rdram, k_box_count, 0);
    uint32_t half = read_u32(rdram, k_half_toggle);
    write_u32(rdram, k_slot_cursor, half);
    write_u32(rdram, k_half_toggle, half == 0 ? k_half_slots : 0);

    uint32_t count = 0;
    uint32_t light = first_light(rdram);
    for (uint32_t i = 0; i < k_lights_used && light != 0; ++i, light = next_light(rdram, light)) {
        if (!is_on(rdram, light)) continue;
        int32_t r = read_s16(rdram, read_u32(rdram, light + sl::params) + lp::range);
        uint32_t box = k_boxes + k_box_size * count;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            int32_t centre = read_s16(rdram, light + sl::position + 2 * axis);
            write_f32(rdram, box + 4 * axis, CVT_S_W(centre - r));
            write_f32(rdram, box + 12 + 4 * axis, CVT_S_W(centre + r));
        }
        write_u32(rdram, k_box_count, ++count);
    }
}

// light_emit_view 0x00215F78  a0=camera_view
void light_emit_view(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    uint32_t cursor = read_u32(rdram, k_slot_cursor);
    uint32_t light = first_light(rdram);
    if (light == 0) {
        dl::append(rdram, 0xD9FFFF7F, 0);
        write_u32(rdram, k_slot_cursor, cursor + k_view_slots);
        return;
    }
    // The half this frame started in is the one the toggle does not name now.
    // A view past the fourth would write into the half the microcode is reading
    // (or, past slot 63, over the cursor): it is drawn unlit instead.
    uint32_t start = read_u32(rdram, k_half_toggle) == 0 ? k_half_slots : 0;
    if (cursor < start || cursor + k_view_slots > start + k_half_slots) {
        dl::append(rdram, 0xD9FFFF7F, 0);
        return;
    }

    uint32_t sp = kalvo::open_frame(ctx, k_emit_frame);
    dl::append(rdram, 0xD9FFFFFF, 0x00000080);
    for (uint32_t i = 0; i < k_view_slots; ++i) {
        uint32_t slot = k_slots + k_slot_size * (cursor + i);
        if (light != 0 && is_on(rdram, light))
            fill_slot(rdram, ctx, slot, light, view, sp);
        else
            write_u16(rdram, slot + pl::range, k_empty_slot);
        if (light != 0) light = next_light(rdram, light);
        dl::append(rdram, 0xDC08000A | ((((i + 1) << 9) + 0xA00) & 0xFFFF), slot);
    }
    write_u32(rdram, k_slot_cursor, cursor + k_view_slots);
    kalvo::close_frame(ctx, k_emit_frame);
}

// light_box_overlaps 0x00216368  a0=box {min x, y, z, max x, y, z} -> v0=1 when it
// overlaps a box recorded this frame
void light_box_overlaps(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t b = U32(ctx->r4);
    uint32_t n = recorded_boxes(rdram);
    uint32_t hit = 0;
    for (uint32_t i = 0; i < n && hit == 0; ++i) {
        uint32_t l = k_boxes + k_box_size * i;
        bool all = true;
        for (uint32_t axis = 0; axis < 3 && all; ++axis)
            all = overlaps(read_f32(rdram, b + 4 * axis), read_f32(rdram, b + 12 + 4 * axis),
                           read_f32(rdram, l + 4 * axis), read_f32(rdram, l + 12 + 4 * axis));
        if (all) hit = 1;
    }
    kalvo::set_result_u32(ctx, hit);
}

// light_box_overlaps_flat 0x00216438  a0=rectangle {min x, min z, max x, max z} -> v0=1
// when it overlaps the x and z extents of a box recorded this frame
void light_box_overlaps_flat(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = U32(ctx->r4);
    uint32_t n = recorded_boxes(rdram);
    uint32_t hit = 0;
    for (uint32_t i = 0; i < n && hit == 0; ++i) {
        uint32_t l = k_boxes + k_box_size * i;
        if (overlaps(read_f32(rdram, r), read_f32(rdram, r + 8), read_f32(rdram, l), read_f32(rdram, l + 12)) &&
            overlaps(read_f32(rdram, r + 4), read_f32(rdram, r + 12), read_f32(rdram, l + 8), read_f32(rdram, l + 20)))
            hit = 1;
    }
    kalvo::set_result_u32(ctx, hit);
}

}  // namespace game
