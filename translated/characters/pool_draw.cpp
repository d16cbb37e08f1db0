// The character pool's passes of one camera view: posing every character's actors
// (the viewer's weapon actor with its shadow toward the view), the third-person
// bodies, and the viewer's first-person weapon. The view's follow word decides
// how its own character shows: 0 in first person (its weapon model, no body),
// 1 in third person (its body, no weapon model).
#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "actors/drawing.h"
#include "characters/player_draw.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "rendering/data.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::write_f32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace ch = character;
namespace vf = camera_view_field;

constexpr uint32_t k_anim_table = 0xC4, k_anim_table_size = 0xD0, k_anim_label = 0x800A8604;
constexpr uint32_t k_anim_kind = 8;
constexpr uint32_t k_owner = 0x1CC;
constexpr uint32_t k_effect_flags = 0x338, effect_resizing = 0x1;
constexpr int16_t id_no_shadow_a = 11, id_no_shadow_b = 19;
constexpr uint32_t shadow_variant = 1;
constexpr uint32_t follow_third_person = 1;

uint32_t follow(uint8_t* rdram, uint32_t view) { return read_u32(rdram, view + vf::follow_word); }

// Poses an actor that has its model for this view from entry 0 of its animation
// table; false when the actor has no model or the cache cannot supply the table.
bool pose(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    if ((read_u32(rdram, a + actor::flags) & actor::model_ready) == 0) return false;
    const uint32_t entry = call_stacked(res_get, rdram, ctx,
                                        {0, read_u32(rdram, a + k_anim_table), read_u32(rdram, a + k_anim_table_size),
                                         k_anim_kind, 0, 0, k_anim_label, 1});
    if (entry == 0) return false;
    call(actor_run_transform_hook, rdram, ctx, {a, call(blk_entry, rdram, ctx, {read_u32(rdram, entry), 0})});
    call(res_release, rdram, ctx, {0, entry});
    return true;
}

// The viewer's weapon actor drops its shadow toward the view's listener, unless
// its owner is one of the two characters without a ground shadow or is resizing.
void weapon_shadow(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t view) {
    const uint32_t owner = read_u32(rdram, a + k_owner);
    if (owner != 0) {
        const int16_t id = read_s16(rdram, owner + ch::id);
        if (id == id_no_shadow_a || id == id_no_shadow_b) return;
        if ((read_u32(rdram, owner + k_effect_flags) & effect_resizing) != 0) return;
    }
    constexpr uint32_t frame = 0x28;
    const uint32_t sp = kalvo::open_frame(ctx, frame), toward = sp + 0x18;
    write_f32(rdram, toward, read_f32(rdram, view + vf::listener) - read_f32(rdram, a + actor::position));
    write_f32(rdram, toward + 4, 0.0f);
    write_f32(rdram, toward + 8, read_f32(rdram, view + vf::listener + 8) - read_f32(rdram, a + actor::position + 8));
    call(actor_draw_shadow, rdram, ctx, {a, toward, shadow_variant});
    kalvo::close_frame(ctx, frame);
}

uint32_t used_head(uint8_t* rdram, uint32_t h) { return read_u32(rdram, h + char_pool::used_head); }
uint32_t next_of(uint8_t* rdram, uint32_t c) { return read_u32(rdram, c + ch::next); }
}  // namespace

// char_pool_draw_views 0x00235DE0  a0=character pool header a1=camera view
void char_pool_draw_views(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0), view = arg(ctx, 1);
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c)) {
        const uint32_t body = c + ch::body, weapon = c + ch::weapon_actor;
        if (read_u32(rdram, c + ch::view) != view) {
            pose(rdram, ctx, weapon);
            pose(rdram, ctx, body);
            pose(rdram, ctx, c + ch::third_person);
        } else if (follow(rdram, view) != 0) {
            pose(rdram, ctx, body);
            pose(rdram, ctx, weapon);
        } else {
            if (pose(rdram, ctx, weapon)) weapon_shadow(rdram, ctx, weapon, view);
            pose(rdram, ctx, body);
        }
    }
}

// char_pool_draw_bodies 0x002369E4  a0=character pool header a1=camera view
void char_pool_draw_bodies(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0), view = arg(ctx, 1);
    call(gfx_reset_state_cache, rdram, ctx, {});
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c))
        if (read_u32(rdram, c + ch::view) != view || follow(rdram, view) == follow_third_person)
            call(player_draw_body, rdram, ctx, {c, view});
    call(gfx_end_model_pass, rdram, ctx, {0, 1});
}

// char_pool_draw_weapons 0x00236A60  a0=character pool header a1=camera view
void char_pool_draw_weapons(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t h = arg(ctx, 0), view = arg(ctx, 1);
    for (uint32_t c = used_head(rdram, h); c != 0; c = next_of(rdram, c))
        if (read_u32(rdram, c + ch::view) == view && follow(rdram, view) == 0)
            call(player_draw_view_weapon, rdram, ctx, {c, view});
}

}  // namespace game
