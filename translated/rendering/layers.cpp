// The horizontal texture layers of a camera view: a pool of four records inside
// the view, switched on and off by the 16-bit style mask of the surface under the
// view's target; a wanted layer fades in, an unwanted one fades out and returns
// to the pool, and every used layer scrolls its texture and places its plane.
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/data.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/rendering.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using namespace rendering_data;
using camera::call;
using camera::call_v0;
namespace cv = camera_view_field;
namespace lf = list_field;

// The pool, from its start.
constexpr uint32_t k_record_size = 536;
constexpr uint32_t k_free = 0x860;
constexpr uint32_t k_used = 0x874;
constexpr uint32_t k_bits = 0x888;  // u16

// layer_record.
constexpr uint32_t k_next = 0x04;
constexpr uint32_t k_style = 0x0C;
constexpr uint32_t k_bit = 0x10;  // u16
constexpr uint32_t k_texture = 0x14;
constexpr uint32_t k_scroll = 0x1C;  // x, z
constexpr uint32_t k_intensity = 0x208;
constexpr uint32_t k_clock = 0x20C;
constexpr uint32_t k_height = 0x210;

// layer_style, 44-byte entries of the level's table.
constexpr uint32_t k_style_size = 44;
constexpr uint32_t k_style_texture = 0x00;  // u16, 0: never a layer
constexpr uint32_t k_style_speed = 0x08;
constexpr uint32_t k_style_clock_step = 0x10;
constexpr uint32_t k_style_base = 0x14;
constexpr uint32_t k_style_factor = 0x1C;
constexpr uint32_t k_style_rate = 0x20;
constexpr uint32_t k_style_flags = 0x29;  // byte: 1 follows the reference height, 2 the floor

constexpr uint32_t k_world_styles = world_record + 0x1758;
constexpr uint32_t k_world_style_count = world_record + 0x175C;
// The view's reference height (its listener's y).
constexpr uint32_t k_reference_height = cv::listener + 4;

// The surface record under the target.
constexpr uint32_t k_surface_level = 0x20;
constexpr uint32_t k_surface_flags = 0x44;
constexpr uint32_t k_surface_mask = 0x56;  // u16

// Game data of the update and of layer_step's own copy.
constexpr uint32_t k_depth_scale = 0x800A9FE0;
constexpr uint32_t k_depth_cap = 0x800A9FE4;
constexpr uint32_t k_scroll_time = 0x800AB6A4;
struct StepConstants {
    uint32_t max_intensity, scroll_x, scroll_z;
};
constexpr StepConstants k_update_constants = {0x800A9FE8, 0x800A9FEC, 0x800A9FF0};
constexpr StepConstants k_step_constants = {0x800A9FF4, 0x800A9FF8, 0x800A9FFC};

// The masks are 16 bits wide: later styles can never be wanted.
constexpr uint32_t k_mask_bits = 16;

// Where the surface's level lies relative to the eye.
struct Level {
    bool below;
    float relative;
};

void setup(uint8_t* rdram, kalvo_context* ctx, uint32_t layer, uint32_t style, uint32_t bit) {
    write_u32(rdram, layer + k_style, style);
    write_u16(rdram, layer + k_bit, static_cast<uint16_t>(bit));
    call(rdram, ctx, tex_level_entry, {layer + k_texture, read_u16(rdram, style + k_style_texture)});
    write_f32(rdram, layer + k_scroll, 0.0f);
    write_f32(rdram, layer + k_intensity, 0.0f);
    write_f32(rdram, layer + k_clock, 0.0f);
}

uint32_t take(uint8_t* rdram, kalvo_context* ctx, uint32_t pool) {
    uint32_t layer = read_u32(rdram, pool + k_free + lf::head);
    if (layer == 0) return 0;
    call(rdram, ctx, list_remove, {pool + k_free, layer});
    call(rdram, ctx, list_append, {pool + k_used, layer});
    return layer;
}

void release(uint8_t* rdram, kalvo_context* ctx, uint32_t pool, uint32_t layer) {
    call(rdram, ctx, list_remove, {pool + k_used, layer});
    call(rdram, ctx, list_prepend, {pool + k_free, layer});
}

// Fades, scrolls and places one used layer; true when it is unwanted and has
// faded out (the caller then releases it).
bool step(uint8_t* rdram, uint32_t layer, uint32_t mask, float floor, Level level, uint32_t view,
          const StepConstants& k) {
    uint32_t style = read_u32(rdram, layer + k_style);
    float ft = read_f32(rdram, math_data::frame_time_factor);
    float intensity = read_f32(rdram, layer + k_intensity);
    float rate = read_f32(rdram, style + k_style_rate);
    if ((mask & read_u16(rdram, layer + k_bit)) == 0) {
        if (intensity == 0.0f) return true;
        intensity = intensity - rate * ft;
        if (intensity < 0.0f) intensity = 0.0f;
    } else {
        intensity = intensity + rate * ft;
        if (intensity > read_f32(rdram, k.max_intensity)) intensity = read_f32(rdram, k.max_intensity);
    }
    write_f32(rdram, layer + k_intensity, intensity);
    write_f32(rdram, layer + k_clock, read_f32(rdram, layer + k_clock) + read_f32(rdram, style + k_style_clock_step));
    float s = read_f32(rdram, style + k_style_speed) * (read_f32(rdram, k_scroll_time) * ft);
    write_f32(rdram, layer + k_scroll, read_f32(rdram, layer + k_scroll) + read_f32(rdram, k.scroll_x) * s);
    write_f32(rdram, layer + k_scroll + 4, read_f32(rdram, layer + k_scroll + 4) + read_f32(rdram, k.scroll_z) * s);

    float base = read_f32(rdram, style + k_style_base);
    float height = base;
    uint8_t flags = read_u8(rdram, style + k_style_flags);
    if (level.below && read_u32(rdram, view + cv::follow_word) == 0)
        height = height + level.relative;
    else if ((flags & 1) != 0)
        height = read_f32(rdram, view + k_reference_height) * read_f32(rdram, style + k_style_factor) + base;
    else if ((flags & 2) != 0)
        height = height + floor;
    write_f32(rdram, layer + k_height, height);
    return false;
}
}  // namespace

// layer_update_view 0x002827B4  a0=layer pool a1=camera_view
// Nothing changes while the view has no floor triangle or it has no surface.
void layer_update_view(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t pool = U32(ctx->r4), view = U32(ctx->r5);
    uint32_t tri = read_u32(rdram, view + cv::floor_tri);
    if (tri == 0) return;
    uint32_t surface = call_v0(rdram, ctx, world_surface_record, {world_record, tri});
    if (surface == 0) return;
    uint32_t sp = kalvo::open_frame(ctx, 0x20);
    float floor = camera::call_f0(rdram, ctx, floor_height_at,
                                  {tri, read_u32(rdram, view + cv::position), read_u32(rdram, view + cv::position + 8)});

    Level level = {false, 0.0f};
    if ((read_u32(rdram, surface + k_surface_flags) & 1) != 0) {
        float surface_level = read_f32(rdram, surface + k_surface_level);
        call(rdram, ctx, cam_get_position, {sp + 0x10, view});
        float eye_y = read_f32(rdram, sp + 0x14);
        float depth = read_f32(rdram, k_depth_scale) * (surface_level - eye_y);
        if (depth > read_f32(rdram, k_depth_cap)) depth = read_f32(rdram, k_depth_cap);
        level.below = eye_y < surface_level;
        level.relative = surface_level - depth;
    }

    uint32_t mask = read_u16(rdram, surface + k_surface_mask);
    int32_t count = kalvo::read_s32(rdram, k_world_style_count);
    uint32_t styles = read_u32(rdram, k_world_styles);
    for (uint32_t i = 0; S32(i) < count && i < k_mask_bits; ++i) {
        uint32_t bit = 1u << i, style = styles + k_style_size * i;
        uint32_t have = read_u16(rdram, pool + k_bits);
        if ((mask & bit) == 0 || read_u16(rdram, style + k_style_texture) == 0 || (have & bit) != 0) continue;
        uint32_t layer = take(rdram, ctx, pool);
        if (layer == 0) continue;  // all four in use: tried again next frame
        setup(rdram, ctx, layer, style, bit);
        write_u16(rdram, pool + k_bits, static_cast<uint16_t>(have | bit));
    }

    uint32_t layer = read_u32(rdram, pool + k_used + lf::head);
    while (layer != 0) {
        uint32_t next = read_u32(rdram, layer + k_next);
        if (step(rdram, layer, mask, floor, level, view, k_update_constants)) {
            uint32_t have = read_u16(rdram, pool + k_bits);
            write_u16(rdram, pool + k_bits, static_cast<uint16_t>(have & ~U32(read_u16(rdram, layer + k_bit))));
            release(rdram, ctx, pool, layer);
        }
        layer = next;
    }
    kalvo::close_frame(ctx, 0x20);
}

// pool4_init 0x00282DA0  a0=layer pool
void pool4_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t pool = U32(ctx->r4);
    call(rdram, ctx, list_init, {pool + k_used, 0, 4});
    call(rdram, ctx, list_init, {pool + k_free, 0, 4});
    for (uint32_t i = 0; i < 4; ++i) call(rdram, ctx, list_append, {pool + k_free, pool + k_record_size * i});
    write_u16(rdram, pool + k_bits, 0);
}

// layer_setup 0x00282E18  a0=layer a1=layer_style a2=bit
void layer_setup(uint8_t* rdram, kalvo_context* ctx) { setup(rdram, ctx, U32(ctx->r4), U32(ctx->r5), U32(ctx->r6)); }

// layer_step 0x00282E58  a0=layer a1=mask a2=floor height (float bits) a3=below flag
// sp+0x10=level-relative height (float) sp+0x14=camera_view -> v0=1 when the layer is
// unwanted and faded out (nothing changed), else 0
void layer_step(uint8_t* rdram, kalvo_context* ctx) {
    Level level = {U32(ctx->r7) != 0, camera::from_bits(kalvo::arg_u32(rdram, ctx, 4))};
    bool done = step(rdram, U32(ctx->r4), U32(ctx->r5), camera::from_bits(U32(ctx->r6)), level,
                     kalvo::arg_u32(rdram, ctx, 5), k_step_constants);
    kalvo::set_result_u32(ctx, done ? 1 : 0);
}

// layer_take 0x00282FAC  a0=layer pool -> v0=the first free layer, now last in use; 0 when none
void layer_take(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_u32(ctx, take(rdram, ctx, U32(ctx->r4))); }

// layer_release 0x00282FF8  a0=layer pool a1=layer; the bits word stays
void layer_release(uint8_t* rdram, kalvo_context* ctx) { release(rdram, ctx, U32(ctx->r4), U32(ctx->r5)); }

// layer_swap 0x00283038  a0, a1=addresses of two words to exchange
void layer_swap(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    uint32_t t = read_u32(rdram, a);
    write_u32(rdram, a, read_u32(rdram, b));
    write_u32(rdram, b, t);
}

// layer_compare_down 0x0028304C  a0, a1=addresses of two layer pointers -> v0=1 when the first
// lies at most as high as the second, else -1 (never 0)
void layer_compare_down(uint8_t* rdram, kalvo_context* ctx) {
    float a = read_f32(rdram, read_u32(rdram, U32(ctx->r4)) + k_height);
    float b = read_f32(rdram, read_u32(rdram, U32(ctx->r5)) + k_height);
    kalvo::set_result_s32(ctx, a <= b ? 1 : -1);
}

// layer_compare_up 0x00283078  a0, a1=addresses of two layer pointers -> v0=1 when the second
// lies at most as high as the first, else -1 (never 0)
void layer_compare_up(uint8_t* rdram, kalvo_context* ctx) {
    float a = read_f32(rdram, read_u32(rdram, U32(ctx->r4)) + k_height);
    float b = read_f32(rdram, read_u32(rdram, U32(ctx->r5)) + k_height);
    kalvo::set_result_s32(ctx, b <= a ? 1 : -1);
}

}  // namespace game
