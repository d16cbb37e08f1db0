// A character's step of one frame: its body through the actor services, one
// movement pass in which the state table decides state and motion, the move with
// collision and what it touched, the attached actors following the body, the two
// item options of the game option word, and the death check.
#include <array>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "characters/characters.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "math/data.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace game {

namespace {
using collision::call_float;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using kernel::write_s16;
namespace ch = character;

// Floats go to the called routines as raw bit patterns in integer argument words, so 1.0f travels
// as 0x3F800000. A plain conversion to uint32_t would pass 1 instead.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float k(uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }

constexpr uint32_t k_owner = 0x1CC;  // owner-character word of each of the three actors
constexpr uint32_t k_vertical_speed = 0x1C, k_copied_words = 0x50;
// k_target and k_position_copy are the first of three consecutive words, x, y and z; the loops
// below step through them by 4.
constexpr uint32_t k_air_time = 0xB3C, k_target = 0xB40, k_phase_a = 0xB94, k_phase_b = 0xB98, k_position_copy = 0xBA0;
constexpr uint32_t k_input_words = 11;
constexpr uint32_t k_cleared_inputs = 0xB10;  // pressed and event words, four of them

// char_state_table rows.
constexpr uint32_t k_state_table = 0x800ADC38, k_row_size = 24, k_row_frame_hook = 0x04, k_row_params = 0x08;
// A bit in the first word of a state's parameter block. movement_pass sets or clears it shortly
// before handing the block to coll_move.
constexpr uint32_t params_band = 0x100;

// The floor's surface record.
constexpr uint32_t s_flags = 0x44, s_point = 0x48, s_effect_id = 0x4C, s_bits = 0x54;
constexpr uint32_t surface_deadly = 0x4000, surface_fall_out = 0x40000, surface_no_floor_test = 0x200000;
constexpr uint32_t surface_effect_a = 0x4000000, surface_effect_b = 0x8000000, surface_remember = 0x10000000;
constexpr uint16_t bits_point_1 = 0x1, bits_level_end = 0x2;

// What the collision move left in the default query.
constexpr uint32_t k_touched = collision::default_query, k_touched_trigger = 0x800EA560, k_contact = 0x800EA574;
constexpr uint32_t contact_blocked = 2;
constexpr uint8_t record_actor = 1, record_level_item = 3;
constexpr uint32_t k_sub_kind = 0x198;

// Item tables: nine rows of 20 bytes and four rows of 12, a 16-bit key at +4 and
// the handler in the last word.
struct ItemTable {
    // rows is an address, while handler is a byte offset inside a row: in k_items_a, 0x10 is the
    // last word of a 20-byte row.
    uint32_t rows, count, size, handler;
};
constexpr ItemTable k_items_a{0x800B1CA0, 9, 20, 0x10};
constexpr ItemTable k_items_b{0x800B1E4C, 4, 12, 0x08};
constexpr uint16_t type_special = 1023, key_special = 5206, type_items_first = 101, type_items_last = 104;
constexpr uint16_t type_messenger = 1004;
constexpr uint8_t messenger_sub_kind = 15;
constexpr uint32_t messenger_amount = 4, messenger_reach = 0x4223D70A, messenger_kind = 0x80000;

constexpr uint32_t k_camera_manager = 0x800CBF48, k_effect_a = 0x800BEC1C, k_effect_b = 0x800BEC28;
constexpr uint32_t k_world = world::record;
constexpr uint32_t w_remembered = world::wr::transition_extra, w_remembered_level = world::wr::transition_extra + 4;

constexpr uint32_t k_game_mode = 0x800CD340, k_option_word = 0x800CD220, k_voice_countdown = 0x800ADA5C;
constexpr int32_t mode_play = 13;
constexpr uint32_t option_all_weapons = 0x4, option_full_ammo = 0x8;
constexpr uint32_t level_hint_only = 500, level_no_hint = 10300;
constexpr uint32_t cue_hint = 130, cue_hint_level = 141, cue_death = 131;

constexpr uint32_t pressed_next_weapon = 0x8000, pressed_previous_weapon = 0x4000;
constexpr int16_t st_jump = 4, st_air = 5, st_swim = 14, st_lost = 15, st_dead = 16;
constexpr uint32_t bh_in_water = 0x200, bh_flying = 0x3000;

constexpr uint32_t k_phase_b_rate = 0x800A82B0, k_phase_a_rate = 0x800A82B4;
constexpr uint32_t k_blend_target = 0x800A82B8, k_blend_rate = 0x800A82BC, k_blend_decay = 0x800A82C0;
constexpr uint32_t k_blend_reference = 0x800A82C4, k_band_low = 0x800A82C8, k_band_high = 0x800A82CC;
constexpr uint32_t k_blocked_brake = 0x800A82D0, k_deadly_reach = 0x800A82D4, k_deadly_depth = 0x800A82D8;

// The frame keeps the old position in 12 bytes from 0x18 to 0x23, and the message from 0x24 up to
// the end at 0x38, which leaves it 20 bytes. The two areas touch, so neither can grow without
// moving the other.
constexpr uint32_t k_frame = 0x38, k_old_position = 0x18, k_message = 0x24;

// State 5 gives 0x800ADC38 + 24 * 5 = 0x800ADCB0. The state is not range-checked here, so it must
// be a valid row index.
uint32_t row_of(int16_t s) { return k_state_table + k_row_size * static_cast<uint32_t>(static_cast<int32_t>(s)); }
int16_t state_of(uint8_t* rdram, uint32_t c) { return read_s16(rdram, c + ch::state); }
float factor(uint8_t* rdram) { return k(rdram, math_data::frame_time_factor); }

// Calls the handler a game-data word names, when it names one; v0 after the call, 0 without.
uint32_t call_handler(uint8_t* rdram, kalvo_context* ctx, uint32_t handler, uint32_t a0, uint32_t a1) {
    // A result of 0 can mean that there is no handler or that the handler returned 0.
    // touch_reactions treats both alike, as an item not taken.
    if (handler == 0) return 0;
    return call(kalvo::get_function(handler), rdram, ctx, {a0, a1});
}

// The row of an item table with this key; 0 when none.
uint32_t item_row(uint8_t* rdram, const ItemTable& t, uint16_t key) {
    // The scan stops at the first match, so with duplicate keys the lower row wins.
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint32_t row = t.rows + t.size * i;
        if (read_u16(rdram, row + 4) == key) return row;
    }
    return 0;
}

// Step 9: the single-player hint cue once its countdown runs out.
void voice_countdown(uint8_t* rdram, kalvo_context* ctx, uint32_t body) {
    if (kalvo::read_s32(rdram, k_game_mode) != mode_play || read_u8(rdram, match::multiplayer) != 0) return;
    // While the level flow is active the countdown stands still; it goes on from the same value
    // afterwards.
    if (call(levelflow_is_active, rdram, ctx, {}) != 0) return;
    float t = k(rdram, k_voice_countdown);
    // Exactly zero is the resting value: nothing is pending and no cue is played.
    if (t == 0.0f) return;
    t -= factor(rdram);
    write_f32(rdram, k_voice_countdown, t);
    if (t > 0.0f) return;
    // The overshoot is dropped: 1.5 left with a factor of 2.0 gives -0.5, stored as 0. A negative
    // value left here would pass the zero test next time and play the cue again on every call.
    write_f32(rdram, k_voice_countdown, 0.0f);
    const uint32_t level = read_u32(rdram, k_world + world::wr::requested_level);
    // This level takes its own cue without asking slot_all_active. Other levels get the general
    // cue unless that call returns nonzero or the level is level_no_hint.
    if (level == level_hint_only) {
        call(cue_voice_event, rdram, ctx, {body, cue_hint_level, 0xFFFFFFFF, 1});
    } else if (call(slot_all_active, rdram, ctx, {}) == 0 && level != level_no_hint) {
        call(cue_voice_event, rdram, ctx, {body, cue_hint, 0xFFFFFFFF, 1});
    }
}

// Step 12.v: what the move touched.
void touch_reactions(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t body, uint32_t params, uint32_t message) {
    const uint32_t t = read_u32(rdram, k_touched);
    // The first byte of the touched record tells its kind. Level items have another kind and are
    // handled by movement_pass after this function returns.
    if (t != 0 && read_u8(rdram, t) == record_actor) {
        // The touched actor's trigger fires first, because the branches below may despawn the
        // actor.
        call(trig_fire_for_actor, rdram, ctx, {t, 2, body});
        const uint16_t type = read_u16(rdram, t + actor::type_code);
        const auto despawn = [&] { call(actor_despawn, rdram, ctx, {t, t + actor::behaviour, body}); };
        if (type == type_special) {
            // The row is looked up by key_special, not by the actor's own type code. If the
            // handler returns 0 the actor stays where it is, and unlike the next branch it is not
            // pushed either.
            const uint32_t row = item_row(rdram, k_items_a, key_special);
            if (row != 0 && call_handler(rdram, ctx, read_u32(rdram, row + k_items_a.handler), c, row) != 0) despawn();
        } else if (type >= type_items_first && type <= type_items_last) {
            const uint32_t row = item_row(rdram, k_items_b, type);
            if (row != 0) {
                // A row without a handler takes nothing: the actor is pushed like any other.
                if (call_handler(rdram, ctx, read_u32(rdram, row + k_items_b.handler), c, row) != 0)
                    despawn();
                else
                    call(actor_push_target, rdram, ctx, {c, t});
            }
        } else if (type == type_messenger) {
            // A messenger of another sub-kind has no effect here; it does not fall through to the
            // push.
            if (read_u8(rdram, t + k_sub_kind) == messenger_sub_kind) {
                // The message is built in the space reserved in player_update's frame and then
                // delivered to the character itself, so it must not be used after that frame is
                // closed.
                call_stacked(actor_msg_init, rdram, ctx,
                             {message, t, messenger_amount, messenger_reach, messenger_kind, 0});
                call(actor_deliver_message, rdram, ctx, {c, c + actor::behaviour, message, 0});
            }
        } else {
            call(actor_push_target, rdram, ctx, {c, t});
        }
    }
    // The trigger word is independent of the touched record, so one move can set off both.
    const uint32_t trigger = read_u32(rdram, k_touched_trigger);
    if (trigger != 0) call(trig_fire_by_id, rdram, ctx, {trigger, 4, body});
    call(player_check_stub_b, rdram, ctx, {c, body, params});
    call(player_check_stub_a, rdram, ctx, {c, body, params});
    // The state is read after the calls above, so that a change they make counts in the test
    // below.
    const int16_t s = state_of(rdram, c);
    if (read_u32(rdram, k_contact) == contact_blocked && (s == st_jump || s == st_air)) {
        // Only a positive vertical speed is cancelled; a negative one is kept, so a blocked
        // character goes on falling. The two horizontal speeds are scaled by the brake once per
        // blocked pass.
        if (read_f32(rdram, body + k_vertical_speed) > 0.0f) write_f32(rdram, body + k_vertical_speed, 0.0f);
        const float brake = k(rdram, k_blocked_brake);
        write_f32(rdram, c + ch::side_speed, read_f32(rdram, c + ch::side_speed) * brake);
        write_f32(rdram, c + ch::forward_speed, read_f32(rdram, c + ch::forward_speed) * brake);
        // A blocked jump ends here and becomes plain air movement. The state word is written
        // directly, without player_set_state.
        write_s16(rdram, c + ch::state, st_air);
    }
}

// Step 12.x: the surface the move ended on, against the one it began on.
void surface_reactions(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t body, uint32_t n, uint32_t o) {
    const uint32_t nf = read_u32(rdram, n + s_flags);
    const uint16_t nb = read_u16(rdram, n + s_bits);
    // There is no comparison with the old surface, so this call is made on every pass that ends on
    // such a surface.
    if ((nb & bits_level_end) != 0) call(level_show_results, rdram, ctx, {c});
    const uint16_t effect = read_u16(rdram, n + s_effect_id);
    struct Effect {
        uint32_t flag, last, descriptor;
    };
    // last is the offset of the character word that holds the last effect id for this flag.
    // Entering id 7 posts a message, staying on it posts nothing, and id 9 posts again. Surfaces
    // without the flag leave the word alone, so going back to the same id stays silent.
    for (const Effect& e : {Effect{surface_effect_a, ch::start_argument, k_effect_a},
                            Effect{surface_effect_b, ch::word_a88, k_effect_b}}) {
        if ((nf & e.flag) == 0 || effect == read_u32(rdram, c + e.last)) continue;
        write_u32(rdram, c + e.last, effect);
        call(hud_msg_post, rdram, ctx, {k_camera_manager, read_u32(rdram, c + ch::view), e.descriptor});
    }
    // Only the step from a surface without the flag onto one with it counts, so staying on such a
    // surface does not place the character again and again.
    if ((read_u32(rdram, o + s_flags) & surface_fall_out) != 0 || (nf & surface_fall_out) == 0) return;
    if ((nf & surface_no_floor_test) == 0) {
        const float x = read_f32(rdram, body + actor::position), z = read_f32(rdram, body + actor::position + 8);
        call(floor_height_at, rdram, ctx, {read_u32(rdram, body + actor::floor_tri), bits(x), bits(z)});
        // A patched level's floor height may be NaN or out of range: the checked
        // conversion gives INT32_MIN for those, which counts as a floor below.
        const int32_t floor = kalvo::checked_convert<int32_t>(ctx->f0.fl);
        const int32_t y = kalvo::checked_convert<int32_t>(read_f32(rdram, body + actor::position + 4));
        // The heights are compared as whole numbers: a floor at 10.1 and a body at 10.3 count as
        // equal, and the placement goes ahead. A floor at 8 under a body at 10 ends the function
        // here.
        if (floor < y) return;
    }
    const uint32_t mode = (nb & bits_point_1) != 0 ? 1 : 2;
    uint32_t point;
    // A surface with the remember flag uses its own point and stores the requested level for one
    // later use. For example, point 12 with level 300 requested places the character at 12 and
    // remembers 300. The next fall-out surface without the flag uses 300 in place of its point and
    // clears the memory, and the one after that uses its own point again.
    if ((nf & surface_remember) != 0) {
        write_u32(rdram, k_world + w_remembered, 1);
        write_u32(rdram, k_world + w_remembered_level, read_u32(rdram, k_world + world::wr::requested_level));
        point = read_u16(rdram, n + s_point);
    } else if (read_u32(rdram, k_world + w_remembered) != 0) {
        write_u32(rdram, k_world + w_remembered, 0);
        point = read_u32(rdram, k_world + w_remembered_level);
    } else {
        point = read_u16(rdram, n + s_point);
    }
    call(player_place_at_start, rdram, ctx, {c, point, mode});
}

// Step 12: the movement pass.
void movement_pass(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t frame) {
    // The body actor lies at the very start of the character, so c and body are the same address;
    // the two names show which layout an offset belongs to.
    const uint32_t body = c, h = body + actor::behaviour;
    call(actor_sense_surroundings, rdram, ctx, {body, h});
    // The state and its duration are copied before the checks and the frame hook below can change
    // them, so the pass's starting values stay readable.
    write_s16(rdram, c + ch::frame_state, state_of(rdram, c));
    write_u32(rdram, c + ch::frame_duration, read_u32(rdram, c + ch::duration));
    const uint32_t surf = call(actor_surface_record, rdram, ctx, {body});
    call(player_surface_speed, rdram, ctx, {c, body, surf});
    const float f = factor(rdram);
    // Off any surface the record address is 0 and the speed value is left out: the scale is then
    // the time factor alone.
    write_f32(rdram, c + ch::motion_scale, surf != 0 ? f * read_f32(rdram, c + ch::speed_value) : f);
    call(player_track_surface_level, rdram, ctx, {c, body});

    const float fw = read_f32(rdram, c + ch::forward_speed), sd = read_f32(rdram, c + ch::side_speed);
    // The length of the horizontal velocity: forward 3 and side 4 give 5. The phases below advance
    // by this length, so they stand still when the character does.
    const float v = call_float(sqrtf, rdram, ctx, fw * fw + sd * sd);
    write_f32(rdram, c + ch::move_amount, v);
    write_f32(rdram, c + k_phase_b, read_f32(rdram, c + k_phase_b) + v * k(rdram, k_phase_b_rate));
    write_f32(rdram, c + k_phase_a, read_f32(rdram, c + k_phase_a) + v * k(rdram, k_phase_a_rate));
    // The target starts at the present position. A pass in which nothing changes it asks coll_move
    // for the place where the body already is.
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, c + k_target + i, read_u32(rdram, body + actor::position + i));
    write_f32(rdram, c + ch::state_time, read_f32(rdram, c + ch::state_time) + factor(rdram));
    // Air time builds up only while the body is off the ground, not in the swim state and not
    // flagged as in water. If one of these fails, it drops back to 0 at once.
    const bool airborne = call(actor_on_ground, rdram, ctx, {body}) == 0 && state_of(rdram, c) != st_swim &&
                          (read_u32(rdram, h) & bh_in_water) == 0;
    write_f32(rdram, c + k_air_time, airborne ? read_f32(rdram, c + k_air_time) + factor(rdram) : 0.0f);

    // The cast makes a negative state large, -1 becoming 65535, so only states 0 and 1 are left
    // out. The health test skips exactly 0.
    if (static_cast<uint16_t>(state_of(rdram, c)) >= 2 && read_s16(rdram, c + ch::health) != 0) {
        for (kalvo_func check : {player_check_surface_12, player_check_surface_18, player_check_falling,
                                 player_check_swim})
            call(check, rdram, ctx, {c, body});
        call(player_check_aim_zoom, rdram, ctx, {c});
        call(player_check_knockdown, rdram, ctx, {c});
    }
    call(view_cover_update, rdram, ctx, {c + ch::view_cover});
    // The row is looked up after the checks, so a state they have just set runs its own hook in
    // this same pass.
    call_handler(rdram, ctx, read_u32(rdram, row_of(state_of(rdram, c)) + k_row_frame_hook), c, body);

    if (surf != 0) {
        call(actor_apply_motion, rdram, ctx, {body, surf, c + k_target, 1});
        if ((read_u32(rdram, surf + s_flags) & surface_deadly) != 0) {
            const float x = read_f32(rdram, body + actor::position), z = read_f32(rdram, body + actor::position + 8);
            call(floor_height_at, rdram, ctx, {read_u32(rdram, body + actor::floor_tri), bits(x), bits(z)});
            // floor_height_at returns its result in f0, so it has to be read before another call
            // can overwrite it. A floor level with the body already counts as contact.
            if (ctx->f0.fl >= read_f32(rdram, body + actor::position + 4))
                call_stacked(player_take_damage, rdram, ctx, {c, body, 999, 0, bits(0.0f)});
        }
    }

    // The row is looked up again because the frame hook may have changed the state; the move must
    // use the parameters of the state now in force.
    const uint32_t params = read_u32(rdram, row_of(state_of(rdram, c)) + k_row_params);
    // The lowering eases by a share of the remaining distance. With a target of 10, a rate of 0.1
    // and a factor of 1, it goes from 0 to 1 and then to 1.9. When not flying it shrinks toward 0
    // in the same way, at the decay rate.
    float m = read_f32(rdram, c + ch::eye_lowering);
    if ((read_u32(rdram, h) & bh_flying) != 0)
        m += (k(rdram, k_blend_target) - m) * k(rdram, k_blend_rate) * factor(rdram);
    else
        m += -m * k(rdram, k_blend_decay) * factor(rdram);
    write_f32(rdram, c + ch::eye_lowering, m);
    const float d = k(rdram, k_blend_reference) - m;
    const uint32_t pw = read_u32(rdram, params);
    // Both band limits are inclusive, and the other bits of the word are kept. The block belongs
    // to the state's table row, not to the character, so the bit has to be worked out anew before
    // each character's move.
    write_u32(rdram, params,
              k(rdram, k_band_low) <= d && d <= k(rdram, k_band_high) ? pw | params_band : pw & ~params_band);

    call(player_surface_effects, rdram, ctx, {c, body, surf});
    // On the first frame there has been no change of surface to report, so the starting floor gets
    // its enter event, 1, here.
    if (read_u32(rdram, kernel::loop::mode_frame_counter) == 0)
        call(trig_fire_by_id, rdram, ctx, {read_u32(rdram, body + actor::floor_tri), 1, body});

    // Floor, position and surface are recorded before coll_move, so that the steps after it can
    // compare the two ends of the move. The surface is fetched anew because the calls since the
    // start of the pass may have moved the body.
    const uint32_t old_tri = read_u32(rdram, body + actor::floor_tri);
    const uint32_t old_position = frame + k_old_position;
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, old_position + i, read_u32(rdram, body + actor::position + i));
    const uint32_t old_surf = call(actor_surface_record, rdram, ctx, {body});
    // The flag is up only for the duration of coll_move. The word is read again when the flag is
    // cleared, so other flag changes made during the move survive.
    write_u32(rdram, body + actor::flags, read_u32(rdram, body + actor::flags) | actor::collision_move);
    const uint32_t moved = call_stacked(coll_move, rdram, ctx,
                                        {body, read_u32(rdram, c + k_target), read_u32(rdram, c + k_target + 4),
                                         read_u32(rdram, c + k_target + 8), params});
    write_u32(rdram, body + actor::flags, read_u32(rdram, body + actor::flags) & ~actor::collision_move);
    const uint32_t new_tri = read_u32(rdram, body + actor::floor_tri);
    const uint32_t new_surf = call(actor_surface_record, rdram, ctx, {body});
    // Surface records are compared, not floor triangles: crossing between two triangles that share
    // a record fires nothing. The event for leaving, 2, goes out before the one for entering, 1.
    if (new_surf != old_surf) {
        call(trig_fire_by_id, rdram, ctx, {old_tri, 2, body});
        call(trig_fire_by_id, rdram, ctx, {new_tri, 1, body});
    }
    call(world_actor_contacts, rdram, ctx, {k_world, body, old_position, body + actor::position});
    if (moved != 0) touch_reactions(rdram, ctx, c, body, params, frame + k_message);
    // This test does not depend on coll_move's result, unlike the call above.
    const uint32_t touched = read_u32(rdram, k_touched);
    if (touched != 0 && read_u8(rdram, touched) == record_level_item)
        call(player_touch_level_item, rdram, ctx, {c, touched});
    // surface_reactions reads both records without a null check, so it must not run when either
    // end of the move has no surface.
    if (old_surf != 0 && new_surf != 0) surface_reactions(rdram, ctx, c, body, new_surf, old_surf);
    // The pressed and event words are spent: a further pass would not see them.
    for (uint32_t i = 0; i < 16; i += 4) write_u32(rdram, c + k_cleared_inputs + i, 0);
}

// Step 18: an attached actor takes the body's place, heading, floor and tilt words.
void follow_body(uint8_t* rdram, uint32_t c, uint32_t a) {
    // a is the attached actor's offset inside the character. Values are copied as whole words,
    // which keeps the floats bit for bit.
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, c + a + actor::position + i, read_u32(rdram, c + actor::position + i));
    write_u32(rdram, c + a + actor::heading, read_u32(rdram, c + actor::heading));
    write_u32(rdram, c + a + actor::floor_tri, read_u32(rdram, c + actor::floor_tri));
    for (uint32_t i = 0; i < 16; i += 4) write_u32(rdram, c + a + k_copied_words + i, read_u32(rdram, c + k_copied_words + i));
}
}  // namespace

// player_update 0x00230828  a0=character
void player_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = c, h = body + actor::behaviour;
    // The frame opened here must be closed with the same size at the end, so an early return in
    // between would leave it open.
    const uint32_t frame = kalvo::open_frame(ctx, k_frame);
    for (uint32_t a : {ch::body, ch::weapon_actor, ch::third_person}) write_u32(rdram, c + a + k_owner, c);
    write_u32(rdram, body + actor::flags, read_u32(rdram, body + actor::flags) & ~actor::root_motion);
    // The time factor is kept as a raw word and written back after actor_update and again after
    // the movement pass. What those steps leave in it therefore does not reach the code that
    // follows them.
    const uint32_t saved = read_u32(rdram, math_data::frame_time_factor);
    call(actor_sense_surroundings, rdram, ctx, {body, h});
    call(actor_update, rdram, ctx, {body});
    write_u32(rdram, math_data::frame_time_factor, saved);
    call(actor_physics_step, rdram, ctx, {body, h});
    call(player_effects_update, rdram, ctx, {c});
    voice_countdown(rdram, ctx, body);

    std::array<uint32_t, k_input_words> input{};
    for (uint32_t i = 0; i < k_input_words; ++i) input[i] = read_u32(rdram, c + ch::input + 4 * i);
    call(actor_timer0_ramp, rdram, ctx, {body});
    // With a factor of zero or less the character does not move this frame, but the surface check,
    // attached actors, options, weapon switch and death check below still run.
    if (factor(rdram) > 0.0f) movement_pass(rdram, ctx, c, frame);
    // The pass's changes to the input block, its clearing included, are undone:
    // the weapon switch below and the next frame see what the pass saw.
    for (uint32_t i = 0; i < k_input_words; ++i) write_u32(rdram, c + ch::input + 4 * i, input[i]);
    write_u32(rdram, math_data::frame_time_factor, saved);

    const uint32_t surf = call(actor_surface_record, rdram, ctx, {body});
    if (surf != 0 && (read_u32(rdram, surf + s_flags) & surface_deadly) != 0) {
        const float x = read_f32(rdram, body + actor::position), y = read_f32(rdram, body + actor::position + 4);
        const float z = read_f32(rdram, body + actor::position + 8);
        // The sum is the squared distance from the world origin, height included, so the limit
        // must be a squared value too: the position 3, 4, 12 gives 169.
        if (x * x + y * y + z * z > k(rdram, k_deadly_reach)) {
            call(actor_floor_height, rdram, ctx, {body, 0});
            // f0 holds the floor height from the call just above. The body is set below it by the
            // configured depth.
            write_f32(rdram, body + actor::position + 4, ctx->f0.fl - k(rdram, k_deadly_depth));
        }
    }
    call(world_set_actor_kind, rdram, ctx,
         {k_world, body, read_u32(rdram, c + ch::type_word), read_u32(rdram, c + ch::anim_id)});
    call(actor_play_random_anim, rdram, ctx, {body, read_u32(rdram, c + ch::anim_id), 0});
    // The attached actors are moved after the last change to the body's position, otherwise they
    // would lag behind the correction above. The third-person actor follows in multiplayer only.
    follow_body(rdram, c, ch::weapon_actor);
    if (read_u8(rdram, match::multiplayer) != 0) follow_body(rdram, c, ch::third_person);
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, c + k_position_copy + i, read_u32(rdram, body + actor::position + i));

    const uint32_t options = read_u32(rdram, k_option_word);
    // Both options are applied again on every update, ahead of the weapon switch, so ammunition
    // spent since the last frame is back at 100 by then.
    if ((options & option_full_ammo) != 0)
        for (uint32_t i = 0; i < ch::weapon_count; ++i) write_s16(rdram, c + ch::ammo + 2 * i, 100);
    if ((options & option_all_weapons) != 0)
        for (uint32_t i = 0; i < ch::weapon_count; ++i) kalvo::write_u8(rdram, c + ch::owned + i, 1);

    if (call(levelflow_is_active, rdram, ctx, {}) == 0) {
        const uint32_t pressed = read_u32(rdram, c + ch::pressed_actions);
        // If both buttons are pressed, next wins. The last argument is the direction; 0xFFFFFFFF
        // stands for -1.
        if ((pressed & pressed_next_weapon) != 0)
            call(player_cycle_weapon, rdram, ctx, {c, h, 1});
        else if ((pressed & pressed_previous_weapon) != 0)
            call(player_cycle_weapon, rdram, ctx, {c, h, 0xFFFFFFFF});
    }
    call(player_update_view, rdram, ctx, {c});
    // The first word of the input block is itself an address, and the body's position is written
    // there at offsets 8, 12 and 16.
    const uint32_t controller = read_u32(rdram, c + ch::input);
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, controller + 8 + i, read_u32(rdram, body + actor::position + i));

    const int16_t s = state_of(rdram, c);
    // Testing the state as well as the health keeps the death cue and trigger from repeating once
    // the character is in st_dead. A character in st_lost is left as it is.
    if (read_s16(rdram, c + ch::health) <= 0 && s != st_lost && s != st_dead) {
        call(player_set_state, rdram, ctx, {c, body, static_cast<uint32_t>(st_dead)});
        call(cue_voice_event, rdram, ctx, {body, cue_death, 0xFFFFFFFF, 1});
        call(trig_fire_for_actor, rdram, ctx, {body, 1, body});
    }
    kalvo::close_frame(ctx, k_frame);
}

}  // namespace game
