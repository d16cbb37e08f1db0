// The first-person weapon actor: the model in front of a character's camera. Its
// think hook counts the fire cooldown down, puts the weapon away when the
// character's state or a weapon request asks, runs the state's and the weapon's
// own per-frame handlers and gives the actor the weapon's model; the transform
// hook poses it from the camera; the draw hook picks the weapon's model drawing.
// The take handlers swap in the requested weapon's state table. The character's
// third-person model actor runs the same hooks but only ever gets its model: every
// handler first checks that the actor belongs to a character and is not that
// character's third-person actor.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "characters/weapon_actor.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/sequence.h"
#include "math/math.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace ch = character;
namespace bh = behaviour;

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
uint32_t word_of(int32_t v) { return static_cast<uint32_t>(v); }

constexpr uint32_t k_weapon_table = 0x800ACE90;
constexpr uint32_t k_last_weapon = 8;
// weapon_record fields read here
constexpr uint32_t w_effect = 0x00, w_view_kind = 0x04, w_third_kind = 0x06, w_offset = 0x28;
constexpr uint32_t w_state_table = 0x3C, w_node_word = 0x40, w_frame_handler = 0x44;
constexpr uint16_t k_charge_kind = 3005;

// behaviour_record fields of the weapon actor
constexpr uint32_t b_change_a = 0x154, b_change_b = 0x158, b_init_float = 0x15C, b_cooldown = 0x160;
constexpr uint32_t b_put_away = 0x168, b_word_16c = 0x16C, b_frame_word = 0x170, b_draw_param = 0x173;
constexpr uint32_t b_charge_active = 0x174, b_charge_selected = 0x178, b_word_17c = 0x17C, b_word_184 = 0x184;
constexpr uint32_t b_change_request = 0x1B4;
constexpr uint32_t k_table_kind_word = 0x10;  // state table word handed on with the model kind

constexpr uint32_t k_start_table = 0x800AD114;
constexpr uint32_t k_init_value = 0x800A7E58;
constexpr uint32_t k_pose_scale = 0x800ACF28, k_view_scaling = 0x800ACF2C, k_offset_scale = 0x800ACF30;
constexpr uint32_t k_split_y = 0x800A7D90, k_split_y_charge = 0x800A7D94, k_split_z = 0x800A7D98;
constexpr uint32_t k_split_side_x = 0x800A7D9C, k_split_side_y = 0x800A7DA0;
constexpr uint32_t k_split_orientation = 0x800CD23A;
constexpr uint32_t k_character_count = char_pool::header + char_pool::used_count;
constexpr uint32_t k_camera_manager = 0x800CBF48;
constexpr uint32_t k_game_mode = 0x800CD340;
constexpr uint32_t k_sequence_mode = 14;
constexpr int32_t k_effect_after = 4;  // mode frames before a weapon's screen effect shows

// char_state_table rows: the weapon-actor state each character state asks for.
constexpr uint32_t k_state_table = 0x800ADC38, k_row_size = 24, k_row_rest = 0x14;

// camera_view fields
constexpr uint32_t v_orientation = 0x14C, v_matrix = 0x16C;

// character fields
constexpr uint32_t c_requested = ch::half_b9c;
constexpr uint32_t c_alternate = ch::word_bb0;
constexpr uint32_t c_weapon_4_param = 0xBB3;
constexpr uint32_t c_words_c0c[] = {0xC10, 0xC14, 0xC0C};
constexpr uint32_t c_charge_variant = ch::weapon_actor + 0x2DC;
constexpr uint32_t k_controller_word = 0x174;
constexpr int16_t k_charge_mode_state = 11;

constexpr int32_t k_state_out = 0, k_state_away = 1, k_state_rest = 2;
constexpr uint32_t k_sound_alternate_on = 20236, k_sound_alternate_off = 20536;
constexpr int32_t k_alternate_ammo = 10;

uint32_t owner_of(uint8_t* rdram, uint32_t b) { return read_u32(rdram, b + bh::owner); }

// The owner of an actor that takes part in firing, or 0 when the actor has none
// or is its owner's third-person model.
uint32_t firing_owner(uint8_t* rdram, uint32_t a, uint32_t b) {
    const uint32_t owner = owner_of(rdram, b);
    return owner != 0 && a != owner + ch::third_person ? owner : 0;
}

// The record of weapon w, 0 for a number outside 0..8.
uint32_t weapon_record(uint8_t* rdram, int32_t w) {
    if (w < 0 || static_cast<uint32_t>(w) > k_last_weapon) return 0;
    return read_u32(rdram, k_weapon_table + 4 * static_cast<uint32_t>(w));
}
uint32_t current_record(uint8_t* rdram, uint32_t owner) { return weapon_record(rdram, read_s16(rdram, owner + ch::weapon)); }

int32_t rest_state(uint8_t* rdram, uint32_t owner) {
    const int32_t s = read_s16(rdram, owner + ch::state);
    return read_s16(rdram, k_state_table + k_row_size * static_cast<uint32_t>(s) + k_row_rest);
}

void enter(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, int32_t state) {
    call(actor_set_state, rdram, ctx, {a, b, word_of(state)});
}

// Makes the requested weapon current when it differs: its state table is used
// from the next state change on. A number outside 0..8 has no record to read.
void take(uint8_t* rdram, kalvo_context* ctx, uint32_t b, uint32_t owner) {
    const int16_t requested = read_s16(rdram, owner + c_requested);
    if (requested == read_s16(rdram, owner + ch::weapon)) return;
    kernel::write_s16(rdram, owner + ch::weapon, requested);
    const uint32_t record = weapon_record(rdram, requested);
    if (record != 0) {
        write_u32(rdram, b + bh::state_table, read_u32(rdram, record + w_state_table));
        write_u32(rdram, b + bh::node_hook, read_u32(rdram, record + w_node_word));
        if (read_s32(rdram, kernel::loop::mode_frame_counter) > k_effect_after)
            call(hud_msg_post, rdram, ctx,
                 {k_camera_manager, read_u32(rdram, owner + ch::view), read_u32(rdram, record + w_effect)});
    }
    write_u32(rdram, b + b_change_a, 0);
    write_u32(rdram, b + b_change_b, 0);
}

void call_handler(uint8_t* rdram, kalvo_context* ctx, uint32_t handler, uint32_t a, uint32_t b) {
    if (handler != 0) call(kalvo::get_function(handler), rdram, ctx, {a, b});
}

void put_away_step(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t owner) {
    // Without a bound controller there is no record to clear.
    const uint32_t controller = read_u32(rdram, owner + ch::input);
    if (controller != 0) write_u32(rdram, controller + k_controller_word, 0);
    write_u32(rdram, b + b_put_away, 0);
    call(player_stop_attached_sounds, rdram, ctx, {owner});
    if (rest_state(rdram, owner) != k_state_away && read_u8(rdram, b + bh::play_count) != 0) {
        take(rdram, ctx, b, owner);
        enter(rdram, ctx, a, b, k_state_out);
    }
}

// The view-model variant of a character's weapon by its type, for types 101-120.
constexpr int8_t k_type_variants[] = {2, 3, 0, 1, 8, 9, 10, 17, 18, 13, 15, 11, 12, 19, 5, 16, 14, 7, 6, 4};
constexpr uint32_t k_first_type = 101;
constexpr int32_t k_other_type_variant = 4;

int32_t view_variant(uint8_t* rdram, uint32_t c) {
    if (c == 0) return -1;
    const uint32_t record = current_record(rdram, c);
    if (record != 0 && read_u16(rdram, record + w_view_kind) == k_charge_kind) {
        if (read_s16(rdram, c + ch::state) == k_charge_mode_state) return -1;
        const int32_t v = read_s32(rdram, c + c_charge_variant);
        return v >= 0 && v <= 2 ? v : -1;
    }
    const uint32_t type = read_u32(rdram, c + ch::type_word) - k_first_type;
    return type < sizeof(k_type_variants) ? k_type_variants[type] : k_other_type_variant;
}
}  // namespace

// weapon_view_transform 0x00222F80  a0=weapon actor
// The weapon's offset, scaled and moved for a two-player split screen, placed in
// the owner's camera. An actor without an owner or an owner without a camera
// keeps its matrix.
void weapon_view_transform(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = a + actor::behaviour;
    const float pose = read_f32(rdram, k_pose_scale);
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, a + actor::scale + 4 * i, pose);
    const uint32_t owner = owner_of(rdram, b);
    if (owner == 0) return;
    const uint32_t view = read_u32(rdram, owner + ch::view);
    if (view == 0) return;

    constexpr uint32_t frame = 0x18 + 64 + 64 + 16 + 16;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t s = sp + 0x18, q = s + 64, t = q + 64, o = t + 16;
    const float k = read_f32(rdram, k_view_scaling);
    call(mtx_scaling, rdram, ctx, {s, bits(k), bits(k), bits(k)});
    call(mtx_get_translation, rdram, ctx, {view + v_matrix, t});
    call(mtx_from_quat, rdram, ctx, {view + v_orientation, q});
    const uint32_t record = current_record(rdram, owner);
    bool charge = false;
    if (record != 0) {
        call(vec3_scale, rdram, ctx, {o, record + w_offset, bits(read_f32(rdram, k_offset_scale))});
        charge = read_u16(rdram, record + w_view_kind) == k_charge_kind;
    } else {
        for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, o + 4 * i, 0.0f);
    }
    float ox = read_f32(rdram, o), oy = read_f32(rdram, o + 4), oz = read_f32(rdram, o + 8);
    if (read_u8(rdram, kernel::loop::multiplayer_byte) != 0 && a != owner + ch::third_person &&
        read_u32(rdram, k_character_count) == 2) {
        if (read_u8(rdram, k_split_orientation) != 0) {
            if (charge) ox += read_f32(rdram, k_split_side_x);
            oy += read_f32(rdram, k_split_side_y);
        } else {
            oy += read_f32(rdram, charge ? k_split_y_charge : k_split_y);
            oz += read_f32(rdram, k_split_z);
        }
    }
    call(mtx_add_translation, rdram, ctx, {s, bits(ox), bits(oy), bits(oz)});
    call(mtx_swap_rows_yz, rdram, ctx, {s});
    call(mtx_mul_affine, rdram, ctx, {a + actor::world_matrix, s, q});
    call(mtx_add_translation, rdram, ctx,
         {a + actor::world_matrix, read_u32(rdram, t), read_u32(rdram, t + 4), read_u32(rdram, t + 8)});
    kalvo::close_frame(ctx, frame);
}

// weapon_view_variant 0x00223174  a0=character or 0 -> v0=view-model variant, -1 none
void weapon_view_variant(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, view_variant(rdram, arg(ctx, 0)));
}

// weapon_view_draw 0x002232B0  a0=weapon actor a1=its behaviour a2=draw record
// Each weapon has its own model drawing; a weapon number outside 0..8, or an
// actor without an owner, draws nothing.
void weapon_view_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1), draw = arg(ctx, 2);
    const uint32_t owner = owner_of(rdram, b);
    if (owner == 0) return;
    const uint32_t v = word_of(static_cast<int8_t>(view_variant(rdram, owner)));
    const uint32_t m = read_u32(rdram, draw + 0xC), n = read_u32(rdram, a + actor::node_matrices);
    const uint32_t d = a + actor::lighting + actor::lighting_size * (read_u32(rdram, kernel::loop::dl_parity) & 1);
    const uint32_t f = read_u32(rdram, a + actor::flags) & actor::drawn;
    const uint32_t p = word_of(read_s8(rdram, b + b_draw_param));
    switch (read_u16(rdram, owner + ch::weapon)) {
        case 0:
            call_stacked(model_draw_lit_c, rdram, ctx, {a, m, n, d, f, 0, p, v});
            break;
        case 3:
            call_stacked(model_draw_lit_a, rdram, ctx, {a, m, n, d, f, 0, p, v});
            break;
        case 5:
            call_stacked(model_draw_lit_b, rdram, ctx, {a, m, n, d, f, 0, p, v});
            break;
        case 4:
            call_stacked(model_draw_lit_d, rdram, ctx,
                         {m, n, d, f, 0, p, v, word_of(read_s8(rdram, owner + c_weapon_4_param))});
            break;
        case 1:
        case 2:
        case 6:
        case 7:
        case 8:
            call_stacked(gfx_queue_model, rdram, ctx, {m, n, 1, d, f, 0, p, v, 4});
            break;
        default:
            break;
    }
}

// weapon_view_think 0x002234F0  a0=actor a1=its behaviour
// During a level sequence or game mode 14 the weapon rests in state 2. A dead
// owner keeps it there with its sounds stopped, though the weapon's own handler
// still runs. The model kind follows the current weapon for either actor; a
// weapon number outside 0..8 has no record, so no handler and no kind change.
void weapon_view_think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t owner = owner_of(rdram, b);
    if (owner == 0) return;
    const int32_t rest = rest_state(rdram, owner);
    const bool firing = a != owner + ch::third_person;

    if (call(levelflow_is_active, rdram, ctx, {}) != 0 || read_u32(rdram, k_game_mode) == k_sequence_mode) {
        if (read_s8(rdram, b + bh::state) != k_state_rest) {
            if (firing) enter(rdram, ctx, a, b, k_state_rest);
            return;
        }
    }
    if (firing) {
        write_u32(rdram, b + b_frame_word, 0);
        const float cooldown = read_f32(rdram, b + b_cooldown);
        if (cooldown > 0.0f) write_f32(rdram, b + b_cooldown, cooldown - read_f32(rdram, kernel::loop::frame_time_factor));
        if (read_s16(rdram, owner + ch::health) > 0) {
            if (rest == k_state_away) enter(rdram, ctx, a, b, k_state_away);
            if (read_s16(rdram, owner + c_requested) != read_s16(rdram, owner + ch::weapon))
                enter(rdram, ctx, a, b, k_state_away);
            const uint32_t row = read_u32(rdram, b + bh::state_row);
            if (row != 0) call_handler(rdram, ctx, read_u32(rdram, row + state_row::frame_hook), a, b);
        } else {
            enter(rdram, ctx, a, b, k_state_rest);
            call(player_stop_attached_sounds, rdram, ctx, {owner});
        }
        const uint32_t record = current_record(rdram, owner);
        if (record != 0) call_handler(rdram, ctx, read_u32(rdram, record + w_frame_handler), a, b);
    }
    const uint32_t record = current_record(rdram, owner);
    if (record == 0) return;
    const bool view_model = firing && read_s16(rdram, owner + ch::control_kind) == ch::kind_player;
    const uint16_t kind = read_u16(rdram, record + (view_model ? w_view_kind : w_third_kind));
    const uint32_t table = read_u32(rdram, b + bh::state_table);
    call(world_set_actor_kind, rdram, ctx, {world::record, a, kind, table != 0 ? read_u32(rdram, table + k_table_kind_word) : 0});
}

// func_00225180 0x00225180  a0=actor a1=its behaviour
// A change request takes the requested weapon at once, without the put-away
// animation; otherwise this is the put-away step.
void func_00225180(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t owner = firing_owner(rdram, a, b);
    if (owner == 0) return;
    if (read_u32(rdram, b + b_change_request) != 0) {
        take(rdram, ctx, b, owner);
        enter(rdram, ctx, a, b, k_state_out);
    } else {
        put_away_step(rdram, ctx, a, b, owner);
    }
    write_u32(rdram, b + b_change_request, 0);
    for (uint32_t actor_at : {ch::weapon_actor, ch::third_person}) {
        const uint32_t flags = owner + actor_at + actor::flags;
        write_u32(rdram, flags, read_u32(rdram, flags) | actor::active);
    }
}

// weapon_put_away_step 0x00225844  a0=actor a1=its behaviour
// Each frame of putting the weapon away; once its animation has played through
// and the character's state lets the weapon out, the requested one comes out.
void weapon_put_away_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t owner = firing_owner(rdram, a, b);
    if (owner != 0) put_away_step(rdram, ctx, a, b, owner);
}

// weapon_actor_set_state 0x00225990  a0=actor a1=its behaviour a2=state -> v0 as actor_set_state, 0 not changed
void weapon_actor_set_state(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    if (firing_owner(rdram, a, b) == 0) return kalvo::set_result_u32(ctx, 0);
    call(actor_set_state, rdram, ctx, {a, b, arg(ctx, 2)});
}

// player_release_pending_shot 0x002259C8  a0=weapon actor a1=its behaviour a2=the shot event's word
void player_release_pending_shot(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), event_word = arg(ctx, 2);
    const uint32_t owner = firing_owner(rdram, a, a + actor::behaviour);
    if (owner == 0) return;
    if (read_u32(rdram, owner + ch::pending_shot) != 0) call(player_fire_weapon, rdram, ctx, {owner, event_word});
    write_u32(rdram, owner + ch::pending_shot, 0);
}

// weapon_actor_init 0x00225A14  a0=actor a1=its behaviour
void weapon_actor_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    write_u32(rdram, b + bh::state_table, k_start_table);
    write_u32(rdram, b + bh::think_hook, 0x002234F0);
    write_u32(rdram, b + bh::draw_hook, 0x002232B0);
    for (uint32_t field : {b_change_a, b_change_b, b_cooldown, b_put_away, b_word_16c, b_frame_word, b_charge_active,
                           b_charge_selected})
        write_u32(rdram, b + field, 0);
    write_u32(rdram, b + b_init_float, read_u32(rdram, k_init_value));
    call(weapon_actor_take_requested, rdram, ctx, {a, b});
}

// weapon_actor_take_requested 0x00225A7C  a0=actor a1=its behaviour
// The weapon comes out (state 0) even when the requested one is already current.
void weapon_actor_take_requested(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t owner = firing_owner(rdram, a, b);
    if (owner == 0) return;
    take(rdram, ctx, b, owner);
    enter(rdram, ctx, a, b, k_state_out);
}

// weapon_hook_nop 0x00225B68
void weapon_hook_nop(uint8_t*, kalvo_context*) {}

// func_00225B70 0x00225B70  a0=actor a1=its behaviour: takes the requested weapon
void func_00225B70(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t owner = firing_owner(rdram, arg(ctx, 0), arg(ctx, 1));
    if (owner != 0) take(rdram, ctx, arg(ctx, 1), owner);
}

// func_00225C30 0x00225C30  a0=actor a1=its behaviour: takes the requested weapon
void func_00225C30(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t owner = firing_owner(rdram, arg(ctx, 0), arg(ctx, 1));
    if (owner != 0) take(rdram, ctx, arg(ctx, 1), owner);
}

// func_002261B8 0x002261B8  a0=actor a1=its behaviour: takes the requested weapon, clears +0x184
void func_002261B8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1), owner = firing_owner(rdram, arg(ctx, 0), b);
    if (owner == 0) return;
    take(rdram, ctx, b, owner);
    write_u32(rdram, b + b_word_184, 0);
}

// func_002265F8 0x002265F8  a0=actor a1=its behaviour
// The alternate mode goes off below 10 rounds (a weapon without ammunition, -1,
// counts as below); then the requested weapon is taken.
void func_002265F8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1), owner = firing_owner(rdram, arg(ctx, 0), b);
    if (owner == 0) return;
    const int32_t ammo = static_cast<int32_t>(
        call(player_weapon_ammo, rdram, ctx, {owner, word_of(read_s16(rdram, owner + ch::weapon))}));
    if (ammo < k_alternate_ammo) write_u32(rdram, owner + c_alternate, 0);
    take(rdram, ctx, b, owner);
    write_u32(rdram, b + b_word_17c, 0);
}

// func_00226958 0x00226958  a0=actor a1=its behaviour: takes the requested weapon, clears three owner words
void func_00226958(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1), owner = firing_owner(rdram, arg(ctx, 0), b);
    if (owner == 0) return;
    take(rdram, ctx, b, owner);
    for (uint32_t w : c_words_c0c) write_u32(rdram, owner + w, 0);
}

// func_00226DB8 0x00226DB8  a0=actor a1=its behaviour: the mode's sound, then takes the requested weapon
void func_00226DB8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = arg(ctx, 1), owner = firing_owner(rdram, arg(ctx, 0), b);
    if (owner == 0) return;
    const uint32_t sound = read_u32(rdram, owner + c_alternate) != 0 ? k_sound_alternate_on : k_sound_alternate_off;
    call(snd_play_flat, rdram, ctx, {sound, 0});
    take(rdram, ctx, b, owner);
}

// func_00226F98 0x00226F98  a0=actor a1=its behaviour: the put-away step
void func_00226F98(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const uint32_t owner = firing_owner(rdram, a, b);
    if (owner != 0) put_away_step(rdram, ctx, a, b, owner);
}

}  // namespace game
