// The camera manager and its views: boot and per-mode set-up, the reset of one
// view, the pool of views the characters take, the camera modes, and the
// viewport layout for one to four players.
#include "front_end/front_end.h"
#include "kernel/kernel.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace rendering_data;
using camera::call;
namespace cm = camera_manager_field;
namespace cv = camera_view_field;
namespace cs = camera_shake_field;
namespace lf = list_field;

// Game-data floats.
constexpr uint32_t k_unit = 0x800A93F0;  // c1: identity, blend and sky weight, fade speed
// These constants are addresses in game data, not values. Each float is fetched with read_f32 when
// it is needed.
constexpr uint32_t k_default_far = 0x800A93F4;
constexpr uint32_t k_default_fov = 0x800A93F8;
constexpr uint32_t k_shake_radius = 0x800A9568;
constexpr uint32_t k_target_quat_w = 0x800A968C;
constexpr uint32_t k_target_fov = 0x800A9690;
// Clear-timer restarts while a viewport grows or shrinks: width, height, x, y.
constexpr uint32_t k_approach_timers[4][2] = {
    {0x800A956C, 0x800A9570}, {0x800A9574, 0x800A9578}, {0x800A957C, 0x800A9580}, {0x800A9584, 0x800A9588}};

// The shakes sit inside the manager at cm::shakes instead of in an allocated array, so this count
// must fit the room the manager has there.
constexpr uint32_t k_shake_count = 8;
constexpr uint32_t k_message_count = 16;
// Stride in bytes between message lines: with 16 lines the last one starts 15 * 36 = 540 bytes
// into the block.
constexpr uint32_t k_message_size = 36;
// A viewport's depth scale: the whole depth range.
constexpr uint16_t k_viewport_depth_scale = 0x3FF;
constexpr uint32_t k_approach_step = 16;

void init_list(uint8_t* rdram, kalvo_context* ctx, uint32_t list) { call(rdram, ctx, list_init, {list, 0, 4}); }

// Clears whole words, so a byte count that is not a multiple of 4 is rounded up: 6 bytes would
// clear 8.
void fill_zero(uint8_t* rdram, uint32_t address, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; i += 4) write_u32(rdram, address + i, 0);
}

// The arguments run x, y, width, height, and the integers are stored as floats.
// cam_viewport_approach converts the fields back to integers before stepping them.
void set_rect(uint8_t* rdram, uint32_t view, int32_t x, int32_t y, int32_t w, int32_t h) {
    write_f32(rdram, view + cv::width, CVT_S_W(w));
    write_f32(rdram, view + cv::height, CVT_S_W(h));
    write_f32(rdram, view + cv::x, CVT_S_W(x));
    write_f32(rdram, view + cv::y, CVT_S_W(y));
}
}  // namespace

namespace camera {

// Fills rect as x, y, width, height for one view out of count. Any count outside 1 to 4 returns
// false and leaves rect untouched, so the caller must not use it then.
bool layout_rect(uint8_t* rdram, uint32_t count, uint32_t index, int32_t rect[4]) {
    int32_t w = kalvo::read_s32(rdram, screen_width), h = kalvo::read_s32(rdram, screen_height);
    // Integer halves drop the odd pixel: a height of 241 gives two views of 120 rows, and the last
    // row belongs to neither.
    int32_t hw = w / 2, hh = h / 2;
    switch (count) {
    case 1: {
        const int32_t r[4] = {0, 0, w, h};
        for (int i = 0; i < 4; ++i) rect[i] = r[i];
        return true;
    }
    case 2: {
        // A zero byte stacks the two views and any other value puts them side by side. Index 0 is
        // the top or left view, and every other index gets the second half.
        bool stacked = kalvo::read_u8(rdram, split_orientation) == 0;
        const int32_t top[4] = {0, 0, w, hh}, bottom[4] = {0, hh, w, hh};
        const int32_t left[4] = {0, 0, hw, h}, right[4] = {hw, 0, hw, h};
        const int32_t* r = stacked ? (index == 0 ? top : bottom) : (index == 0 ? left : right);
        for (int i = 0; i < 4; ++i) rect[i] = r[i];
        return true;
    }
    case 3:
    case 4: {
        // Quarters in reading order; with three views the lower right one is nobody's.
        const int32_t r[4] = {(index & 1) ? hw : 0, (index & 2) ? hh : 0, hw, hh};
        for (int i = 0; i < 4; ++i) rect[i] = r[i];
        return true;
    }
    default: return false;
    }
}

// Moves value by at most step and clamps at the target, so it never overshoots: 100 toward 110
// with step 16 reaches 116 and is cut back to 110. The timer is rewritten only when there is a
// difference, and a value already on target leaves it alone.
int32_t step_toward(uint8_t* rdram, int32_t value, int32_t target, int32_t step, uint32_t grow_at, uint32_t shrink_at) {
    if (value < target) {
        // The sum is formed unsigned because signed overflow is undefined in C++, while unsigned
        // arithmetic wraps.
        value = S32(U32(value) + U32(step));
        write_f32(rdram, screen_clear_timer, read_f32(rdram, grow_at));
        if (value > target) value = target;
    } else if (value > target) {
        value = S32(U32(value) - U32(step));
        write_f32(rdram, screen_clear_timer, read_f32(rdram, shrink_at));
        if (value < target) value = target;
    }
    return value;
}

// Used both for a view's own shake and for the manager's pooled ones, which differ in the radius
// passed in. Only position, radius and the axis fields are written.
void clear_shake(uint8_t* rdram, uint32_t shake, float radius) {
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, shake + cs::position + 4 * i, 0.0f);
    write_f32(rdram, shake + cs::radius, radius);
    for (uint32_t a = 0; a < 3; ++a) {
        uint32_t axis = shake + cs::axes + cs::axis_size * a;
        // The bound is inclusive and the step is one word, so every word from input through phase
        // is cleared. A field placed between those two would be zeroed as well.
        for (uint32_t f = shake_axis_field::input; f <= shake_axis_field::phase; f += 4) write_f32(rdram, axis + f, 0.0f);
    }
}

}  // namespace camera

// cam_view_init 0x0025AA8C  a0=camera_view
void cam_view_init(uint8_t* rdram, kalvo_context* ctx) {
    // Resets a view in place, for the manager's default view and for pool views alike. It also
    // clears screen_clear_timer and cam_sequence_flag, which are shared, so taking a view during
    // play affects more than that view.
    uint32_t view = U32(ctx->r4);
    float unit = read_f32(rdram, k_unit);
    // The address passed is that of the target inside the view. cam_target_reset subtracts the
    // same offset to get back to the view.
    call(rdram, ctx, cam_target_reset, {view + cv::target});

    call(rdram, ctx, mtx_identity, {view + cv::camera_to_world});
    call(rdram, ctx, mtx_identity, {view + cv::view_projection});
    call(rdram, ctx, mtx_identity, {view + cv::world_to_camera});
    // Zero x, y and z with w last at the unit value make the identity rotation, matching the
    // identity matrices above.
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, view + cv::quat + 4 * i, 0.0f);
    write_f32(rdram, view + cv::quat + 12, unit);

    // A fresh view covers the whole screen. It keeps that rectangle until cam_layout_viewports or
    // cam_viewport_approach changes it.
    write_f32(rdram, view + cv::width, CVT_S_W(read_u32(rdram, screen_width)));
    write_f32(rdram, view + cv::height, CVT_S_W(read_u32(rdram, screen_height)));
    write_f32(rdram, view + cv::x, 0.0f);
    write_f32(rdram, view + cv::y, 0.0f);
    // The depth half of both frames' viewports: the view emission fills in only
    // the screen rectangle's half, so without this every vertex of the view
    // would land at depth 0 and no draw could hide behind another.
    for (uint32_t p = 0; p < 2; ++p) {
        const uint32_t viewport = view + cv::viewports + cv::viewport_size * p;
        write_u16(rdram, viewport + 4, k_viewport_depth_scale);
        write_u16(rdram, viewport + 12, 0);
    }

    write_u32(rdram, view + cv::region, 0xFFFFFFFF);
    write_u32(rdram, view + cv::fog_start, 998);
    write_u32(rdram, view + cv::fog_start + 4, 998);
    write_u8(rdram, view + cv::enabled, 1);
    write_u32(rdram, view + cv::fog_colour, 0);
    write_u32(rdram, view + cv::previous_fog_colour, 0);
    // Both fog colours have just been set to the same value, so the blend starts with no
    // difference between them.
    write_f32(rdram, view + cv::blend, unit);
    write_f32(rdram, view + cv::sky_weight, unit);
    write_f32(rdram, view + cv::sky_weight + 4, unit);
    write_u16(rdram, view + cv::handler_half, 0);
    write_f32(rdram, view + cv::handler_a, 0.0f);
    write_f32(rdram, view + cv::handler_b, 0.0f);
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, view + cv::handler_c + 4 * i, 0.0f);
    write_u8(rdram, view + cv::fade_state, 0);
    write_f32(rdram, view + cv::far_distance, read_f32(rdram, k_default_far));
    write_f32(rdram, view + cv::far_distance + 4, read_f32(rdram, k_default_far));
    write_f32(rdram, view + cv::region_fov, read_f32(rdram, k_default_fov));
    write_f32(rdram, view + cv::region_fov + 4, read_f32(rdram, k_default_fov));
    write_f32(rdram, view + cv::fade_level, 0.0f);
    write_f32(rdram, view + cv::fade_speed, unit);
    write_f32(rdram, view + cv::jitter, 0.0f);
    write_f32(rdram, view + cv::jitter + 4, 0.0f);

    camera::clear_shake(rdram, view + cv::own_shake, unit);
    // Entering mode 0 may run that mode's enter function, so it comes after the fields above have
    // their defaults. The listener, menu pages, layer pool, rotations and messages are set up
    // afterwards, and anything an enter function left in them would be overwritten.
    call(rdram, ctx, cam_set_mode, {view, 0});

    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, view + cv::listener + 4 * i, 0.0f);
    call(rdram, ctx, menu_list_init, {view + cv::menu_pages});
    call(rdram, ctx, pool4_init, {view + cv::layer_pool});
    call(rdram, ctx, mtx_identity, {view + cv::rotation});
    call(rdram, ctx, mtx_identity, {view + cv::yaw_rotation});

    write_u32(rdram, view + cv::flash_state, 0);
    write_f32(rdram, screen_clear_timer, 0.0f);
    write_u32(rdram, cam_sequence_flag, 0);
    init_list(rdram, ctx, view + cv::messages);
    call(rdram, ctx, cam_view_pool4_init, {view});
}

// cam_manager_init 0x0025CFE0  a0=camera_manager a1=number of pool views
void cam_manager_init(uint8_t* rdram, kalvo_context* ctx) {
    // Rebuilds the manager's pools for n views. The old arrays are released first, then the lists
    // are emptied, then the new arrays are allocated and threaded onto the free lists.
    uint32_t manager = U32(ctx->r4), n = U32(ctx->r5);
    write_u32(rdram, manager + cm::last_view_count, 0);
    write_u32(rdram, manager + cm::countdown, 0);
    call(rdram, ctx, cam_view_init, {manager + cm::default_view});
    write_u32(rdram, manager + cm::countdown, 2);

    init_list(rdram, ctx, manager + cm::free_shakes);
    init_list(rdram, ctx, manager + cm::active_shakes);
    float radius = read_f32(rdram, k_shake_radius);
    // All shakes start on the free list, which leaves the active list empty.
    for (uint32_t i = 0; i < k_shake_count; ++i) {
        uint32_t shake = manager + cm::shakes + cs::size * i;
        camera::clear_shake(rdram, shake, radius);
        call(rdram, ctx, list_append, {manager + cm::free_shakes, shake});
    }

    camera::free_view_array(rdram, ctx, manager);
    camera::free_message_lines(rdram, ctx, manager);

    // The list nodes are the array elements themselves, so these lists have to be emptied once the
    // old arrays are gone. Otherwise their heads would still point into released memory.
    init_list(rdram, ctx, manager + cm::free_views);
    init_list(rdram, ctx, manager + cm::views);
    init_list(rdram, ctx, manager + cm::free_messages);

    // With n at 0 no array is allocated and the free list stays empty, so cam_pool_take returns 0
    // and only the default view exists.
    if (n != 0) {
        camera::alloc_view_array(rdram, ctx, manager, n, "cam_manager_init");
        uint32_t views = read_u32(rdram, manager + cm::view_array);
        // The views are reset when the pool hands them out.
        for (uint32_t i = 0; i < n; ++i) call(rdram, ctx, list_append, {manager + cm::free_views, views + cv::size * i});
    }

    // The message lines are allocated whatever n is, always 16 of them.
    camera::alloc_message_lines(rdram, ctx, manager, k_message_count, "cam_manager_init");
    uint32_t lines = read_u32(rdram, manager + cm::message_lines);
    for (uint32_t i = 0; i < k_message_count; ++i)
        call(rdram, ctx, list_append, {manager + cm::free_messages, lines + k_message_size * i});
}

// cam_layout_viewports 0x0025D274  (no arguments)
void cam_layout_viewports(uint8_t* rdram, kalvo_context*) {
    // Works on the global manager and takes no argument. The default view always gets the full
    // screen, whatever the number of live views.
    uint32_t manager = camera_manager;
    set_rect(rdram, manager + cm::default_view, 0, 0, kalvo::read_s32(rdram, screen_width),
             kalvo::read_s32(rdram, screen_height));
    // The stored count picks the layout, not the length of the list, so it must be up to date
    // before this call. A count of 0 or above 4 stops at the first view and leaves the rectangles
    // of the live views as they were.
    uint32_t count = read_u32(rdram, manager + cm::view_count);
    uint32_t index = 0;
    // Position in the live list decides the place on screen. On a 640 by 480 screen with four
    // views, the third in the list has index 2 and gets x 0, y 240, width 320, height 240.
    for (uint32_t view = read_u32(rdram, manager + cm::views); view != 0; view = read_u32(rdram, view + cv::next)) {
        int32_t r[4];
        if (!camera::layout_rect(rdram, count, index++, r)) break;
        set_rect(rdram, view, r[0], r[1], r[2], r[3]);
    }
}

// cam_viewport_approach 0x0025D4B0  a0=camera_view a1=width a2=height a3=x sp+0x10=y (integers)
// One step of at most 16 pixels per component toward the target, in the order
// width, height, x, y.
void cam_viewport_approach(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    // This order, width and height before x and y, differs from the x, y, width, height of
    // layout_rect. A rectangle from there must be reordered before it is passed in.
    const int32_t target[4] = {S32(ctx->r5), S32(ctx->r6), S32(ctx->r7), kalvo::arg_s32(rdram, ctx, 4)};
    const uint32_t field[4] = {cv::width, cv::height, cv::x, cv::y};
    for (uint32_t c = 0; c < 4; ++c) {
        // Truncation drops any fraction, so a stored 100.9 steps from 100.
        int32_t k = TRUNC_W_S(read_f32(rdram, view + field[c]));
        // All four components share one clear timer. When several move in the same call, the value
        // of the last one to move is the one that stays.
        k = camera::step_toward(rdram, k, target[c], k_approach_step, k_approach_timers[c][0], k_approach_timers[c][1]);
        write_f32(rdram, view + field[c], CVT_S_W(k));
    }
}

// cam_target_reset 0x0025EFC4  a0=address of a view's camera_target (view + 0x10)
void cam_target_reset(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t target = U32(ctx->r4);
    uint32_t view = target - cv::target;
    // Clears every word from follow_word through eye_height inclusive. An integer 0 has the same
    // bits as 0.0f, so float fields in the range are covered too.
    for (uint32_t f = cv::follow_word; f <= cv::eye_height; f += 4) write_u32(rdram, view + f, 0);
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, view + cv::body_quat + 4 * i, 0.0f);
    write_f32(rdram, view + cv::body_quat + 12, read_f32(rdram, k_target_quat_w));
    write_u32(rdram, view + cv::floor_tri, 0);
    write_f32(rdram, view + cv::fov_weight, 0.0f);
    write_f32(rdram, view + cv::target_fov, read_f32(rdram, k_target_fov));
    write_u32(rdram, view + cv::zone_word, read_u32(rdram, default_zone_word));
}

// cam_set_mode 0x0025F1E8  a0=camera_view a1=mode
void cam_set_mode(uint8_t* rdram, kalvo_context* ctx) {
    // The mode is cut to 16 bits to match the field it is stored in. It must have an entry in
    // cam_mode_table, since it is used directly as an index.
    uint32_t view = U32(ctx->r4), mode = U32(ctx->r5) & 0xFFFF;
    write_u16(rdram, view + cv::mode, static_cast<uint16_t>(mode));
    write_u32(rdram, view + cv::mode_word, 0);
    // Entries are 8 bytes and the first word is the enter function, so mode 3 reads at offset 24.
    // Zero means there is nothing to run. The mode and its word are written beforehand, so the
    // enter function sees the new mode and may change either.
    uint32_t enter = read_u32(rdram, cam_mode_table + 8 * mode);
    if (enter != 0) {
        kalvo::set_arg_u32(rdram, ctx, 0, view);
        kalvo::set_arg_u32(rdram, ctx, 1, mode);
        LOOKUP_FUNC(enter)(rdram, ctx);
    }
}

// cam_manager_boot 0x0025F5AC  a0=camera_manager
void cam_manager_boot(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t manager = U32(ctx->r4);
    // This wipes the array pointers without releasing what they point to, so it is meant for a
    // manager that owns no arrays yet. cam_manager_init is the one that frees them.
    fill_zero(rdram, manager, cm::size);
    init_list(rdram, ctx, manager + cm::free_views);
    init_list(rdram, ctx, manager + cm::views);
    init_list(rdram, ctx, manager + cm::free_messages);
    for (uint32_t f : {cm::frame_resource, cm::view_array, cm::view_array_count, cm::message_block, cm::message_lines,
                       cm::message_count})
        write_u32(rdram, manager + f, 0);
    write_u32(rdram, manager + cm::countdown, 2);
    call(rdram, ctx, cam_view_init, {manager + cm::default_view});
    // The update needs a view that has been reset, so it follows cam_view_init.
    call(rdram, ctx, cam_update, {manager + cm::default_view});
}

// cam_views_level_reset 0x0025F644  a0=camera_manager
void cam_views_level_reset(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t manager = U32(ctx->r4);
    uint32_t views = read_u32(rdram, manager + cm::view_array);
    uint32_t n = read_u32(rdram, manager + cm::view_array_count);
    // Walks the whole array instead of the live list, so free views have their layer pools reset
    // as well. The default view is part of the manager and not of the array, hence its separate
    // call.
    for (uint32_t i = 0; i < n; ++i) call(rdram, ctx, pool4_init, {views + cv::size * i + cv::layer_pool});
    call(rdram, ctx, pool4_init, {manager + cm::default_view + cv::layer_pool});
    cam_layout_viewports(rdram, ctx);
}

// cam_pool_take 0x0025F6B8  a0=camera_manager -> v0=a reset view, or 0 when none is free
void cam_pool_take(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t manager = U32(ctx->r4);
    // The head of the free list is taken. After cam_manager_init that is the first view of the
    // array, and later the one released last.
    uint32_t view = read_u32(rdram, manager + cm::free_views + lf::head);
    if (view != 0) {
        call(rdram, ctx, cam_view_init, {view});
        // The view leaves the free list before joining the live one, because its links are inside
        // the view and serve one list at a time. It goes to the end, so views already live keep
        // their place in the layout.
        call(rdram, ctx, list_remove, {manager + cm::free_views, view});
        call(rdram, ctx, list_append, {manager + cm::views, view});
    }
    kalvo::set_result_u32(ctx, view);
}

// cam_pool_release 0x0025F710  a0=camera_manager a1=camera_view
// The view goes to the head of the free list as it is; the next take resets it.
void cam_pool_release(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t manager = U32(ctx->r4), view = U32(ctx->r5);
    // The view must be on the live list. Those behind it move up one index, which shows on screen
    // at the next cam_layout_viewports.
    call(rdram, ctx, list_remove, {manager + cm::views, view});
    call(rdram, ctx, list_prepend, {manager + cm::free_views, view});
}

}  // namespace game
