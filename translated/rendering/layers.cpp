// The horizontal texture layers of a camera view: a pool of four records inside
// the view, switched on and off by the 16-bit style mask of the surface under the
// view's target; a wanted layer fades in, an unwanted one fades out and returns
// to the pool, and every used layer scrolls its texture and places its plane.
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/data.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/layer_records.h"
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
using namespace layer_records;

constexpr uint32_t k_world_styles = world_record + 0x1758;
constexpr uint32_t k_world_style_count = world_record + 0x175C;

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
    write_u32(rdram, layer + layer_field::style, style);
    write_u16(rdram, layer + layer_field::bit, static_cast<uint16_t>(bit));
    call(rdram, ctx, tex_level_entry, {layer + layer_field::texture, read_u16(rdram, style + style_field::texture)});
    write_f32(rdram, layer + layer_field::scroll, 0.0f);
    write_f32(rdram, layer + layer_field::intensity, 0.0f);
    write_f32(rdram, layer + layer_field::clock, 0.0f);
}

uint32_t take(uint8_t* rdram, kalvo_context* ctx, uint32_t pool) {
    uint32_t layer = read_u32(rdram, pool + layer_pool::free_list + lf::head);
    if (layer == 0) return 0;
    call(rdram, ctx, list_remove, {pool + layer_pool::free_list, layer});
    call(rdram, ctx, list_append, {pool + layer_pool::used, layer});
    return layer;
}

void release(uint8_t* rdram, kalvo_context* ctx, uint32_t pool, uint32_t layer) {
    call(rdram, ctx, list_remove, {pool + layer_pool::used, layer});
    call(rdram, ctx, list_prepend, {pool + layer_pool::free_list, layer});
}

// Fades, scrolls and places one used layer; true when it is unwanted and has
// faded out (the caller then releases it).
bool step(uint8_t* rdram, uint32_t layer, uint32_t mask, float floor, Level level, uint32_t view,
          const StepConstants& k) {
    uint32_t style = read_u32(rdram, layer + layer_field::style);
    float ft = read_f32(rdram, math_data::frame_time_factor);
    float intensity = read_f32(rdram, layer + layer_field::intensity);
    float rate = read_f32(rdram, style + style_field::rate);
    if ((mask & read_u16(rdram, layer + layer_field::bit)) == 0) {
        if (intensity == 0.0f) return true;
        intensity = intensity - rate * ft;
        if (intensity < 0.0f) intensity = 0.0f;
    } else {
        intensity = intensity + rate * ft;
        if (intensity > read_f32(rdram, k.max_intensity)) intensity = read_f32(rdram, k.max_intensity);
    }
    write_f32(rdram, layer + layer_field::intensity, intensity);
    write_f32(rdram, layer + layer_field::clock, read_f32(rdram, layer + layer_field::clock) + read_f32(rdram, style + style_field::clock_step));
    float s = read_f32(rdram, style + style_field::speed) * (read_f32(rdram, k_scroll_time) * ft);
    write_f32(rdram, layer + layer_field::scroll, read_f32(rdram, layer + layer_field::scroll) + read_f32(rdram, k.scroll_x) * s);
    write_f32(rdram, layer + layer_field::scroll + 4, read_f32(rdram, layer + layer_field::scroll + 4) + read_f32(rdram, k.scroll_z) * s);

    float base = read_f32(rdram, style + style_field::base);
    float height = base;
    uint8_t flags = read_u8(rdram, style + style_field::flags);
    if (level.below && read_u32(rdram, view + cv::follow_word) == 0)
        height = height + level.relative;
    else if ((flags & 1) != 0)
        height = read_f32(rdram, view + reference_height) * read_f32(rdram, style + style_field::factor) + base;
    else if ((flags & 2) != 0)
        height = height + floor;
    write_f32(rdram, layer + layer_field::height, height);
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
        uint32_t bit = 1u << i, style = styles + style_field::size * i;
        uint32_t have = read_u16(rdram, pool + layer_pool::bits);
        if ((mask & bit) == 0 || read_u16(rdram, style + style_field::texture) == 0 || (have & bit) != 0) continue;
        uint32_t layer = take(rdram, ctx, pool);
        if (layer == 0) continue;  // all four in use: tried again next frame
        setup(rdram, ctx, layer, style, bit);
        write_u16(rdram, pool + layer_pool::bits, static_cast<uint16_t>(have | bit));
    }

    uint32_t layer = read_u32(rdram, pool + layer_pool::used + lf::head);
    while (layer != 0) {
        uint32_t next = read_u32(rdram, layer + layer_field::next);
        if (step(rdram, layer, mask, floor, level, view, k_update_constants)) {
            uint32_t have = read_u16(rdram, pool + layer_pool::bits);
            write_u16(rdram, pool + layer_pool::bits, static_cast<uint16_t>(have & ~U32(read_u16(rdram, layer + layer_field::bit))));
            release(rdram, ctx, pool, layer);
        }
        layer = next;
    }
    kalvo::close_frame(ctx, 0x20);
}

// pool4_init 0x00282DA0  a0=layer pool
void pool4_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t pool = U32(ctx->r4);
    call(rdram, ctx, list_init, {pool + layer_pool::used, 0, 4});
    call(rdram, ctx, list_init, {pool + layer_pool::free_list, 0, 4});
    for (uint32_t i = 0; i < 4; ++i) call(rdram, ctx, list_append, {pool + layer_pool::free_list, pool + layer_pool::record_size * i});
    write_u16(rdram, pool + layer_pool::bits, 0);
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
    float a = read_f32(rdram, read_u32(rdram, U32(ctx->r4)) + layer_field::height);
    float b = read_f32(rdram, read_u32(rdram, U32(ctx->r5)) + layer_field::height);
    kalvo::set_result_s32(ctx, a <= b ? 1 : -1);
}

// layer_compare_up 0x00283078  a0, a1=addresses of two layer pointers -> v0=1 when the second
// lies at most as high as the first, else -1 (never 0)
void layer_compare_up(uint8_t* rdram, kalvo_context* ctx) {
    float a = read_f32(rdram, read_u32(rdram, U32(ctx->r4)) + layer_field::height);
    float b = read_f32(rdram, read_u32(rdram, U32(ctx->r5)) + layer_field::height);
    kalvo::set_result_s32(ctx, b <= a ? 1 : -1);
}

}  // namespace game
