// Numbered actor events: the event table's routing of an event to the one actor
// it is about or to every actor and character of the world, and the direct
// delivery that ignores the table's flags.
#include "actors/actors.h"
#include "actors/character_record.h"
#include "kalvo/memory_map.h"
#include "kernel/calls.h"
#include "kernel/world.h"

namespace game {

namespace {
using kalvo::arg_u32;
using kalvo::read_s32;
using kalvo::read_u32;
using kernel::call_stacked;
namespace wr = world::wr;

// Game state: the current game mode and the number of open in-game menu pages,
// which make every event a broadcast while a menu is up in mode 13.
constexpr uint32_t k_game_mode = 0x800C2760 + 0xABE0;
constexpr uint32_t k_menu_pages = 0x800C2760 + 0xABFC;
constexpr int32_t k_menu_mode = 13;
// The character pool: its record count and the head of its used list.
constexpr uint32_t k_char_count = char_pool::header + char_pool::count;
constexpr uint32_t k_char_used = char_pool::header + char_pool::used_head;

// The event's eight words as a handler receives them.
struct Event {
    uint32_t party, number, w[5];
};

// Row n of the event table, 0 for a number whose row would lie outside console
// memory (such an event has no handler and no flags).
uint32_t row_of(uint32_t n) {
    const uint64_t row = uint64_t{event_table::address} + uint64_t{event_table::row} * n;
    return row + event_table::row > kalvo::memory_map::rdram_view_end ? 0 : static_cast<uint32_t>(row);
}
uint32_t handler_of(uint8_t* rdram, uint32_t n) {
    const uint32_t row = row_of(n);
    return row == 0 ? 0 : read_u32(rdram, row + event_table::handler);
}

// Calls row n's handler, read now (an earlier handler may have changed the
// table), for one receiver; a handler word of 0 calls nothing.
void deliver(uint8_t* rdram, kalvo_context* ctx, uint32_t receiver, const Event& e) {
    const uint32_t handler = handler_of(rdram, e.number);
    if (handler == 0) return;
    call_stacked(kalvo::get_function(handler), rdram, ctx,
                 {receiver, e.party, e.number, e.w[0], e.w[1], e.w[2], e.w[3], e.w[4]});
}

// actor_send_event and its twin: a0..a3 and the four stack words passed on.
void send(uint8_t* rdram, kalvo_context* ctx) {
    const Event e{U32(ctx->r5), U32(ctx->r6),
                  {U32(ctx->r7), arg_u32(rdram, ctx, 4), arg_u32(rdram, ctx, 5), arg_u32(rdram, ctx, 6),
                   arg_u32(rdram, ctx, 7)}};
    deliver(rdram, ctx, U32(ctx->r4), e);
}
}  // namespace

// actor_broadcast_event 0x00262DC8  a0=the actor the event is about a1=second party
// a2=event a3=unused (-1) sp+0x10..0x20=w0..w4
// The world's list is read no further than its 128 entries and the characters'
// list no further than the pool's record count, whatever the counts and links say;
// an event number whose row lies outside console memory reaches no one.
void actor_broadcast_event(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t about = U32(ctx->r4);
    const Event e{U32(ctx->r5), U32(ctx->r6),
                  {arg_u32(rdram, ctx, 4), arg_u32(rdram, ctx, 5), arg_u32(rdram, ctx, 6), arg_u32(rdram, ctx, 7),
                   arg_u32(rdram, ctx, 8)}};
    const bool menu = read_s32(rdram, k_menu_pages) != 0 && read_s32(rdram, k_game_mode) == k_menu_mode;
    const uint32_t row = row_of(e.number);
    const uint32_t flags = row == 0 ? 0 : read_u32(rdram, row + event_table::flags);
    if ((flags & event_table::broadcast) == 0 && !menu) return deliver(rdram, ctx, about, e);

    const uint32_t w = world::record;
    if ((flags & event_table::walk_array) != 0) {
        const int32_t count = read_s32(rdram, w + wr::actor_count);
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t r = read_u32(rdram, w + wr::actors) + actor::size * static_cast<uint32_t>(i);
            if (r != about) deliver(rdram, ctx, r, e);
        }
    } else if (!menu) {
        const int32_t count = read_s32(rdram, w + wr::update_count);
        for (int32_t i = 0; i < count && i < static_cast<int32_t>(wr::update_capacity); ++i) {
            const uint32_t r = read_u32(rdram, w + wr::update_list + 4 * static_cast<uint32_t>(i));
            if (r != about) deliver(rdram, ctx, r, e);
        }
    } else {
        return;  // a menu's broadcast walks only the array
    }

    // A character is skipped when the event is about its body or its first-person
    // weapon; its third-person model is an actor of its own and does not count.
    int32_t left = read_s32(rdram, k_char_count);
    for (uint32_t c = read_u32(rdram, k_char_used); c != 0 && left > 0; --left) {
        if (c != about && c + character::weapon_actor != about) deliver(rdram, ctx, c, e);
        c = read_u32(rdram, c + character::next);
    }
}

// actor_send_event 0x002638C4  a0=receiver a1=second party a2=event a3=w0
// sp+0x10..0x1C=w1..w4: row a2's handler with exactly these, whatever its flags.
void actor_send_event(uint8_t* rdram, kalvo_context* ctx) { send(rdram, ctx); }

// func_00263928 0x00263928  the second entry of actor_send_event, which the
// game's data may name instead.
void func_00263928(uint8_t* rdram, kalvo_context* ctx) { send(rdram, ctx); }

}  // namespace game
