// The animation state of a model, the loading of animations from a bank through
// the resource cache, and the completion handler that turns an animation's ROM
// form (joint channels as packed streams) into its decoded form (plain float
// frames). The state persists from frame to frame; the decoded data is fetched by
// its resource id every frame and given back at the frame's end.
#include <atomic>
#include <bit>
#include <cstdio>

#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/animation/animation.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::set_result_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;

namespace st = anim::state;
namespace sh = anim::stream_header;

constexpr uint32_t k_on_loaded = 0x0027F4F8;  // anim_on_loaded
constexpr uint32_t k_allocation_flags = 4;
constexpr uint32_t k_state_words = 6;
constexpr uint32_t k_animation_entries = 6;
constexpr uint32_t k_stream_entries = 3;
// The decoded entry 5: its 3-entry table (0x18) and the copied stream header.
constexpr uint32_t k_decoded_stream_header = 0x30;

using anim::held_data;
using anim::block_entry;

void write_s16(uint8_t* rdram, uint32_t address, int32_t v) { write_u16(rdram, address, static_cast<uint16_t>(v)); }

// Requests animation n of the bank into state s; true when its data is present,
// in which case the number, frame count and loop frame are taken over.
bool load_animation(uint8_t* rdram, kalvo_context* ctx, uint32_t s, uint32_t table, uint32_t bank, int32_t n) {
    uint32_t sp = kalvo::open_frame(ctx, 0x20);
    uint32_t size_slot = sp + 0x18;
    uint32_t rom = call(blk_table_entry_sized, rdram, ctx, {table, bank, static_cast<uint32_t>(n), size_slot});
    uint32_t size = read_u32(rdram, size_slot);
    kalvo::close_frame(ctx, 0x20);
    uint32_t entry = call_stacked(res_get, rdram, ctx, {0, rom, size, k_allocation_flags, s, k_on_loaded, anim::load_tag, 0});
    write_u32(rdram, s + st::entry, entry);
    if (call(anim_is_ready, rdram, ctx, {s}) == 0) return false;
    uint32_t data = held_data(rdram, s);
    uint32_t motion = block_entry(rdram, block_entry(rdram, data, 3), 0);
    write_s16(rdram, s + st::current, n);
    write_u16(rdram, s + st::frames, read_u16(rdram, block_entry(rdram, data, 0) + 6));
    write_u32(rdram, s + st::loop, read_u16(rdram, motion + 2));
    return true;
}

// The size of a decoded channel_block of n channels, in 64 bits so no count overflows.
int64_t channel_block_bytes(int64_t n, int64_t frames) { return ((4 * n + 15) & ~int64_t{7}) + 16 * frames * n; }

// The loaded bank as the load sizes it: every offset the load and the state
// follow must land inside, with the bytes read there.
struct Loaded {
    uint32_t start;
    uint64_t end;
    bool holds(uint64_t at, uint64_t bytes) const { return at >= start && at <= end && bytes <= end - at; }
    // Entry i of the offset table at `table`, when its offset word and `bytes`
    // from the entry's start lie inside [table, limit); else 0.
    uint32_t entry_in(uint8_t* rdram, uint32_t table, uint64_t limit, uint32_t i, uint32_t bytes) const {
        uint64_t word = uint64_t{table} + 4 + 4 * uint64_t{i};
        if (!holds(word, 4) || word + 4 > limit) return 0;
        uint64_t at = uint64_t{table} + read_u32(rdram, static_cast<uint32_t>(word));
        return holds(at, bytes) && at + bytes <= limit ? static_cast<uint32_t>(at) : 0;
    }
};

// Whether the bank's entries (its table already inside), the channel table of entry 5 with its header and
// streams, and the records the state reads (the frame count in entry 0, the
// motion record that entry 3's table names) all lie inside the loaded block.
bool bank_fits(uint8_t* rdram, const Loaded& bank, const uint32_t* address, const uint32_t* size) {
    for (uint32_t i = 0; i < k_animation_entries; ++i) {
        int64_t bytes = int64_t{read_u32(rdram, bank.start + 8 + 4 * i)} - read_u32(rdram, bank.start + 4 + 4 * i);
        if (bytes < 0 || !bank.holds(address[i], size[i])) return false;
    }
    if (size[0] < 8) return false;
    uint64_t entry3_end = uint64_t{address[3]} + size[3];
    if (bank.entry_in(rdram, address[3], entry3_end, 0, 4) == 0) return false;
    uint64_t streams_end = uint64_t{address[5]} + size[5];
    uint32_t header = bank.entry_in(rdram, address[5], streams_end, 0, sh::size);
    uint32_t translations = bank.entry_in(rdram, address[5], streams_end, 1, 0);
    uint32_t rotations = bank.entry_in(rdram, address[5], streams_end, 2, 0);
    if (header == 0 || translations == 0 || rotations == 0) return false;
    int32_t n1 = read_s32(rdram, header + sh::translations), n2 = read_s32(rdram, header + sh::rotations);
    int32_t frames = read_s32(rdram, header + sh::frames), mode = read_s32(rdram, header + sh::mode);
    uint32_t end = static_cast<uint32_t>(streams_end);
    return anim::streams_fit(rdram, translations, end, n1, 3, frames, mode, true) &&
           anim::streams_fit(rdram, rotations, end, n2, 4, frames, mode, false) &&
           anim::smoothing_affordable(n2, frames, read_s32(rdram, header + sh::smoothing));
}

// Keeps the current animation: reloads it when there is one, else holds nothing.
void keep_current(uint8_t* rdram, kalvo_context* ctx, uint32_t s, uint32_t table, uint32_t bank, uint32_t result) {
    if (result != 0) write_u32(rdram, result, 0);
    int32_t cur = read_s16(rdram, s + st::current);
    if (cur != -1 && cur < read_s32(rdram, table)) load_animation(rdram, ctx, s, table, bank, cur);
    else write_u32(rdram, s + st::entry, 0);
}
}  // namespace

namespace anim {
uint32_t block_entry(uint8_t* rdram, uint32_t block, uint32_t i) { return block + read_u32(rdram, block + 4 + 4 * i); }
uint32_t held_data(uint8_t* rdram, uint32_t state) { return read_u32(rdram, read_u32(rdram, state + st::entry)); }
uint32_t event_room(uint8_t* rdram, uint32_t data) {
    uint32_t size = read_u32(rdram, data + 4 + 4 * 5) - read_u32(rdram, data + 4 + 4 * 4);
    return size >= 8 ? (size - 8) / event_bytes : 0;
}
}  // namespace anim

// anim_set 0x0027DE58  a0=anim_state a1=bank offset table a2=bank ROM address
// a3=switching allowed sp+0x10=result word or 0 sp+0x14=state left behind or 0
void anim_set(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = U32(ctx->r4), table = U32(ctx->r5), bank = U32(ctx->r6), allowed = U32(ctx->r7);
    uint32_t result = kalvo::arg_u32(rdram, ctx, 4), previous = kalvo::arg_u32(rdram, ctx, 5);
    int32_t cur = read_s16(rdram, s + st::current), req = read_s16(rdram, s + st::requested);
    if (req == cur || allowed == 0) {
        keep_current(rdram, ctx, s, table, bank, result);
        return;
    }
    uint32_t saved[k_state_words];
    for (uint32_t i = 0; i < k_state_words; ++i) saved[i] = read_u32(rdram, s + 4 * i);
    if (req == -1 || req >= read_s32(rdram, table)) {
        write_u32(rdram, s + st::entry, 0);
        keep_current(rdram, ctx, s, table, bank, result);
        return;
    }
    if (!load_animation(rdram, ctx, s, table, bank, req)) {
        keep_current(rdram, ctx, s, table, bank, result);
        return;
    }
    if (previous != 0) {
        for (uint32_t i = 0; i < k_state_words; ++i) write_u32(rdram, previous + 4 * i, saved[i]);
        write_s16(rdram, previous + st::current, cur);
        write_s16(rdram, previous + st::requested, cur);
    }
    write_s16(rdram, s + st::current, req);
    write_s16(rdram, s + st::requested, req);
    write_f32(rdram, s + st::time, 0.0f);
    write_s16(rdram, s + st::wrapped, 0);
    if (result != 0) write_u32(rdram, result, 1);
}

// anim_state_init 0x0027E8D0  a0=anim_state; nothing current, animation 0 requested,
// nothing held (the loop frame is left as it was)
void anim_state_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = U32(ctx->r4);
    write_s16(rdram, s + st::current, -1);
    write_s16(rdram, s + st::requested, 0);
    write_f32(rdram, s + st::time, 0.0f);
    write_s16(rdram, s + st::frames, 0);
    write_s16(rdram, s + st::wrapped, 0);
    write_u32(rdram, s + st::entry, 0);
    write_u32(rdram, s + st::flags, 0);
}

// anim_release 0x0027E8F4  a0=anim_state; gives the held entry back. With nothing
// held it does nothing: releasing entry 0 would write into console address 8.
void anim_release(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = U32(ctx->r4);
    uint32_t entry = read_u32(rdram, s + st::entry);
    if (entry == 0) return;
    call(res_release, rdram, ctx, {0, entry});
    write_u32(rdram, s + st::entry, 0);
}

// anim_is_ready 0x0027E924  a0=anim_state -> v0=1 when it holds a referenced entry
void anim_is_ready(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t entry = read_u32(rdram, U32(ctx->r4) + st::entry);
    bool ready = entry != 0 && call(res_is_referenced, rdram, ctx, {entry}) != 0;
    set_result_u32(ctx, ready ? 1 : 0);
}

// anim_event_list 0x0027E984  a0=anim_state -> v0=the first anim_event_record
void anim_event_list(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, block_entry(rdram, held_data(rdram, U32(ctx->r4)), 4) + 8);
}

// anim_event_count 0x0027E9B0  a0=anim_state -> v0=the event count
// No more than the event entry holds, with one line the first time.
void anim_event_count(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t data = held_data(rdram, U32(ctx->r4));
    uint32_t count = read_u32(rdram, block_entry(rdram, data, 4) + 4);
    uint32_t room = anim::event_room(rdram, data);
    if (count > room) {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            std::fprintf(stderr, "[game] an animation names %u events where its entry holds %u; only those are read\n",
                         count, room);
        count = room;
    }
    set_result_u32(ctx, count);
}

// anim_hold_last_frame 0x0027E9DC  a0=anim_state; time = F - 1 and the hold flag set
void anim_hold_last_frame(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = U32(ctx->r4);
    write_f32(rdram, s + st::time, static_cast<float>(read_s16(rdram, s + st::frames) - 1));
    write_u32(rdram, s + st::flags, read_u32(rdram, s + st::flags) | st::hold);
}

// anim_load 0x0027EAAC  a0=anim_state a1=bank offset table a2=bank ROM address
// a3=animation number -> v0=1 when its data is present
void anim_load(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = U32(ctx->r4), table = U32(ctx->r5), bank = U32(ctx->r6);
    int32_t n = static_cast<int32_t>(U32(ctx->r7));
    bool ready = false;
    if (n != -1 && n < read_s32(rdram, table)) ready = load_animation(rdram, ctx, s, table, bank, n);
    else write_u32(rdram, s + st::entry, 0);
    set_result_u32(ctx, ready ? 1 : 0);
}

// anim_on_loaded 0x0027F4F8  a0=handler argument (not used) a1=load request, which
// is the resource slot: its first word holds the loaded entry
// Runs on the worker thread once the ROM data is in. An animation whose streams
// cannot be decoded (an unknown coding mode, negative channel counts, no frames,
// a frame count other than its header's, a decoded size of 2 GiB or more, or
// entries that do not fit the new block) is a failed load: the slot is emptied.
// So is a bank whose offsets or streams reach outside the loaded block, or
// whose smoothing would take far longer than any animation's.
void anim_on_loaded(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t slot = U32(ctx->r5);
    if (call(res_unpack, rdram, ctx, {slot, 1}) == 0) return;
    uint32_t packed = read_u32(rdram, slot);
    uint32_t data = read_u32(rdram, packed), data_size = read_u32(rdram, packed + 4);
    const Loaded bank{data, uint64_t{data} + data_size};
    if (!bank.holds(data, 4 + 4 * uint64_t{k_animation_entries + 1})) {
        call(res_replace, rdram, ctx, {0, slot, 0});
        return;
    }

    uint32_t sp = kalvo::open_frame(ctx, 0x20);
    uint32_t size_slot = sp + 0x18;
    uint32_t address[k_animation_entries], size[k_animation_entries];
    for (uint32_t i = 0; i < k_animation_entries; ++i) {
        address[i] = call(blk_entry_sized, rdram, ctx, {data, i, size_slot});
        size[i] = read_u32(rdram, size_slot);
    }
    kalvo::close_frame(ctx, 0x20);
    if (!bank_fits(rdram, bank, address, size)) {
        call(res_replace, rdram, ctx, {0, slot, 0});
        return;
    }
    uint32_t header = block_entry(rdram, address[5], 0);
    uint32_t translations = block_entry(rdram, address[5], 1), rotations = block_entry(rdram, address[5], 2);
    int32_t n1 = read_s32(rdram, header + sh::translations), n2 = read_s32(rdram, header + sh::rotations);
    int32_t frames = read_s32(rdram, header + sh::frames), mode = read_s32(rdram, header + sh::mode);

    bool usable = mode >= 0 && mode <= 2 && n1 >= 0 && n2 >= 0 && frames >= 1 &&
                  frames == read_u16(rdram, address[0] + 6);
    int64_t t1 = usable ? channel_block_bytes(n1, frames) : 0, t2 = usable ? channel_block_bytes(n2, frames) : 0;
    int64_t stream_bytes = k_decoded_stream_header + t1 + t2;
    int64_t block_bytes = int64_t{data_size} - size[5] + stream_bytes;
    int64_t needed = 0x20 + stream_bytes;
    for (uint32_t i = 0; i < 5; ++i) needed += size[i];
    usable = usable && block_bytes < (int64_t{1} << 31) && needed <= block_bytes;
    uint32_t decoded = usable ? call(res_alloc_block, rdram, ctx, {0, slot, static_cast<uint32_t>(block_bytes)}) : 0;
    if (decoded == 0) {
        call(res_replace, rdram, ctx, {0, slot, 0});
        return;
    }

    uint32_t block = read_u32(rdram, decoded);
    call(blk_build_init, rdram, ctx, {block, k_animation_entries});
    for (uint32_t i = 0; i < 5; ++i) call(blk_build_append, rdram, ctx, {block, address[i], size[i]});
    uint32_t streams = call(blk_build_append, rdram, ctx, {block, 0, static_cast<uint32_t>(stream_bytes)});
    call(blk_build_init, rdram, ctx, {streams, k_stream_entries});
    call(blk_build_append, rdram, ctx, {streams, header, sh::size});
    uint32_t out1 = call(blk_build_append, rdram, ctx, {streams, 0, static_cast<uint32_t>(t1)});
    uint32_t out2 = call(blk_build_append, rdram, ctx, {streams, 0, static_cast<uint32_t>(t2)});

    write_u32(rdram, anim::range_mode, 1);
    write_u32(rdram, anim::global_low, read_u32(rdram, anim::loaded_translation_low));
    write_u32(rdram, anim::global_high, read_u32(rdram, anim::loaded_translation_high));
    call_stacked(anim_decode_channels, rdram, ctx,
                 {translations, out1, static_cast<uint32_t>(n1), 3, static_cast<uint32_t>(frames), 0,
                  static_cast<uint32_t>(mode)});
    write_u32(rdram, anim::range_mode, 0);
    write_u32(rdram, anim::global_low, read_u32(rdram, anim::loaded_rotation_low));
    write_u32(rdram, anim::global_high, read_u32(rdram, anim::loaded_rotation_high));
    call_stacked(anim_decode_channels, rdram, ctx,
                 {rotations, out2, static_cast<uint32_t>(n2), 4, static_cast<uint32_t>(frames),
                  read_u32(rdram, header + sh::smoothing), static_cast<uint32_t>(mode)});
    call(res_replace, rdram, ctx, {0, slot, decoded});
}

// anim_data 0x00280354  a0=anim_state -> v0=the held entry's data block
void anim_data(uint8_t* rdram, kalvo_context* ctx) { set_result_u32(ctx, held_data(rdram, U32(ctx->r4))); }

// blk_build_init 0x00280F60  a0=block a1=entry count N; offsets 1..N marked unset
void blk_build_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t block = U32(ctx->r4);
    int32_t n = static_cast<int32_t>(U32(ctx->r5));
    write_u32(rdram, block, static_cast<uint32_t>(n));
    write_u32(rdram, block + 4, (4 * static_cast<uint32_t>(n) + 15) & ~7u);
    for (int32_t i = 1; i <= n; ++i) write_u32(rdram, block + 4 + 4 * static_cast<uint32_t>(i), anim::unset_offset);
}

// blk_build_append 0x00280FA8  a0=block a1=source or 0 a2=size -> v0=where the piece goes
// Fills the first unset offset. A block with none left takes nothing and gives 0.
void blk_build_append(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t block = U32(ctx->r4), source = U32(ctx->r5), size = U32(ctx->r6);
    int32_t n = read_s32(rdram, block);
    for (int32_t i = 1; i <= n; ++i) {
        uint32_t slot = block + 4 + 4 * static_cast<uint32_t>(i);
        if (read_u32(rdram, slot) != anim::unset_offset) continue;
        uint32_t start = read_u32(rdram, slot - 4);
        write_u32(rdram, slot, start + size);
        if (source != 0) call(memcpy, rdram, ctx, {block + start, source, size});
        set_result_u32(ctx, block + start);
        return;
    }
    set_result_u32(ctx, 0);
}

}  // namespace game
