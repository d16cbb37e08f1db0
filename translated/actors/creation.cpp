// Actors coming into being and giving back what they hold: the spawn from a
// level's spawn record, the initialiser the pools share, the set-up of an
// actor's kind package (animation table, model, animation bank) with its first
// animation, and the release of its heap block and voice slot.
#include "actors/actors.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "world/animation/animation.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using collision::copy_words;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;

constexpr uint32_t k_heading_unit = 0x800A7C70;
constexpr uint32_t k_unit_w = 0x800A7B38;       // w of the extra rotation at creation
constexpr uint32_t k_snap_margin = 0x800A7B3C;  // a spawn this close above its floor stands on it
constexpr uint32_t k_descriptors = 0x800AC8F0;  // per class id below 15
constexpr uint32_t k_weapon_descriptor = 0x800ACC04;
constexpr uint32_t k_kind_table_word = world::record + world::wr::table_40;
constexpr uint32_t k_kind_base_word = world::record + world::wr::table_base_40;
constexpr uint32_t k_package_label = 0x800A7B54;
constexpr uint32_t k_table_label = 0x800A7B68;
constexpr uint32_t k_classes_with_descriptor = 15;

// Spawn record fields.
namespace spawn {
constexpr uint32_t position = 0x04;
constexpr uint32_t scale = 0x10;
constexpr uint32_t kind_index = 0x1C;
constexpr uint32_t type_code = 0x1E;
constexpr uint32_t tri = 0x20;
constexpr uint32_t class_index = 0x22;
constexpr uint32_t heading = 0x24;
constexpr uint32_t flags = 0x26;
constexpr uint32_t path = 0x27;
}  // namespace spawn

void update_flags(uint8_t* rdram, uint32_t a, uint32_t set, uint32_t clear) {
    write_u32(rdram, a + ac::flags, (read_u32(rdram, a + ac::flags) & ~clear) | set);
}
// Both animation states empty.
void init_anim_states(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    call(anim_state_init, rdram, ctx, {a + ac::current_anim});
    call(anim_state_init, rdram, ctx, {a + ac::previous_anim});
}
uint32_t arg_word(uint8_t* rdram, const kalvo_context* ctx, uint32_t offset) {
    return read_u32(rdram, static_cast<uint32_t>(ctx->r29) + offset);
}
}  // namespace

// actor_init_spawned 0x00216918  a0=actor a1=kind index (-1: look the type code up)
// a2=type code sp+0x10=class record sp+0x14=path index (-1 none) sp+0x18=floor
// triangle sp+0x1C=heading sp+0x20..0x28=position sp+0x2C=flag word
// sp+0x30..0x38=scale sp+0x3C..0x44=velocity
// A type code the level lacks, or no class record, leaves the record as it was
// but for its ready flag.
void actor_init_spawned(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), type_code = U32(ctx->r6) & 0xFFFF;
    int32_t index = static_cast<int32_t>(U32(ctx->r5));
    uint32_t cls = arg_word(rdram, ctx, 0x10), tri = arg_word(rdram, ctx, 0x18), flags = arg_word(rdram, ctx, 0x2C);
    int32_t path = static_cast<int32_t>(arg_word(rdram, ctx, 0x14));
    uint32_t args = static_cast<uint32_t>(ctx->r29);
    uint32_t b = a + ac::behaviour;

    update_flags(rdram, a, 0, ac::model_ready);
    if (index == -1) index = static_cast<int32_t>(call(world_find_id, rdram, ctx, {world::record, type_code}));
    if (index == -1 || cls == 0) return;

    for (uint32_t o = ac::velocity; o <= ac::standing_on; o += 4) write_u32(rdram, a + o, 0);
    write_u8(rdram, a + ac::type, ac::type_actor);
    write_u16(rdram, a + ac::kind_index, static_cast<uint16_t>(index));
    write_u32(rdram, a + ac::class_record, cls);
    write_u32(rdram, a + ac::floor_tri, tri);
    write_u32(rdram, a + ac::heading, arg_word(rdram, ctx, 0x1C));
    copy_words(rdram, a + ac::position, args + 0x20, 3);
    write_u32(rdram, a + ac::flags, flags & ~ac::model_ready);
    copy_words(rdram, a + ac::scale, args + 0x30, 3);
    copy_words(rdram, a + ac::velocity, args + 0x3C, 3);
    write_u16(rdram, a + ac::type_code, static_cast<uint16_t>(type_code));

    constexpr uint32_t frame = 0x28;
    uint32_t sp = kalvo::open_frame(ctx, frame), tilt = sp + 0x18;
    call(actor_tilt_to_floor, rdram, ctx, {tilt, a});
    copy_words(rdram, a + ac::floor_tilt, tilt, 4);
    copy_words(rdram, a + ac::body_tilt, tilt, 4);
    kalvo::close_frame(ctx, frame);

    write_u16(rdram, a + ac::attach_mask, 0xFFFD);
    write_f32(rdram, a + ac::lift, 0.0f);
    write_u16(rdram, a + ac::anim_entries, 0);
    write_u8(rdram, a + ac::blend_a, 0);
    write_u8(rdram, a + ac::blend_b, 0);
    write_u32(rdram, a + ac::voice_slot, 0);
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, a + ac::extra_rotation + i, 0.0f);
    write_f32(rdram, a + ac::extra_rotation + 12, read_f32(rdram, k_unit_w));

    init_anim_states(rdram, ctx, a);
    call(actor_anim_start, rdram, ctx, {a, 0});

    update_flags(rdram, a, ac::active | ac::state_changed, ac::blending);
    call(mtx_identity, rdram, ctx, {a + ac::world_matrix});
    write_u32(rdram, a + ac::node_matrices, 0);
    write_u32(rdram, a + ac::previous_node_matrices, 0);
    write_u32(rdram, a + ac::pose_word, 0);
    write_u8(rdram, a + ac::place_effects, 0);

    if ((read_u32(rdram, a + ac::flags) & ac::fixed) == 0) {
        call(actor_floor_height, rdram, ctx, {a, 0});
        float h = ctx->f0.fl;
        if (read_f32(rdram, a + ac::position + 4) - h < read_f32(rdram, k_snap_margin))
            write_f32(rdram, a + ac::position + 4, h);
    }

    uint32_t class_id = read_u32(rdram, cls + class_rec::id);
    update_flags(rdram, a, ac::collision_move | ac::root_motion, 0);
    if (class_id == 0 || (read_u32(rdram, a + ac::flags) & ac::fixed) != 0) update_flags(rdram, a, 0, ac::root_motion);

    int32_t first = 0;
    if (class_id == 11) {
        // A character's first-person weapon has a behaviour of its own.
        uint32_t owner = read_u32(rdram, b + bh::owner);
        uint32_t descriptor = a == owner + ac::character_weapon ? k_weapon_descriptor
                                                                : read_u32(rdram, k_descriptors + 4 * class_id);
        call(ai_behaviour_init, rdram, ctx, {a, b, descriptor});
        write_u16(rdram, a + ac::type_code, 0);
        update_flags(rdram, a, 0, ac::collision_move);
    } else if (class_id < k_classes_with_descriptor) {
        call(ai_behaviour_init, rdram, ctx, {a, b, read_u32(rdram, k_descriptors + 4 * class_id)});
        // A kind whose init entered a state starts with that state's animation:
        // -1 asks for a variant of animation id 1, k >= 0 for entry k.
        if (read_u32(rdram, b + bh::state_row) != 0) first = -read_s8(rdram, b + bh::row_variant);
    } else {
        call(ai_behaviour_init, rdram, ctx, {a, b, 0});
    }
    write_u32(rdram, b + bh::owner, 0);

    if (path != -1) call(path_waypoint_start, rdram, ctx, {b + bh::path, static_cast<uint32_t>(path), a + ac::position});
    call(actor_setup_model_anim, rdram, ctx,
         {a, read_u32(rdram, k_kind_table_word), read_u32(rdram, k_kind_base_word), static_cast<uint32_t>(first)});
    write_u16(rdram, a + ac::instance_id, static_cast<uint16_t>(call(actor_next_id, rdram, ctx, {})));
    if ((read_u32(rdram, a + ac::flags) & ac::glowing) != 0) write_u32(rdram, b + bh::draw_hook, actor_hook::draw_glow);

    write_u32(rdram, a + ac::timer_flags, 0);
    copy_words(rdram, a + ac::normal_scale, a + ac::scale, 3);
    write_f32(rdram, a + ac::timer0_duration, 0.0f);
    write_f32(rdram, a + ac::timer0_elapsed, 0.0f);
    write_u16(rdram, a + ac::timer1_return_type, 0xFFFF);
    write_u16(rdram, a + ac::timer1_shown_type, 0xFFFF);
    write_f32(rdram, a + ac::timer1_duration, 0.0f);
    write_f32(rdram, a + ac::timer1_elapsed, 0.0f);
    write_u16(rdram, a + ac::half_35c, 0xFFFF);
    write_u32(rdram, a + ac::word_360, 0);

    if ((read_u32(rdram, cls + class_rec::flags) & class_rec::flag_voice) != 0)
        call(cue_voice_slot_acquire, rdram, ctx, {a});
    else
        write_u32(rdram, a + ac::voice_slot, 0);
}

// actor_setup_model_anim 0x00216F18  a0=actor a1=offset table of kind packages
// a2=ROM address the offsets count from a3=first animation: an id whose variant
// is drawn when 1 or more, else the entry -a3
// The actor is ready only when its package header and animation table load; a
// kind index past the table's count sets up nothing.
void actor_setup_model_anim(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), table = U32(ctx->r5), base = U32(ctx->r6);
    int32_t first = static_cast<int32_t>(U32(ctx->r7));
    update_flags(rdram, a, 0, ac::model_ready);
    uint32_t kind = read_u16(rdram, a + ac::kind_index);
    if (kind >= read_u32(rdram, table)) return;
    uint32_t package = call(blk_table_entry, rdram, ctx, {table, base, kind});
    uint32_t header = call_stacked(res_get, rdram, ctx, {0, package, 24, 0, 0, 0, k_package_label, 1});
    if (header == 0) return;

    uint32_t offsets = read_u32(rdram, header);
    write_u32(rdram, a + ac::model, call(blk_table_entry_sized, rdram, ctx, {offsets, package, 1, a + ac::model_size}));
    write_u32(rdram, a + ac::anim_table,
              call(blk_table_entry_sized, rdram, ctx, {offsets, package, 0, a + ac::anim_table_size}));
    write_u32(rdram, a + ac::anim_bank, call(blk_table_entry, rdram, ctx, {offsets, package, 2}));

    uint32_t anims = call_stacked(res_get, rdram, ctx,
                                  {0, read_u32(rdram, a + ac::anim_table), read_u32(rdram, a + ac::anim_table_size), 0, 0,
                                   0, k_table_label, 1});
    if (anims == 0) {
        call(res_release, rdram, ctx, {0, header});
        return;
    }
    uint32_t block = read_u32(rdram, anims);
    uint32_t box = call(blk_entry, rdram, ctx, {block, 0});
    call(actor_run_transform_hook, rdram, ctx, {a, box});
    init_anim_states(rdram, ctx, a);
    uint32_t ids = call(blk_entry, rdram, ctx, {block, 1});
    write_u16(rdram, a + ac::anim_entries, static_cast<uint16_t>(read_u32(rdram, ids + 4)));
    update_flags(rdram, a, ac::model_ready, 0);

    int32_t entry = -first;
    if (first >= 1) {
        entry = static_cast<int32_t>(call(actor_choose_anim_variant, rdram, ctx, {a, static_cast<uint32_t>(first), 0xFFFFFFFF}));
        if (entry == -1) entry = 0;
    }
    write_u16(rdram, a + ac::current_anim + anim::state::requested, static_cast<uint16_t>(entry));
    write_u16(rdram, a + ac::current_anim + anim::state::wrapped, 0);
    call(res_release, rdram, ctx, {0, anims});
    call(res_release, rdram, ctx, {0, header});
}

// actor_release_resources 0x00219C3C  a0=actor: its extra heap block and its voice slot
void actor_release_resources(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), b = a + ac::behaviour;
    uint32_t block = read_u32(rdram, b + bh::extra_block);
    if (block != 0) {
        call(heap_free, rdram, ctx, {0, block});
        write_u32(rdram, b + bh::extra_block, 0);
    }
    if (read_u32(rdram, a + ac::voice_slot) != 0) call(cue_voice_slot_release, rdram, ctx, {a});
}

// actor_spawn_from_record 0x00219C88  a0=actor a1=spawn record a2=the level's triangle array
// A triangle index past the array's count, like 0xFFFF, gives no floor triangle.
void actor_spawn_from_record(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), s = U32(ctx->r5), tris = U32(ctx->r6);
    uint32_t cls = call(world_block44_entry, rdram, ctx, {world::record, read_u16(rdram, s + spawn::class_index)});
    uint32_t tri_index = read_u16(rdram, s + spawn::tri);
    int32_t tri_count = read_s32(rdram, tris - 4);  // the array's header {stride, count}
    uint32_t tri = tri_index == 0xFFFF || static_cast<int32_t>(tri_index) >= tri_count ? 0 : tris + world::tri_size * tri_index;
    float heading = CVT_S_W(read_s16(rdram, s + spawn::heading)) * read_f32(rdram, k_heading_unit);
    uint32_t path = read_u8(rdram, s + spawn::path);
    uint32_t bit = call(world_actor_bit_test, rdram, ctx, {world::record, a});
    uint32_t p = s + spawn::position, sc = s + spawn::scale;
    call_stacked(actor_init_spawned, rdram, ctx,
                 {a, read_u16(rdram, s + spawn::kind_index), read_u16(rdram, s + spawn::type_code), 0, cls,
                  path == 0xFF ? 0xFFFFFFFF : path, tri, collision::fbits(heading), read_u32(rdram, p),
                  read_u32(rdram, p + 4), read_u32(rdram, p + 8), read_u8(rdram, s + spawn::flags), read_u32(rdram, sc),
                  read_u32(rdram, sc + 4), read_u32(rdram, sc + 8), 0, 0, 0, bit});
}

}  // namespace game
