// The pending-start queue: layers that ask for a delay, and starts staged in slot
// 16 after stealing a busy channel, wait here in descending priority (earlier
// first among equals) until their delay has run out and a channel is free. A start
// that stays due for 16 updates without a channel is dropped. Both lists are
// circular through their head nodes; free nodes leave from the front and return
// to the back.
#include "audio/library/sequences.h"
#include "audio/library/sndplayer.h"
#include "audio/player/player.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::write_s16;
using namespace snd;

uint32_t next_of(uint8_t* rdram, uint32_t node) { return read_u32(rdram, node + rq::next); }
uint32_t owner_of(uint8_t* rdram, uint32_t queue) { return read_u32(rdram, queue + rq::owner); }
int16_t priority_of(uint8_t* rdram, uint32_t node) { return read_s16(rdram, node + rq::slot + ch::priority); }

void unlink(uint8_t* rdram, uint32_t node) {
    const uint32_t prev = read_u32(rdram, node + rq::prev), next = next_of(rdram, node);
    write_u32(rdram, prev + rq::next, next);
    write_u32(rdram, next + rq::prev, prev);
    write_u32(rdram, node + rq::prev, node);
    write_u32(rdram, node + rq::next, node);
}

void insert_after(uint8_t* rdram, uint32_t at, uint32_t node) {
    const uint32_t next = next_of(rdram, at);
    write_u32(rdram, node + rq::prev, at);
    write_u32(rdram, node + rq::next, next);
    write_u32(rdram, next + rq::prev, node);
    write_u32(rdram, at + rq::next, node);
}

// Back to the end of the free list.
void give_back(uint8_t* rdram, uint32_t queue, uint32_t node) {
    unlink(rdram, node);
    insert_after(rdram, read_u32(rdram, queue + rq::free + rq::prev), node);
}

// Before the first waiting node of lower priority, else at the end.
void insert_by_priority(uint8_t* rdram, uint32_t queue, uint32_t node) {
    const uint32_t head = queue + rq::waiting;
    const int16_t p = priority_of(rdram, node);
    uint32_t at = next_of(rdram, head);
    while (at != head && priority_of(rdram, at) >= p) at = next_of(rdram, at);
    insert_after(rdram, read_u32(rdram, at + rq::prev), node);
}

// Moves every waiting node whose slot word at `field` equals `value` to the free list.
void drop_matching(uint8_t* rdram, uint32_t queue, uint32_t field, uint32_t value) {
    const uint32_t head = queue + rq::waiting;
    for (uint32_t node = next_of(rdram, head); node != head;) {
        const uint32_t next = next_of(rdram, node);
        if (read_u32(rdram, node + rq::slot + field) == value) give_back(rdram, queue, node);
        node = next;
    }
}

void copy_slot(uint8_t* rdram, uint32_t from, uint32_t to) {
    for (uint32_t i = 0; i < ch::size; i += 4) write_u32(rdram, to + i, read_u32(rdram, from + i));
}

void copy_position(uint8_t* rdram, uint32_t slot, uint32_t pos) {
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, slot + ch::position + 4 * i, read_u32(rdram, pos + 4 * i));
}

uint32_t first_instrument(uint8_t* rdram, uint32_t player) {
    return read_u32(rdram, read_u32(rdram, player + sp::first_bank) + audlib::bank::instruments);
}
}  // namespace

// snd_request_add 0x00274540  a0=queue a1=layer a2=position a3=definition index
// sp+0x10=pitch mode bits sp+0x14=start handle -> v0=request id, -1 when no node is free
// The waiting start, and the channel it becomes, carry the start handle where
// stops and counts look for it, and the definition index in the key, as starts
// made at once do. A layer whose bank index lies outside the instrument's sounds
// is refused, as the channel claim refuses it.
void snd_request_add(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t queue = arg(ctx, 0), def = arg(ctx, 1), pos = arg(ctx, 2), key = arg(ctx, 3);
    const uint32_t mode = kalvo::arg_u32(rdram, ctx, 4), handle = kalvo::arg_u32(rdram, ctx, 5);
    const uint32_t player = owner_of(rdram, queue);
    const uint32_t free_head = queue + rq::free;
    const int16_t n = read_s16(rdram, def + layer::sound);
    if (next_of(rdram, free_head) == free_head || n < 0 ||
        n >= read_s16(rdram, first_instrument(rdram, player) + audlib::instrument::sound_count)) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    call(snd_lock, rdram, ctx, {player});
    const uint32_t node = next_of(rdram, free_head);
    unlink(rdram, node);
    const uint32_t slot = node + rq::slot;
    const uint32_t request = read_u32(rdram, player + sp::requests);
    write_u32(rdram, player + sp::requests, request + 1);
    write_u32(rdram, slot + ch::request, request);
    write_u32(rdram, slot + ch::handle, handle);
    write_u32(rdram, slot + ch::start_request, static_cast<uint32_t>(-1));
    write_s16(rdram, slot + ch::key, static_cast<int16_t>(key));
    write_s16(rdram, slot + ch::bank_index, n);
    write_s16(rdram, slot + ch::priority, kalvo::read_s8(rdram, def + layer::priority));
    const int32_t delay = read_s16(rdram, def + layer::delay);
    write_u32(rdram, slot + ch::delay_left, static_cast<uint32_t>(delay));
    write_u32(rdram, slot + ch::delay, static_cast<uint32_t>(delay));
    const uint16_t flags = read_u16(rdram, def + layer::flags);
    kalvo::write_u8(rdram, slot + ch::curve, flags > 0x3FFF ? 1 : 0);
    write_u32(rdram, slot + ch::flags, flags & 0x3FFFu);
    write_s16(rdram, slot + ch::fx, kalvo::read_s8(rdram, def + layer::fx));
    write_u32(rdram, slot + ch::volume, 32000);
    write_u32(rdram, slot + ch::base_volume, 32000);
    kalvo::write_f32(rdram, slot + ch::pitch, 0.0f);
    write_u32(rdram, slot + ch::claimed_at, read_u32(rdram, player + sp::updates));
    copy_position(rdram, slot, pos);
    write_u32(rdram, slot + ch::follow, 0);
    write_u32(rdram, slot + ch::stop, 0);
    write_u32(rdram, slot + ch::flat, read_u32(rdram, player + sp::flat));
    write_u32(rdram, slot + ch::tag, read_u32(rdram, player + sp::start_tag));
    call(snd_channel_set_group, rdram, ctx, {slot, static_cast<uint32_t>(int32_t{read_s16(rdram, player + sp::start_group)})});
    call(snd_channel_init_params, rdram, ctx, {slot, def, mode});
    insert_by_priority(rdram, queue, node);
    call(snd_unlock, rdram, ctx, {player});
    kalvo::set_result_u32(ctx, request);
}

// snd_request_update 0x00274720  a0=queue: once per sound-player update, under the lock.
// Starts are tried in order; the first that cannot be placed holds back the rest.
void snd_request_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t queue = arg(ctx, 0);
    const uint32_t player = owner_of(rdram, queue);
    const uint32_t head = queue + rq::waiting, array = player + sp::channels;
    call(snd_lock, rdram, ctx, {player});
    const uint32_t updates = read_u32(rdram, player + sp::updates);
    for (uint32_t node = next_of(rdram, head); node != head;) {
        const uint32_t next = next_of(rdram, node), slot = node + rq::slot;
        const int32_t delay = read_s32(rdram, slot + ch::delay_left);
        if (delay != 0) {
            write_u32(rdram, slot + ch::delay_left, static_cast<uint32_t>(delay - 1));
            if (delay - 1 < 1) {
                write_u32(rdram, slot + ch::claimed_at, updates);
                const uint32_t request = read_u32(rdram, player + sp::requests);
                write_u32(rdram, player + sp::requests, request + 1);
                write_u32(rdram, slot + ch::start_request, request);
                write_u32(rdram, slot + ch::delay, 0);
            }
            node = next;
            continue;
        }
        if (updates - read_u32(rdram, slot + ch::claimed_at) >= static_cast<uint32_t>(rq::max_wait)) {
            give_back(rdram, queue, node);
            node = next;
            continue;
        }
        const int16_t n = read_s16(rdram, slot + ch::bank_index);
        const int32_t k = static_cast<int32_t>(kernel::call_stacked(
            snd_channel_pick, rdram, ctx,
            {array, static_cast<uint32_t>(int32_t{read_s16(rdram, slot + ch::key)}), static_cast<uint32_t>(int32_t{n}),
             static_cast<uint32_t>(int32_t{priority_of(rdram, node)}), 0}));
        if (k == -1 || k == staging) break;
        const uint32_t id_entry = player + sp::sound_ids + 2 * static_cast<uint32_t>(k);
        if (read_s16(rdram, id_entry) != -1) break;
        const uint32_t sounds = first_instrument(rdram, player) + audlib::instrument::sounds;
        const int32_t id = static_cast<int32_t>(
            call(alSndpAllocate, rdram, ctx, {player + sp::sndp, read_u32(rdram, sounds + 4 * static_cast<uint32_t>(n))}));
        write_s16(rdram, id_entry, static_cast<int16_t>(id));
        if (id == -1) break;
        const uint32_t channel = array + 4 + ch::size * static_cast<uint32_t>(k);
        copy_slot(rdram, slot, channel);
        const uint32_t request = read_u32(rdram, slot + ch::start_request);
        write_u32(rdram, channel + ch::request, request);
        write_u32(rdram, channel + ch::sound, static_cast<uint32_t>(id));
        write_u32(rdram, channel + ch::index, static_cast<uint32_t>(k));
        write_u32(rdram, channel + ch::claimed_at, updates);
        call(snd_play_request, rdram, ctx, {player, request, 0, channel + ch::position});
        write_u32(rdram, slot + ch::start_request, static_cast<uint32_t>(-1));
        write_s16(rdram, slot + ch::priority, -1);
        give_back(rdram, queue, node);
        node = next;
    }
    call(snd_unlock, rdram, ctx, {player});
}

// snd_node_init 0x0027494C  a0=node a1=sound player: linked to itself, its slot reset.
void snd_node_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t node = arg(ctx, 0), player = arg(ctx, 1);
    write_u32(rdram, node + rq::prev, node);
    write_u32(rdram, node + rq::next, node);
    call(snd_channel_reset, rdram, ctx, {node + rq::slot, player, static_cast<uint32_t>(-1)});
}

// snd_node_unlink 0x00274974  a0=node
void snd_node_unlink(uint8_t* rdram, kalvo_context* ctx) { unlink(rdram, arg(ctx, 0)); }

// snd_requests_init 0x00274994  a0=queue a1=sound player: all 32 nodes free, in address order.
void snd_requests_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t queue = arg(ctx, 0), player = arg(ctx, 1);
    write_u32(rdram, queue + rq::owner, player);
    call(snd_node_init, rdram, ctx, {queue + rq::waiting, player});
    call(snd_node_init, rdram, ctx, {queue + rq::free, player});
    for (int32_t i = 0; i < rq::node_count; ++i) {
        const uint32_t node = queue + rq::nodes + rq::node_size * static_cast<uint32_t>(i);
        call(snd_node_init, rdram, ctx, {node, player});
        insert_after(rdram, read_u32(rdram, queue + rq::free + rq::prev), node);
    }
}

// snd_request_from_staging 0x00274A64  a0=queue a1=slot index (16) a2=request id a3=position
// With the lock held. A start stopped while staged is not queued; either way the
// staging slot is cleared for the next steal (left occupied it would refuse every
// later one).
void snd_request_from_staging(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t queue = arg(ctx, 0), index = arg(ctx, 1), request = arg(ctx, 2), pos = arg(ctx, 3);
    const uint32_t player = owner_of(rdram, queue);
    const uint32_t staged = player + sp::slots + ch::size * (index & 0xFF);
    const uint32_t free_head = queue + rq::free;
    if (read_u32(rdram, staged + ch::stop) == 0 && next_of(rdram, free_head) != free_head) {
        const uint32_t node = next_of(rdram, free_head);
        unlink(rdram, node);
        const uint32_t slot = node + rq::slot;
        copy_slot(rdram, staged, slot);
        write_u32(rdram, slot + ch::start_request, request);
        copy_position(rdram, slot, pos);
        write_u32(rdram, slot + ch::delay_left, 0);
        write_u32(rdram, slot + ch::delay, 0);
        insert_by_priority(rdram, queue, node);
    }
    write_s16(rdram, staged + ch::priority, 0);
    write_s16(rdram, staged + ch::bank_index, -1);
    write_u32(rdram, staged + ch::request, static_cast<uint32_t>(-1));
    write_u32(rdram, staged + ch::sound, static_cast<uint32_t>(-1));
}

// snd_requests_drop_handle 0x00274B94  a0=queue a1=start handle
void snd_requests_drop_handle(uint8_t* rdram, kalvo_context* ctx) { drop_matching(rdram, arg(ctx, 0), ch::handle, arg(ctx, 1)); }

// snd_requests_clear 0x00274BF8  a0=queue: every waiting start back to the free list.
void snd_requests_clear(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t queue = arg(ctx, 0), head = queue + rq::waiting;
    while (next_of(rdram, head) != head) give_back(rdram, queue, next_of(rdram, head));
}

// snd_requests_drop_id 0x00274C54  a0=queue a1=sound id
void snd_requests_drop_id(uint8_t* rdram, kalvo_context* ctx) { drop_matching(rdram, arg(ctx, 0), ch::group, arg(ctx, 1)); }

// snd_requests_drop_key 0x00274CB8  a0=queue a1=start argument
void snd_requests_drop_key(uint8_t* rdram, kalvo_context* ctx) { drop_matching(rdram, arg(ctx, 0), ch::tag, arg(ctx, 1)); }

// snd_node_insert_after 0x00274D1C  a0=node in a list a1=node inserted after it
void snd_node_insert_after(uint8_t* rdram, kalvo_context* ctx) { insert_after(rdram, arg(ctx, 0), arg(ctx, 1)); }

}  // namespace game
