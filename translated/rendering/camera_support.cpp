// Support routines of the camera code: the view's layer-pool reset, the surface
// jitter of the camera over rough floors, and the out-of-line forms of steps the
// camera code otherwise performs inline (shake set-up and stepping, the zone word,
// the view array, a clamped integer step, the fade rectangle). Nothing in the game
// calls the out-of-line forms; each shares its code with the inline step.
#include <string>

#include "events/errors.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/rendering.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::set_arg_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace rendering_data;
using camera::bits;
using camera::call;
using camera::call_f0;
using camera::call_v0;
namespace cm = camera_manager_field;
namespace cv = camera_view_field;
namespace cs = camera_shake_field;
namespace sa = shake_axis_field;

constexpr uint32_t k_axis_input_factor = 0x800A96E4;
constexpr uint32_t k_axis_phase_factor = 0x800A96E8;
constexpr uint32_t k_default_radius = 0x800A96EC;
constexpr uint32_t k_shake_input_factor = 0x800A96F0;
constexpr uint32_t k_jitter_target_h = 0x800A96F4;
constexpr uint32_t k_jitter_target_v = 0x800A96F8;
constexpr uint32_t k_jitter_ease_h = 0x800A96FC;
constexpr uint32_t k_jitter_span_h = 0x800A9700;
constexpr uint32_t k_jitter_ease_v = 0x800A9704;
constexpr uint32_t k_jitter_span_v = 0x800A9708;
constexpr uint32_t k_zone_scale = 0x800A970C;
constexpr uint32_t k_zone_limit = 0x800A9710;
constexpr uint32_t k_step_grow_timer = 0x800A9714;
constexpr uint32_t k_step_shrink_timer = 0x800A9718;
constexpr uint32_t k_fade_limit = 0x800A971C;
constexpr uint32_t k_fade_factor = 0x800A9720;

// Heap tag of the view array (a name string of the game's data) and its flags.
constexpr uint32_t k_view_array_tag = 0x800A9550;
constexpr uint32_t k_alloc_flags = 35;

// A surface whose flags have this bit shakes the camera.
constexpr uint32_t k_rough_surface = 0x10000;
constexpr uint32_t k_surface_flags = 0x44;
constexpr uint32_t k_tri_zone_word = 0x1C;
constexpr uint32_t k_character_view_mode = 0xC0C;

float random_between(uint8_t* rdram, kalvo_context* ctx, float a, float b) {
    ctx->f12.fl = a;
    ctx->f14.fl = b;
    rand_float_range(rdram, ctx);
    return ctx->f0.fl;
}
}  // namespace

namespace camera {

void track_zone(uint8_t* rdram, kalvo_context* ctx, uint32_t view, bool in_window, uint32_t scale_at,
                uint32_t limit_at) {
    if (in_window)
        write_u32(rdram, view + cv::floor_tri,
                  call_v0(rdram, ctx, world_find_floor_tri,
                          {world_record, read_u32(rdram, view + cv::position), read_u32(rdram, view + cv::position + 4),
                           read_u32(rdram, view + cv::position + 8)}));
    uint32_t zone = read_u32(rdram, default_zone_word);
    uint32_t tri = read_u32(rdram, view + cv::floor_tri);
    if (tri != 0 && !in_window) {
        float floor = call_f0(rdram, ctx, floor_height_at,
                              {tri, read_u32(rdram, view + cv::position), read_u32(rdram, view + cv::position + 8)});
        float y = read_f32(rdram, view + cv::position + 4) + read_f32(rdram, view + cv::eye_height);
        float d = (y - floor) * read_f32(rdram, scale_at);
        uint32_t owner = owner_character(rdram, view);
        if (d < read_f32(rdram, limit_at) && (owner == 0 || read_u32(rdram, owner + k_character_view_mode) == 0))
            zone = read_u32(rdram, tri + k_tri_zone_word);
    }
    write_u32(rdram, view + cv::zone_word, zone);
}

void alloc_view_array(uint8_t* rdram, kalvo_context* ctx, uint32_t manager, uint32_t n, const char* caller) {
    uint64_t wanted = uint64_t{n} * cv::size;
    if (wanted > 0xFFFFFFFFu) heap_exhausted(caller, "the camera view array", 0xFFFFFFFFu);
    uint32_t bytes = static_cast<uint32_t>(wanted);
    write_u32(rdram, manager + cm::view_array_count, n);
    uint32_t handle = call_v0(rdram, ctx, heap_alloc_tagged, {0, bytes, k_alloc_flags, k_view_array_tag});
    if (handle == 0) heap_exhausted(caller, "the camera view array", bytes);
    uint32_t views = read_u32(rdram, handle);
    write_u32(rdram, manager + cm::frame_resource, handle);
    write_u32(rdram, manager + cm::view_array, views);
    for (uint32_t i = 0; i < bytes; i += 4) write_u32(rdram, views + i, 0);
}

void free_view_array(uint8_t* rdram, kalvo_context* ctx, uint32_t manager) {
    call(rdram, ctx, res_purge, {0});
    uint32_t handle = read_u32(rdram, manager + cm::frame_resource);
    if (handle == 0) return;
    call(rdram, ctx, heap_free, {0, handle});
    write_u32(rdram, manager + cm::frame_resource, 0);
    write_u32(rdram, manager + cm::view_array, 0);
    write_u32(rdram, manager + cm::view_array_count, 0);
}

void fill_view_rect(uint8_t* rdram, kalvo_context* ctx, uint32_t view, uint32_t colour) {
    float x = read_f32(rdram, view + cv::x), y = read_f32(rdram, view + cv::y);
    float w = read_f32(rdram, view + cv::width), h = read_f32(rdram, view + cv::height);
    set_arg_u32(rdram, ctx, 0, game_state);
    set_arg_u32(rdram, ctx, 1, colour);
    set_arg_u32(rdram, ctx, 2, U32(TRUNC_W_S(x)));
    set_arg_u32(rdram, ctx, 3, U32(TRUNC_W_S(y)));
    set_arg_u32(rdram, ctx, 4, U32(TRUNC_W_S(x + w)));
    set_arg_u32(rdram, ctx, 5, U32(TRUNC_W_S(y + h)));
    gfx_draw_filled_rect(rdram, ctx);
}

void draw_view_fade(uint8_t* rdram, kalvo_context* ctx, uint32_t colour, uint32_t view, uint32_t threshold_at,
                    uint32_t scale_at) {
    float level = read_f32(rdram, view + cv::fade_level);
    uint32_t alpha;
    if (level < 0.0f) alpha = 0;
    else if (level > read_f32(rdram, threshold_at)) alpha = 255;
    else alpha = U32(TRUNC_W_S(level * read_f32(rdram, scale_at))) & 0xFF;
    write_u8(rdram, colour + 0, 0);
    write_u8(rdram, colour + 1, 0);
    write_u8(rdram, colour + 2, 0);
    write_u8(rdram, colour + 3, static_cast<uint8_t>(alpha));
    fill_view_rect(rdram, ctx, view, colour);
}

void heap_exhausted(const char* caller, const char* block, uint32_t bytes) {
    vornic::report_error("The game ran out of memory: " + std::string(caller) + " could not allocate " +
                         std::to_string(bytes) + " bytes for " + block + ".");
    vornic::exit_with_error("translated/rendering/camera_support", __LINE__, caller, 1);
}

}  // namespace camera

// cam_view_pool4_init 0x0025FE34  a0=camera_view
void cam_view_pool4_init(uint8_t* rdram, kalvo_context* ctx) {
    call(rdram, ctx, pool4_init, {U32(ctx->r4) + cv::layer_pool});
}

// shake_axis_clear 0x0025FF40  a0=shake_axis; the type stays
void shake_axis_clear(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t axis = U32(ctx->r4);
    for (uint32_t f = sa::input; f <= sa::phase; f += 4) write_f32(rdram, axis + f, 0.0f);
}

// shake_axis_set 0x0025FF54  a0=shake_axis a1=intensity (float bits) a2=type
void shake_axis_set(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t axis = U32(ctx->r4);
    write_u32(rdram, axis + sa::type, U32(ctx->r6));
    write_f32(rdram, axis + sa::input, camera::from_bits(U32(ctx->r5)) * read_f32(rdram, k_axis_input_factor));
}

// shake_axis_value 0x0025FF70  a0=shake_axis -> f0=its displacement
void shake_axis_value(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_f32(ctx, camera::axis_value(rdram, ctx, U32(ctx->r4), k_axis_phase_factor));
}

// cam_shake_clear 0x0025FFE4  a0=camera_shake
void cam_shake_clear(uint8_t* rdram, kalvo_context* ctx) {
    camera::clear_shake(rdram, U32(ctx->r4), read_f32(rdram, k_default_radius));
}

// cam_shake_set 0x0026003C  a0=camera_shake a1-a3=intensities x, y, z (float bits)
// sp+0x10=radius (float) sp+0x14=type sp+0x18..0x20=position x, y, z
void cam_shake_set(uint8_t* rdram, kalvo_context* ctx) {
    camera::set_shake_from_args(rdram, ctx, U32(ctx->r4), k_shake_input_factor);
}

// cam_shake_step 0x0026009C  a0=camera_shake -> v0=1 when all three axes are at rest
// All three axes are stepped, whatever the first ones report.
void cam_shake_step(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t shake = U32(ctx->r4);
    uint32_t rest = 1;
    for (uint32_t a = 0; a < 3; ++a) rest &= call_v0(rdram, ctx, cam_shake_axis_step, {shake + cs::axes + cs::axis_size * a});
    kalvo::set_result_u32(ctx, rest);
}

// cam_surface_jitter 0x002600F8  a0=camera_view a1=three floats out (pitch, height, roll)
// Over a rough surface the jitter levels ease up, elsewhere down to 0; each
// update draws random offsets within them. Over no surface the offsets are 0
// and the levels stay.
void cam_surface_jitter(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4), out = U32(ctx->r5);
    uint32_t surface = call_v0(rdram, ctx, world_surface_record, {world_record, read_u32(rdram, view + cv::floor_tri)});
    if (surface == 0) {
        for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, out + 4 * i, 0.0f);
        return;
    }
    bool rough = (read_u32(rdram, surface + k_surface_flags) & k_rough_surface) != 0;
    float target_h = rough ? read_f32(rdram, k_jitter_target_h) : 0.0f;
    float target_v = rough ? read_f32(rdram, k_jitter_target_v) : 0.0f;
    float level_h = read_f32(rdram, view + cv::jitter), level_v = read_f32(rdram, view + cv::jitter + 4);
    level_h = level_h + (target_h - level_h) * read_f32(rdram, k_jitter_ease_h);
    level_v = level_v + (target_v - level_v) * read_f32(rdram, k_jitter_ease_v);
    write_f32(rdram, view + cv::jitter, level_h);
    write_f32(rdram, view + cv::jitter + 4, level_v);
    float a = level_h * read_f32(rdram, k_jitter_span_h);
    write_f32(rdram, out, random_between(rdram, ctx, -a, a));
    write_f32(rdram, out + 4, random_between(rdram, ctx, 0.0f, level_v * read_f32(rdram, k_jitter_span_v)));
    write_f32(rdram, out + 8, random_between(rdram, ctx, -a, a));
}

// cam_stub 0x00260220  (no arguments)
void cam_stub(uint8_t*, kalvo_context*) {}

// cam_track_zone 0x00260228  a0=camera_view
void cam_track_zone(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    bool in_window = call_v0(rdram, ctx, levelflow_in_window, {}) == 1;
    camera::track_zone(rdram, ctx, view, in_window, k_zone_scale, k_zone_limit);
}

// cam_views_alloc 0x00260344  a0=camera_manager a1=n; the views join no list
void cam_views_alloc(uint8_t* rdram, kalvo_context* ctx) {
    camera::alloc_view_array(rdram, ctx, U32(ctx->r4), U32(ctx->r5), "cam_views_alloc");
}

// cam_views_free 0x00260424  a0=camera_manager
void cam_views_free(uint8_t* rdram, kalvo_context* ctx) { camera::free_view_array(rdram, ctx, U32(ctx->r4)); }

// cam_step_toward 0x002604D0  a1=value a2=target a3=step (a0 is not read) -> v0=the new value
void cam_step_toward(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, camera::step_toward(rdram, S32(ctx->r5), S32(ctx->r6), S32(ctx->r7), k_step_grow_timer,
                                                   k_step_shrink_timer));
}

// cam_draw_fade 0x00260520  a0=camera_view
void cam_draw_fade(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    if (read_u8(rdram, view + cv::fade_state) == 0) return;
    // Outgoing x1, y1 at sp + 0x10, 0x14, the colour at sp + 0x18.
    uint32_t sp = kalvo::open_frame(ctx, 0x20);
    camera::draw_view_fade(rdram, ctx, sp + 0x18, view, k_fade_limit, k_fade_factor);
    kalvo::close_frame(ctx, 0x20);
}

}  // namespace game
