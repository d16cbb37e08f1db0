// The actor state machine: a one-byte state code selects a row of the kind's
// state table; setting a state finds the row and runs its on-enter hook at once,
// and the per-frame step starts the row's animation on the first frame after,
// counts the play-throughs of it, scales the actor's frame time by the state's
// animation speed and keeps requesting its variant. The machine never moves from
// state to state by itself: rows and hooks read the play-through count, the
// state time and the flags kept here and call actor_set_state.
#include "actors/actors.h"
#include "actors/drawing_records.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "math/data.h"
#include "world/animation/animation.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
namespace ac = actor;
namespace bh = behaviour;
namespace sr = state_row;
namespace st = anim::state;

// Game data: what every state countdown starts from.
constexpr uint32_t k_countdown_start = 0x800A8908;

// A character's first-person weapon plays these four animations twice as fast
// while the character's power-up timer (+0xAD0) runs.
constexpr int32_t k_class_weapon = 11;
constexpr uint32_t k_power_up = 0xAD0;
constexpr int16_t k_fast_anims[] = {20210, 20220, 20230, 20240};

// An idle state entered again alternates from its animation 1 to animation 2.
constexpr int32_t k_idle_anim = 1, k_idle_alternate = 2;

void set_flags(uint8_t* rdram, uint32_t at, uint32_t set, uint32_t clear) {
    write_u32(rdram, at, (read_u32(rdram, at) & ~clear) | set);
}

// The counters of the row's play-throughs start again.
void reset_count(uint8_t* rdram, uint32_t b) {
    write_u8(rdram, b + bh::play_count, 0);
    set_flags(rdram, b + bh::flags, 0, bh::play_counted);
}
void count_play(uint8_t* rdram, uint32_t b) {
    write_u8(rdram, b + bh::play_count, static_cast<uint8_t>(read_u8(rdram, b + bh::play_count) + 1));
}

// The first row of the table whose code is `code`, in chain order; 0 when none
// lies within the blocks and rows the search reads.
uint32_t find_row(uint8_t* rdram, uint32_t table, int32_t code) {
    uint32_t block = table;
    for (uint32_t n = 0; block != 0 && n < state_block::max_blocks; ++n) {
        for (uint32_t i = 0; i < state_block::max_rows; ++i) {
            const uint32_t row = block + state_block::rows + sr::size * i;
            const int32_t c = read_s32(rdram, row + sr::code);
            if (c == sr::end) break;
            if (c == code) return row;
        }
        block = read_u32(rdram, block + state_block::next);
    }
    return 0;
}

// The animation id a row's animation word stands for: a chooser's answer, a pick
// from a weighted list, or the word itself.
int32_t resolve_anim(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t word) {
    if (word >= sr::chooser_first && word < sr::chooser_end)
        return static_cast<int32_t>(call(kalvo::get_function(word), rdram, ctx, {a, b}));
    if (word >= sr::list_first && word < sr::list_end) {
        const uint32_t avoid = static_cast<uint32_t>(static_cast<int32_t>(read_s8(rdram, b + bh::row_variant)));
        return static_cast<int32_t>(call(actor_pick_weighted_anim, rdram, ctx, {a, word, avoid}));
    }
    return static_cast<int32_t>(word);
}

// The first frame after a change: the row's speed and flags, and its animation
// chosen and started (restarted when the choice is the variant already playing).
// An animation word of 0 keeps the animation and the counters as they are; an id
// of -1 starts nothing and resets the counters.
void enter_row(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t row) {
    const float speed = read_f32(rdram, row + sr::speed);
    if (!(speed < 0.0f)) write_f32(rdram, b + bh::row_anim_speed, speed);
    write_u32(rdram, b + bh::previous_row_flags, read_u32(rdram, b + bh::row_flags));
    write_u32(rdram, b + bh::row_flags, read_u32(rdram, row + sr::flags));
    write_u16(rdram, a + ac::current_anim + st::wrapped, 0);
    const uint32_t word = read_u32(rdram, row + sr::anim);
    int32_t id = word == 0 ? 0 : resolve_anim(rdram, ctx, a, b, word);
    if (id != 0 && id != -1) {
        if (read_s8(rdram, b + bh::state) == sr::reenterable && id == read_s16(rdram, b + bh::row_anim) &&
            id == k_idle_anim)
            id = k_idle_alternate;
        const uint32_t avoid = static_cast<uint32_t>(static_cast<int32_t>(read_s8(rdram, b + bh::row_variant)));
        const uint32_t variant = call(actor_choose_anim_variant, rdram, ctx, {a, static_cast<uint32_t>(id), avoid});
        write_u8(rdram, b + bh::row_variant, static_cast<uint8_t>(variant));
        write_u16(rdram, b + bh::row_anim, static_cast<uint16_t>(id));
        if (read_s8(rdram, b + bh::row_variant) == read_s16(rdram, a + ac::current_anim + st::current))
            write_f32(rdram, a + ac::current_anim + st::time, 0.0f);
    }
    if (id != 0) reset_count(rdram, b);
    write_u8(rdram, b + bh::entered_state, read_u8(rdram, b + bh::state));
}

// A frame of the entered row: each loop of the animation counts once, at the
// row's lead before its end or else at the wrap; a row without an animation
// counts every frame.
void count_plays(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t row) {
    const int32_t variant = read_s8(rdram, b + bh::row_variant);
    if (variant == -1 || read_s16(rdram, b + bh::row_anim) == -1) {
        count_play(rdram, b);
        return set_flags(rdram, b + bh::flags, bh::play_counted, 0);
    }
    const uint32_t s = a + ac::current_anim;
    if (read_s16(rdram, s + st::current) != variant) return;
    if ((read_u32(rdram, b + bh::flags) & bh::play_counted) == 0) {
        // A lead past the frame count gives a huge threshold: the count waits for the wrap.
        const uint32_t at = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, s + st::frames))) -
                            read_u32(rdram, row + sr::lead);
        if (read_f32(rdram, s + st::time) >= static_cast<float>(at)) {
            count_play(rdram, b);
            set_flags(rdram, b + bh::flags, bh::play_counted, 0);
        }
    }
    if (read_s16(rdram, s + st::wrapped) != 0) {
        write_u16(rdram, s + st::wrapped, 0);
        if ((read_u32(rdram, b + bh::flags) & bh::play_counted) == 0) count_play(rdram, b);
        set_flags(rdram, b + bh::flags, 0, bh::play_counted);
    }
}

// The weapon's fast animations while its character's power-up runs.
bool plays_fast(uint8_t* rdram, uint32_t a, uint32_t b) {
    if (actor_class_id(rdram, a) != k_class_weapon) return false;
    const uint32_t owner = read_u32(rdram, b + bh::owner);
    if (owner == 0 || a != owner + ac::character_weapon || read_f32(rdram, owner + k_power_up) == 0.0f) return false;
    const int16_t id = read_s16(rdram, b + bh::row_anim);
    for (int16_t fast : k_fast_anims)
        if (id == fast) return true;
    return false;
}
}  // namespace

// actor_state_step 0x0023E344  a0=actor a1=behaviour record
// Run by the AI step after the think hook; nothing happens before a row is set.
void actor_state_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t row = read_u32(rdram, b + bh::state_row);
    if (row == 0) return;
    if (read_s8(rdram, b + bh::entered_state) != read_s8(rdram, b + bh::state)) enter_row(rdram, ctx, a, b, row);
    else count_plays(rdram, a, b, row);

    const uint32_t flags = read_u32(rdram, b + bh::row_flags);
    float speed = read_f32(rdram, b + bh::row_anim_speed);
    if ((flags & sr::own_speed) == 0) speed = speed * read_f32(rdram, b + bh::anim_speed_factor);
    if (plays_fast(rdram, a, b)) speed = 2.0f * speed;
    write_f32(rdram, math_data::frame_time_factor, speed * read_f32(rdram, math_data::frame_time_factor));

    const int32_t variant = read_s8(rdram, b + bh::row_variant);
    call(actor_anim_try_start, rdram, ctx, {a, static_cast<uint32_t>(variant), (flags >> 5) & 1});
    // A request held off (while a cross-fade runs) starts the count again.
    if (variant != -1 && read_s16(rdram, a + ac::current_anim + st::requested) != variant) {
        reset_count(rdram, b);
        write_u16(rdram, a + ac::current_anim + st::wrapped, 0);
    }
}

// actor_set_state 0x0023E684  a0=actor a1=behaviour record a2=state code
// -> v0=1 when the actor is in that state on return, 0 when the code has no row
// (the state byte then holds it, the old row stays in force and is entered again
// without its hook) or the on-enter hook moved on to another state.
// Setting the state in force again changes nothing, but for '?', which is
// entered anew. While the world word is set only the state byte is recorded.
void actor_set_state(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const int32_t code = static_cast<int32_t>(U32(ctx->r6));
    const int32_t current = read_s8(rdram, b + bh::state);
    if (current == sr::physics_a || current == sr::physics_b) set_flags(rdram, a + ac::flags, ac::collision_move, 0);
    if (read_u32(rdram, world::record) != 0) {
        write_u8(rdram, b + bh::state, static_cast<uint8_t>(code));
        return kalvo::set_result_u32(ctx, 1);
    }
    set_flags(rdram, a + ac::flags, ac::state_changed, 0);
    write_u8(rdram, b + bh::previous_state, read_u8(rdram, b + bh::state));
    if (read_u32(rdram, b + bh::state_row) != 0 && current == code && code != sr::reenterable)
        return kalvo::set_result_u32(ctx, 1);
    if (current == sr::reenterable && code == sr::reenterable) write_u8(rdram, b + bh::entered_state, 0);

    write_u8(rdram, b + bh::state, static_cast<uint8_t>(code));
    write_f32(rdram, b + bh::state_time, 0.0f);
    write_u32(rdram, b + bh::state_countdown, read_u32(rdram, k_countdown_start));
    const uint32_t row = find_row(rdram, read_u32(rdram, b + bh::state_table), code);
    if (row == 0) return kalvo::set_result_u32(ctx, 0);

    write_u32(rdram, b + bh::state_row, row);
    reset_count(rdram, b);
    if (read_u32(rdram, b + bh::attached_sound) != 0) call(actor_stop_attached_sound, rdram, ctx, {a, b});
    const uint32_t hook = read_u32(rdram, row + sr::enter_hook);
    if (hook != 0) call(kalvo::get_function(hook), rdram, ctx, {a, b});
    // The row found here gives the flags, even when its hook set another state.
    const uint32_t flags = read_u32(rdram, row + sr::flags);
    write_u32(rdram, b + bh::row_flags, flags);
    if ((flags & sr::clear_velocity) != 0)
        for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, a + ac::velocity + 4 * i, 0.0f);
    kalvo::set_result_u32(ctx, read_s8(rdram, b + bh::state) == code ? 1 : 0);
}

}  // namespace game
