// The model items of the menus: a kind-4 item shows an actor of the level's
// kinds turning in front of the page's camera, a kind-5 item a prop turning with
// the world's shared spin. Both keep their record in the item's extra storage
// and set it up on their first draw; each draw then updates, poses and draws it
// as the world passes would, inside the menu's own draw-mode cache.
#include "actors/actors.h"
#include "actors/drawing.h"
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/math.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using namespace menu;

constexpr uint32_t k_world = draw2d::world_record;
constexpr uint32_t k_zone_word = 0x800B1F98;
constexpr uint32_t k_frame_counter = 0x800AB68C;
constexpr uint32_t k_screen_height = 0x800BD6A4;
constexpr uint32_t k_effect_class = 0x800E6DB0;
// Game data: the lowering scale, the model entry copy's word +0x08, the heading
// added to the camera's, the turn per frame-time unit and the prop's +0x13C.
constexpr uint32_t k_lowering_scale = 0x800BBD08, k_entry_word8 = 0x800BBD0C, k_heading_offset = 0x800BBD10,
                   k_turn_rate = 0x800BBD14, k_prop_word13c = 0x800BBD18;

// Model descriptors (the item's data pointer).
namespace ad {  // kind 4
constexpr uint32_t kind_id = 0x00, entry_id = 0x04, entry_variant = 0x08, position = 0x0C, scale = 0x18;
}
namespace pd {  // kind 5
constexpr uint32_t id = 0x00, x = 0x04, y = 0x08, z = 0x0C, scale = 0x10;
}

// Extra storage of a kind-4 item.
namespace ax {
constexpr uint32_t record = 0x000, entry = 0x368, lowering = 0x428;
constexpr uint32_t entry_bytes = 188, entry_lowering = 0x30;
}  // namespace ax

// The prop record of a kind-5 item (the 432 bytes before its ready word).
namespace pr {
constexpr uint32_t kind = 0x00, index = 0x02, position = 0x04, class_record = 0x14, model = 0x34, word_13c = 0x13C,
                   scale = 0x164, draw_stamp = 0x1AC, update_stamp = 0x1AD;
constexpr uint32_t bytes = 432;
constexpr uint8_t kind_prop = 3;
}  // namespace pr

namespace cv {
constexpr uint32_t yaw = 0x144, camera_to_world = 0x16C, projection = 0x358;
}
constexpr uint32_t k_load_projection = 0xDA380007, k_matrix_bytes = 64;

// The model modes of the draw-mode cache.
constexpr int32_t k_mode_actor = 5, k_mode_prop = 6;
constexpr uint32_t k_perspective_on = 0x80000;

void set_model_mode(uint8_t* rdram, int32_t mode) {
    if (read_s32(rdram, draw_mode_cache) == mode) return;
    draw2d::append(rdram, draw2d::cycle_type_w0, 0);
    draw2d::append(rdram, draw2d::perspective_w0, k_perspective_on);
    draw2d::append(rdram, draw2d::filter_w0, draw2d::filter_bilinear);
    kalvo::write_u32(rdram, draw_mode_cache, U32(mode));
}

// What the world passes do after placing a model, so the menu's draw leaves the
// renderer's state as they do.
void end_model(uint8_t* rdram, kalvo_context* ctx) { call(gfx_end_model_pass, rdram, ctx, {1, 1}); }

// menu_item_load_actor's work: copies the world's model entry of that id and
// variant into the item's storage as the actor's class record; 0 and not ready
// when the world has none.
uint32_t load_actor(uint8_t* rdram, kalvo_context* ctx, uint32_t it, uint32_t id, uint32_t variant) {
    const uint32_t extra = read_u32(rdram, it + item::extra);
    const uint32_t e = call(world_find_block44_entry, rdram, ctx, {k_world, id, variant});
    if (e == 0) {
        write_u32(rdram, extra + actor_ready, 0);
        return 0;
    }
    const uint32_t copy = extra + ax::entry;
    for (uint32_t o = 0; o < ax::entry_bytes; o += 4) write_u32(rdram, copy + o, read_u32(rdram, e + o));
    for (uint32_t o : {0x00u, 0x04u, 0x14u, 0x18u, 0x1Cu}) write_u32(rdram, copy + o, 0);
    write_u32(rdram, copy + 0x08, read_u32(rdram, k_entry_word8));
    write_u32(rdram, extra + ax::lowering, read_u32(rdram, copy + ax::entry_lowering));
    write_u32(rdram, extra + actor_ready, 1);
    return copy;
}
}  // namespace

// menu_item_draw_actor 0x00401920  a0=item a1=item rectangle a2=panel rectangle a3=page
// The actor stands at the descriptor's camera-space position, lowered by its
// entry's factor times its height scale, and turns by the frame time. A missing
// model entry leaves the item blank on every frame: no actor is set up or drawn
// without its class record.
void menu_item_draw_actor(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0), page = kernel::arg(ctx, 3);
    const uint32_t view = read_u32(rdram, page + pg::view);
    const uint32_t extra = read_u32(rdram, it + item::extra);
    if (extra == 0 || read_u32(rdram, extra + actor_ready) == 0) return;
    const uint32_t desc = read_u32(rdram, it + item::data);
    if ((read_u32(rdram, it + item::flags) & f_model_ready) == 0) write_f32(rdram, extra + ax::lowering, 0.0f);

    const uint32_t parity = read_u32(rdram, draw2d::dl_parity);
    draw2d::append(rdram, k_load_projection, view + cv::projection + k_matrix_bytes * parity);

    constexpr uint32_t frame = 0x70;
    const uint32_t sp = kalvo::open_frame(ctx, frame), local = sp + 0x50, placed = sp + 0x60;
    write_f32(rdram, local, read_f32(rdram, desc + ad::position));
    write_f32(rdram, local + 4,
              read_f32(rdram, desc + ad::position + 4) - read_f32(rdram, desc + ad::scale + 4) *
                                                             read_f32(rdram, extra + ax::lowering) *
                                                             read_f32(rdram, k_lowering_scale));
    write_f32(rdram, local + 8, read_f32(rdram, desc + ad::position + 8));
    call(mtx_mul_point, rdram, ctx, {view + cv::camera_to_world, local, placed});
    const uint32_t px = read_u32(rdram, placed), py = read_u32(rdram, placed + 4), pz = read_u32(rdram, placed + 8);
    kalvo::close_frame(ctx, frame);

    const uint32_t actor = extra + ax::record;
    if ((read_u32(rdram, it + item::flags) & f_model_ready) == 0) {
        const uint32_t cls = load_actor(rdram, ctx, it, read_u32(rdram, desc + ad::entry_id),
                                        read_u32(rdram, desc + ad::entry_variant));
        if (cls == 0) return;
        const float heading = read_f32(rdram, view + cv::yaw) + read_f32(rdram, k_heading_offset);
        const uint32_t sc = desc + ad::scale;
        call_stacked(actor_init_spawned, rdram, ctx,
                     {actor, 0xFFFFFFFF, read_u32(rdram, desc + ad::kind_id), read_u32(rdram, k_zone_word), cls,
                      0xFFFFFFFF, 0, draw2d::bits(heading), px, py, pz, 0, read_u32(rdram, sc),
                      read_u32(rdram, sc + 4), read_u32(rdram, sc + 8), 0, 0, 0, 0});
        write_u32(rdram, it + item::flags, read_u32(rdram, it + item::flags) | f_model_ready);
    }
    set_model_mode(rdram, k_mode_actor);

    write_f32(rdram, actor + game::actor::heading,
              read_f32(rdram, actor + game::actor::heading) +
                  read_f32(rdram, frame_time_factor) * read_f32(rdram, k_turn_rate));
    write_u32(rdram, actor + game::actor::position, px);
    write_u32(rdram, actor + game::actor::position + 4, py);
    write_u32(rdram, actor + game::actor::position + 8, pz);
    call(actor_pose_new_frame, rdram, ctx, {actor});
    call(actor_update, rdram, ctx, {actor});
    call(gfx_reset_state_cache, rdram, ctx, {});
    call(actor_draw_model, rdram, ctx, {actor, view});
    end_model(rdram, ctx);
}

// menu_item_draw_prop 0x00401D18  a0=item a1=item rectangle a2=panel rectangle a3=page
// The prop stands at the descriptor's x and z, its y measured up from the
// screen's bottom line, and turns with the world's shared spin (the effect class).
// A model id the level lacks draws nothing.
void menu_item_draw_prop(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0);
    const uint32_t prop = read_u32(rdram, it + item::extra);
    if (prop == 0) return;
    if ((read_u32(rdram, it + item::flags) & f_model_ready) == 0) {
        const uint32_t desc = read_u32(rdram, it + item::data);
        const int32_t index = S32(call(world_find_id, rdram, ctx, {k_world, read_u32(rdram, desc + pd::id)}));
        if (index == -1) return;
        // The storage is not cleared when the page is built: every field the prop
        // update and draw read (floor triangle, flags, box, height) starts at 0.
        for (uint32_t o = 0; o < pr::bytes; o += 4) write_u32(rdram, prop + o, 0);
        kalvo::write_u8(rdram, prop + pr::kind, pr::kind_prop);
        kalvo::write_u16(rdram, prop + pr::index, static_cast<uint16_t>(index));
        write_u32(rdram, prop + pr::position, read_u32(rdram, desc + pd::x));
        write_f32(rdram, prop + pr::position + 4,
                  CVT_S_W(read_s32(rdram, k_screen_height)) - read_f32(rdram, desc + pd::y));
        write_u32(rdram, prop + pr::position + 8, read_u32(rdram, desc + pd::z));
        write_u32(rdram, prop + pr::model, call(world_block40_entry, rdram, ctx, {k_world, U32(index)}));
        write_u32(rdram, prop + pr::class_record, k_effect_class);
        write_u32(rdram, prop + pr::scale, read_u32(rdram, desc + pd::scale));
        write_u32(rdram, prop + pr::word_13c, read_u32(rdram, k_prop_word13c));
        // Both stamps one frame behind, so the update and the draw run this frame.
        const uint8_t stamp = static_cast<uint8_t>(read_u32(rdram, k_frame_counter) - 1);
        kalvo::write_u8(rdram, prop + pr::draw_stamp, stamp);
        kalvo::write_u8(rdram, prop + pr::update_stamp, stamp);
        write_u32(rdram, it + item::flags, read_u32(rdram, it + item::flags) | f_model_ready);
    }
    set_model_mode(rdram, k_mode_prop);
    call(actor_update_prop_spin_scale, rdram, ctx, {prop});
    call(gfx_reset_state_cache, rdram, ctx, {});
    call(actor_draw_prop, rdram, ctx, {prop});
    end_model(rdram, ctx);
}

// menu_item_load_actor 0x004035C4  a0=item a1=entry id a2=entry variant
// -> v0=the entry copy in the item's storage, or 0 (then the item is not ready)
// An item without model storage has nothing to load into: 0.
void menu_item_load_actor(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0);
    if (read_u32(rdram, it + item::extra) == 0) return kalvo::set_result_u32(ctx, 0);
    kalvo::set_result_u32(ctx, load_actor(rdram, ctx, it, kernel::arg(ctx, 1), kernel::arg(ctx, 2)));
}

}  // namespace game
